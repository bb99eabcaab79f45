#!/usr/bin/env bash
# KV's dialogs under a real X server: starts the program in a folder of files with a fresh
# profile, opens each dialog of the Options menu with its accelerator typed through the X
# server's test extension (Ctrl+T Video, Ctrl+Q Set QFactor, Ctrl+P Profile Data), saves a
# screenshot of each, and checks that the places of its controls (in dialog units, scaled by
# the dialog's own size) hold something drawn while a place between them stays blank. Then it
# types a new BMP extension into Profile Data with Alt+B, accepts with Enter, exits, and checks
# the profile KV wrote. Usage: dialogs_under_x.sh KV xkeys outdir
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
mkdir -p "$work" "$conf/KIVOView"
for n in SUNSET.TGA FLOWER.BMP; do head -c 100 /dev/zero > "$work/$n"; done
printf '[KIVOView]\nTGA_EXT=TGA1\nBMP_EXT=BMP1\n' > "$conf/KIVOView/kv.ini"

fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null || true; exit 1; }
# Waits until a window of that title exists (or, with "gone", no longer exists).
wait_window() {
  local title="$1" want="${2:-there}"
  for _ in $(seq 1 100); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"$title\""; then
      [ "$want" = there ] && return 0
    else
      [ "$want" = gone ] && return 0
    fi
    sleep 0.1
  done
  return 1
}
# The geometry of the window of that title: x y width height.
geometry() {
  xwininfo -name "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
# The standard deviation (0..1) of a rectangle given in dialog units of a dialog of du_w x du_h
# units shown at x y w h on the screenshot.
spread() {
  local shot="$1" gx="$2" gy="$3" gw="$4" gh="$5" duw="$6" duh="$7" x="$8" y="$9" w="${10}" h="${11}"
  local px py pw ph
  px=$(( gx + x * gw / duw )); py=$(( gy + y * gh / duh ))
  pw=$(( w * gw / duw )); ph=$(( h * gh / duh ))
  convert "$shot" -crop "${pw}x${ph}+${px}+${py}" +repage -colorspace Gray \
    -format '%[fx:standard_deviation]' info:
}
# check_dialog TITLE DU_W DU_H NAME "x y w h label"... ; a label starting with "blank" must be
# empty, every other place must hold something drawn.
check_dialog() {
  local title="$1" duw="$2" duh="$3" name="$4"; shift 4
  wait_window "$title" || fail "no \"$title\" dialog"
  sleep 0.5
  local shot="$out/$name.png"
  import -window root "$shot"
  echo "screenshot: $shot"
  read -r gx gy gw gh < <(geometry "$title")
  # The dialog is as large as its template says for the font: about 4 to 20 pixels a unit.
  awk -v w="$gw" -v d="$duw" 'BEGIN { exit !(w >= d && w <= d * 5) }' ||
    fail "\"$title\" is $gw pixels wide for $duw units"
  local place
  for place in "$@"; do
    read -r x y w h label <<<"$place"
    s=$(spread "$shot" "$gx" "$gy" "$gw" "$gh" "$duw" "$duh" "$x" "$y" "$w" "$h")
    echo "$title: $label at $x,$y ${w}x$h: spread $s"
    if [[ "$label" == blank* ]]; then
      awk -v s="$s" 'BEGIN { exit !(s < 0.01) }' || fail "$title: $label is not blank"
    else
      awk -v s="$s" 'BEGIN { exit !(s > 0.03) }' || fail "$title: nothing drawn for $label"
    fi
  done
}

cd "$work"
XDG_CONFIG_HOME="$conf" QT_QPA_PLATFORM=xcb "$kv" &
pid=$!
wait_window "KIVOVIEW 1.10" || fail "no main window"
sleep 1

"$xkeys" ctrl+t
check_dialog "Video" 140 70 video \
  "110 8 24 12 field-201" "60 25 70 10 radios-203-204" "16 48 44 14 ok-301" \
  "76 48 44 14 cancel-300" "8 38 120 8 blank-row"
"$xkeys" Escape
wait_window "Video" gone || fail "Escape left Video open"

"$xkeys" ctrl+q
check_dialog "Set QFactor" 220 170 qfactor \
  "10 8 200 10 type-radios" "22 22 120 80 preset-boxes-203-210" "10 120 200 10 scrollbar-212" \
  "108 134 30 12 field-215" "50 152 50 14 set-301" "120 152 50 14 cancel-300" \
  "60 104 110 12 blank-above-bar"
"$xkeys" Escape
wait_window "Set QFactor" gone || fail "Escape left Set QFactor open"

"$xkeys" ctrl+p
check_dialog "Profile Data" 220 90 profile \
  "72 6 24 54 left-fields" "180 6 24 54 right-fields" "8 68 44 14 ok-301" \
  "128 68 80 14 qfactor-304" "98 4 16 56 blank-between-columns"
# Alt+B goes to the BMP field with its text selected; the letters come out upper case.
"$xkeys" alt+b d i b Return
wait_window "Profile Data" gone || fail "Enter left Profile Data open"

"$xkeys" ctrl+x
wait_window "Question" || fail "Ctrl+X asked nothing"
sleep 0.3
"$xkeys" Return
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "KV still runs after Ctrl+X and Yes"
wait "$pid" || { echo "FAIL: KV exit status $?"; exit 1; }
grep -q '^BMP_EXT=DIB1$' "$conf/KIVOView/kv.ini" ||
  { echo "FAIL: the profile lacks BMP_EXT=DIB1"; cat "$conf/KIVOView/kv.ini"; exit 1; }
echo "PASS"
