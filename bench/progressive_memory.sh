#!/bin/sh
# Peak resident memory of decoding a 48-megapixel progressive JPEG file (8000 x 6000, 4:2:0,
# written by cjpeg -progressive) to a 24-bit TGA file. A progressive file is decoded into a
# store of its coefficients (2 bytes each) before the first row goes out; everything else
# (band buffers, tables, one MCU row of samples) is a fixed amount. The job must stay within
# 64 MiB plus the coefficients: 8000 x 6000 luminance and two 4000 x 3000 chroma planes, that is
# 72 million coefficients, 144,000,000 bytes.
#   bench/progressive_memory.sh [BUILD_DIR]   (default: build; needs the compress_run target)
set -eu
build=${1:-build}
run=$build/bench/compress_run
[ -x "$run" ] || { echo "build the compress_run target in $build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 2; }
command -v cjpeg >/dev/null || { echo "cjpeg is needed to write the progressive file" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=8000
height=6000
coefficient_bytes=$((2 * (width * height + 2 * (width / 2) * (height / 2))))
limit_kib=$((64 * 1024 + coefficient_bytes / 1024))

"$run" make-tga "$width" "$height" "$work/big.tga"
cjpeg -progressive -quality 85 -targa -outfile "$work/big.jpg" "$work/big.tga"
rm -f "$work/big.tga"
/usr/bin/time -v "$run" decompress 2 "$work/big.jpg" "$work/back.tga" >"$work/out" 2>"$work/time" ||
  { cat "$work/out" "$work/time"; exit 1; }
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")
size=$(wc -c <"$work/back.tga")
[ "$size" -eq $((18 + 3 * width * height)) ] || { echo "output of $size bytes" >&2; exit 1; }
verdict=ok
[ "$rss" -le "$limit_kib" ] || verdict="OVER the limit"
printf 'decompress progressive %dx%d -> TGA: peak RSS %d KiB, limit %d KiB (64 MiB + %d bytes of coefficients), wall %s  %s\n' \
  "$width" "$height" "$rss" "$limit_kib" "$coefficient_bytes" "$wall" "$verdict"
[ "$verdict" = ok ]
