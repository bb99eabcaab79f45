#!/usr/bin/env bash
# Makes the small sample images of samples/ (the folder ./run.sh opens KV on): one picture in
# every bitmap format KV reads, at several depths. Uses ImageMagick; run it again to remake them.
# Compressed samples (KIVO, JFIF, JTIF) are added once the compressor writes them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/samples"
mkdir -p "$out"
command -v convert >/dev/null || { echo "make_samples: ImageMagick convert is needed" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# The picture: a sky gradient, a sun and a striped ground, 96 x 64.
convert -size 96x40 gradient:'#1e3c8c-#f0a050' \
        \( -size 96x24 pattern:hs_horizontal -fill '#2e7d32' -opaque black -fill '#a5d6a7' -opaque white \) \
        -append -fill '#ffeb3b' -stroke '#e65100' -draw 'circle 66,22 76,22' \
        -fill none -stroke white -draw 'line 4,60 40,44' "$tmp/picture.ppm"

common=(-strip -depth 8)
m() { convert "$tmp/picture.ppm" "${common[@]}" "$@"; }

m -type TrueColor -compress None "$out/SUNSET.TGA"            # 24-bit TGA
m -colors 256 -type Palette -compress None "$out/PALETTE.TGA" # colour-mapped TGA
m -type TrueColor -compress RLE "$out/RLE.TGA"                # run-length TGA
m -type TrueColor -compress None "$out/SUNSET.TIF"            # 24-bit RGB TIFF
m -colorspace Gray -type Grayscale -compress None -depth 8 "$out/GREY.TIF"
m -colors 16 -type Palette -compress LZW "$out/LZW16.TIF"     # LZW, 16-colour palette
m -type TrueColor "$out/SUNSET.PCX"                           # 24-bit PCX (three planes)
m -colors 256 -type Palette "$out/PALETTE.PCX"                # 8-bit PCX with palette
m -colors 256 "$out/SUNSET.GIF"                               # 256-colour GIF
m -colors 2 -type Bilevel "$out/MONO.GIF"                     # two-colour GIF
m -type TrueColor "BMP3:$out/SUNSET.BMP"                      # 24-bit Windows BMP
m -colors 256 -type Palette -compress None "BMP3:$out/PALETTE.BMP" # 8-bit Windows BMP
m -colors 256 -type Palette -compress RLE "BMP3:$out/RLE8.BMP"     # run-length 8-bit BMP
m -colors 16 -type Palette -compress None "BMP3:$out/FOUR.BMP"     # 4-bit Windows BMP
m -type Bilevel -compress None "BMP3:$out/MONO.BMP"                # 1-bit Windows BMP
ls -l "$out"
