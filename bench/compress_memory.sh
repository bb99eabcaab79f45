#!/bin/sh
# Peak resident memory of compression jobs on a large picture: an 8000 x 8000 24-bit
# uncompressed TGA file compressed to KIVO and to JFIF, and the JFIF file decompressed to a
# 24-bit TGA file. Each must stay within 64 MiB, whatever the picture's size, because the
# drivers work band by band in a fixed budget. When cjpeg and djpeg are installed their times
# on the same picture are shown beside ours (a ratio, measured in the same run).
#   bench/compress_memory.sh [BUILD_DIR]   (default: build; needs the compress_run target)
set -eu
build=${1:-build}
run=$build/bench/compress_run
[ -x "$run" ] || { echo "build the compress_run target in $build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit_kib=$((64 * 1024))
fail=0

# Runs a command under /usr/bin/time -v; prints its peak RSS and wall time. Our own jobs must
# stay within the limit; peers are shown for comparison only.
measure() {
  label=$1
  shift
  /usr/bin/time -v "$@" >"$work/out" 2>"$work/time" || { cat "$work/out" "$work/time"; fail=1; }
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
  verdict=ok
  case $label in
  peer:*) verdict="(peer)" ;;
  *) if [ "$rss" -gt "$limit_kib" ]; then verdict="OVER 64 MiB"; fail=1; fi ;;
  esac
  printf '%-34s peak RSS %7d KiB (%5.1f MiB)  wall %s  %s\n' "$label" "$rss" \
    "$(echo "$rss / 1024" | bc -l)" "$wall" "$verdict"
}

"$run" make-tga 8000 8000 "$work/big.tga"
measure "compress TGA -> KIVO (Q 20)" "$run" compress 0 20 "$work/big.tga" "$work/big.kvo"
measure "compress TGA -> JFIF (Q 25)" "$run" compress 1 25 "$work/big.tga" "$work/big.jpg"
measure "decompress JFIF -> 24-bit TGA" "$run" decompress 2 "$work/big.jpg" "$work/back.tga"
measure "decompress KIVO -> 24-bit TGA" "$run" decompress 2 "$work/big.kvo" "$work/back2.tga"
ls -l "$work/big.tga" "$work/big.kvo" "$work/big.jpg" | awk '{print "  " $5 " bytes  " $NF}'

if command -v cjpeg >/dev/null && command -v djpeg >/dev/null; then
  # The same picture through libjpeg-turbo (TGA input, baseline at quality 50).
  measure "peer: cjpeg TGA -> JFIF" cjpeg -quality 50 -targa -outfile "$work/peer.jpg" \
    "$work/big.tga"
  measure "peer: djpeg JFIF -> TGA" djpeg -targa -outfile "$work/peer.tga" "$work/big.jpg"
fi
exit $fail
