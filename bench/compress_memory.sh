#!/bin/sh
# Peak resident memory of kvtool's compression jobs on a large picture, on one thread and on
# many: an 8000 x 8000 24-bit uncompressed TGA file compressed to KIVO, JFIF, K_JFIF and JTIF,
# an 8-bit grey one to JFIF, and the compressed files decompressed to TGA files (the grey one
# also to an 8-bit TGA file, its own 256 levels, as djpeg writes it), and a JTIF file of
# 256 x 256 tiles decompressed to TGA. Each must stay
# within 16 MiB whatever the picture's size and the thread count, because the drivers and the
# codec work band by band in a fixed budget, threads included. When cjpeg and djpeg are
# installed their figures on the same pictures are shown beside ours.
#   bench/compress_memory.sh [BUILD_DIR]   (default: build/release; needs kvtool and compress_run)
#   environment: THREADS (the many-thread count, default: the processors, at most 16),
#   SIZE (the picture's side, default 8000)
set -eu
build=${1:-build/release}
kvtool=$build/bin/kvtool
run=$build/bench/compress_run
for p in "$kvtool" "$run"; do
  [ -x "$p" ] || { echo "build kvtool and compress_run in $build first ($p missing)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }
threads=${THREADS:-$(nproc)}
[ "$threads" -le 16 ] || threads=16
side=${SIZE:-8000}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
limit_kib=$((16 * 1024))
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
  *) if [ "$rss" -gt "$limit_kib" ]; then verdict="OVER 16 MiB"; fail=1; fi ;;
  esac
  printf '%-50s peak RSS %7d KiB (%5.1f MiB)  wall %s  %s\n' "$label" "$rss" \
    "$(awk "BEGIN { print $rss / 1024 }")" "$wall" "$verdict"
}

"$run" make-tga "$side" "$side" "$work/big.tga"
# The grey picture: an 8-bit TGA file (image type 3) of ramps with some texture.
python3 - "$side" "$work/grey.tga" <<'EOF'
import struct, sys
side, path = int(sys.argv[1]), sys.argv[2]
with open(path, "wb") as f:
    f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 3, 0, 0, 0, 0, 0, side, side, 8, 0))
    ramp = bytes(((x * 255) // side + (x * 7 % 13)) & 255 for x in range(side))
    for y in range(side):
        k = y % side
        f.write(ramp[k:] + ramp[:k])
EOF

# A JTIF file of 256 x 256 tiles, whose bands hold a whole row of tiles (kvtool writes one
# tile; the codec's encoder, bench/codec_encode, cuts tiles). It is made from a PPM file that
# holds the TGA file's pixel bytes as they lie (the picture upside down, red and blue swapped:
# the same work for the decoder).
encoder=$build/bench/codec_encode
tiled=""
if [ -x "$encoder" ]; then
  { printf 'P6\n%d %d\n255\n' "$side" "$side"; tail -c +19 "$work/big.tga"; } >"$work/big.ppm"
  KV_BENCH_TILE=256 "$encoder" 2x1 50 "$work/big.ppm" "$work/tiled.tif" >/dev/null
  rm -f "$work/big.ppm"
  tiled="$work/tiled.tif"
fi

for t in 1 "$threads"; do
  k="$kvtool --quiet --threads $t"
  measure "compress TGA -> KIVO, $t thread(s)" $k compress -t kivo -q 20 "$work/big.tga" "$work/big.cmp"
  measure "compress TGA -> JFIF, $t thread(s)" $k compress -t jfif -q 25 "$work/big.tga" "$work/big.jpg"
  measure "compress TGA -> K_JFIF, $t thread(s)" $k compress -t k_jfif "$work/big.tga" "$work/k.jpg"
  measure "compress TGA -> JTIF, $t thread(s)" $k compress -t jtif "$work/big.tga" "$work/big.tif"
  measure "compress grey TGA -> JFIF, $t thread(s)" $k compress -t jfif "$work/grey.tga" "$work/grey.jpg"
  measure "decompress JFIF -> TGA, $t thread(s)" $k decompress "$work/big.jpg" "$work/back.tga"
  measure "decompress K_JFIF -> TGA, $t thread(s)" $k decompress "$work/k.jpg" "$work/back.tga"
  measure "decompress KIVO -> TGA, $t thread(s)" $k decompress "$work/big.cmp" "$work/back.tga"
  measure "decompress JTIF -> TGA, $t thread(s)" $k decompress "$work/big.tif" "$work/back.tga"
  measure "decompress grey JFIF -> TGA, $t thread(s)" $k decompress "$work/grey.jpg" "$work/back.tga"
  [ -z "$tiled" ] ||
    measure "decompress JTIF of 256-pixel tiles -> TGA, $t thread(s)" $k decompress "$tiled" \
      "$work/back.tga"
  measure "decompress grey JFIF -> 8-bit TGA, $t thread(s)" $k decompress -b 8 "$work/grey.jpg" \
    "$work/back.tga"
  rm -f "$work/back.tga"
done
ls -l "$work/big.tga" "$work/big.cmp" "$work/big.jpg" "$work/k.jpg" "$work/big.tif" "$work/grey.jpg" |
  awk '{print "  " $5 " bytes  " $NF}'

if command -v cjpeg >/dev/null && command -v djpeg >/dev/null; then
  # The same pictures through libjpeg-turbo (TGA input, baseline at quality 50).
  measure "peer: cjpeg TGA -> JFIF" cjpeg -quality 50 -targa -outfile "$work/peer.jpg" \
    "$work/big.tga"
  measure "peer: djpeg JFIF -> TGA" djpeg -targa -outfile "$work/peer.tga" "$work/big.jpg"
  measure "peer: djpeg grey JFIF -> TGA" djpeg -targa -outfile "$work/peer.tga" "$work/grey.jpg"
fi
exit $fail
