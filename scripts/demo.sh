#!/usr/bin/env bash
# A short demonstration of kvtool: information, conversion, compression and decompression of the
# bundled sample images (samples/), written into a temporary folder that is removed at the end.
# Without samples/ it makes a picture of its own first.
#   usage: scripts/demo.sh path/to/kvtool
set -euo pipefail
kvtool="${1:?usage: scripts/demo.sh path/to/kvtool}"
# The commands run inside the work folder, so the program is named by its full path.
case "$kvtool" in
  */*) kvtool="$(cd "$(dirname "$kvtool")" && pwd)/$(basename "$kvtool")" ;;
  *) kvtool="$(command -v "$kvtool")" ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kvtool-demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Shows a kvtool command, then runs it from the work folder.
run() {
  echo
  echo "\$ kvtool $*"
  (cd "$work" && "$kvtool" "$@")
}

samples="$root/samples"
if [ -f "$samples/SUNSET.TGA" ]; then
  cp "$samples"/* "$work/"
else
  # A 160 x 120 24-bit TGA picture (colour gradients), bottom row first.
  echo "demo: no samples/ folder; making a picture of its own."
  python3 - "$work/SUNSET.TGA" <<'EOF'
import struct, sys
w, h = 160, 120
head = bytes([0, 0, 2]) + bytes(9) + struct.pack('<HHBB', w, h, 24, 0)
rows = bytearray()
for y in range(h - 1, -1, -1):
    for x in range(w):
        rows += bytes([(x * y) % 256, y * 255 // (h - 1), x * 255 // (w - 1)])
open(sys.argv[1], 'wb').write(head + rows)
EOF
  (cd "$work" && "$kvtool" convert --quiet SUNSET.TGA SUNSET.BMP &&
     "$kvtool" convert --quiet -b 8 SUNSET.TGA PALETTE.BMP &&
     "$kvtool" convert --quiet -b 8 SUNSET.TGA GREY.TIF)
fi

echo "== kvtool $("$kvtool" --version | cut -d' ' -f2): the KIVOView library on the command line"
echo "   working in $work"

echo
echo "== What the files are (by their contents, not their names)"
run info $(cd "$work" && ls)

echo
echo "== Converting between the bitmap formats"
run convert SUNSET.TGA sunset.gif
run convert -t bmp --os2 -b 8 SUNSET.TGA sunset-os2.bmp
run convert -s 80x60 SUNSET.TGA small.tif
run info sunset.gif sunset-os2.bmp small.tif

echo
echo "== Compressing: KIVO with a preset, JFIF and K_JTIF with a number"
run compress -q QS SUNSET.TGA sunset.cmp
run compress -t jfif -q 30 SUNSET.TGA photo.jpg
run compress -t k_jtif -q 50 SUNSET.BMP tiled.jti
mkdir -p "$work/packed"
run compress -j 2 SUNSET.TGA PALETTE.BMP GREY.TIF -d packed

echo
echo "== Decompressing back to bitmaps (a folder of outputs named for their type)"
mkdir -p "$work/back"
run decompress -t bmp packed/SUNSET.CMP packed/PALETTE.CMP photo.jpg tiled.jti -d back
run info back/SUNSET.BMP back/PALETTE.BMP back/photo.BMP back/tiled.BMP

echo
echo "== A failure names the file, the meaning and the code (exit status 1)"
if run compress nosuchfile.tga out.cmp; then :; else echo "(exit status $?)"; fi

echo
echo "demo: done."
