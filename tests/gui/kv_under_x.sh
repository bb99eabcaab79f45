#!/usr/bin/env bash
# KV under a real X server: starts the program in a folder of images with a fresh profile
# folder, waits for its main window, saves a screenshot (PNG) and checks that the window shows
# the folder's files, then types Ctrl+X and Enter (Yes) and checks that KV ended and wrote its
# profile section. Usage: kv_under_x.sh KV xkeys outdir
set -euo pipefail
kv="$(realpath "$1")"; xkeys="$(realpath "$2")"; out="$(realpath -m "$3")"
if [ -z "${KV_UNDER_X_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run missing"; exit 0; }
  command -v import >/dev/null || { echo "SKIP: ImageMagick import missing"; exit 0; }
  rm -rf "$out"; mkdir -p "$out"
  export KV_UNDER_X_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$kv" "$xkeys" "$out"
fi

work="$out/files"; conf="$out/config"
mkdir -p "$work" "$conf"
# A few files of the groups, and the profile checking TGA and BMP.
for n in SUNSET.TGA BEACH.TGA FLOWER.BMP README.TXT; do head -c 100 /dev/zero > "$work/$n"; done
mkdir -p "$conf/KIVOView"
printf '[KIVOView]\nTGA_EXT=TGA1\nBMP_EXT=BMP1\n' > "$conf/KIVOView/kv.ini"

cd "$work"
XDG_CONFIG_HOME="$conf" QT_QPA_PLATFORM=xcb "$kv" &
pid=$!
for _ in $(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"KIVOVIEW 1.10"' && break
  sleep 0.1
done
xwininfo -root -tree | grep -q '"KIVOVIEW 1.10"' || { echo "FAIL: no main window"; kill $pid; exit 1; }
sleep 1
import -window root "$out/kv_main_window.png"
echo "screenshot: $out/kv_main_window.png"

# The file list draws dark text on white: the file list region must not be blank.
dark=$(convert "$out/kv_main_window.png" -crop 400x60+20+60 -threshold 50% -format '%[fx:1-mean]' info:)
echo "dark share of the first file lines: $dark"
awk -v d="$dark" 'BEGIN { exit !(d > 0.005) }' || { echo "FAIL: the file list looks empty"; kill $pid; exit 1; }

# Ctrl+X asks "Are you sure you want to exit?" in a box captioned "Question"; Enter is Yes.
"$xkeys" ctrl+x
for _ in $(seq 1 100); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Question"' && break
  sleep 0.1
done
xwininfo -root -tree | grep -q '"Question"' || { echo "FAIL: Ctrl+X asked nothing"; kill $pid; exit 1; }
sleep 0.3
"$xkeys" Return
for _ in $(seq 1 50); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then echo "FAIL: KV still runs after Ctrl+X and Yes"; kill $pid; exit 1; fi
wait $pid || { echo "FAIL: KV exit status $?"; exit 1; }

ini="$conf/KIVOView/kv.ini"
for line in 'TGA_EXT=TGA1' 'BMP_EXT=BMP1' 'CMP_EXT=CMP0' 'MATCHFILES=\*\.\*' 'QFACTOR=MC   PQ 10000'; do
  grep -q "^$line\$" "$ini" || { echo "FAIL: profile lacks $line"; cat "$ini"; exit 1; }
done
echo "PASS"
