#!/usr/bin/env bash
# KV's dialogs under a real X server: starts the program in a folder holding one picture with a
# fresh profile, opens each dialog with its command's key typed through the X server's test
# extension (Convert, Compress and its report, Decompress, Copy, Rename, Information, Capture
# Window; Rotate and Adjust Brightness in the picture's window; Video Data, QFactor, Profile),
# saves a screenshot of each, and checks that the places of its controls (in dialog units,
# scaled by the dialog's own size) hold something drawn while a place between them stays blank.
# Then it types a new BMP extension into Profile Data with Alt+B, accepts with Enter, exits, and
# checks the profile KV wrote. Usage: dialogs_under_x.sh KV xkeys outdir
set -euo pipefail
kv="$(realpath "$1")"; xkeys="$(realpath "$2")"; out="$(realpath -m "$3")"
if [ -z "${KV_UNDER_X_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run missing"; exit 0; }
  command -v import >/dev/null || { echo "SKIP: ImageMagick import missing"; exit 0; }
  command -v convert >/dev/null || { echo "SKIP: ImageMagick convert missing"; exit 0; }
  rm -rf "$out"; mkdir -p "$out"
  export KV_UNDER_X_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$kv" "$xkeys" "$out"
fi

work="$out/files"; conf="$out/config"
mkdir -p "$work" "$conf/KIVOView"
convert -size 48x32 gradient:red-blue "$work/SUNSET.TGA"
printf '[KIVOView]\nTGA_EXT=TGA1\nBMP_EXT=BMP1\nCMP_EXT=CMP1\n' > "$conf/KIVOView/kv.ini"

fail() {
  echo "FAIL: $*"
  import -window root "$out/at_failure.png" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  exit 1
}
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

# Closes the dialog of that title with Escape, and a message that follows it with Enter.
close_dialog() {
  "$xkeys" Escape
  wait_window "$1" gone || fail "Escape left \"$1\" open"
  sleep 0.3
  if xwininfo -root -tree | grep -q '"Message"'; then
    "$xkeys" Return
    wait_window "Message" gone || fail "a message stays open after \"$1\""
  fi
}

# The file-name dialogs on the picture, selected again before each (a letter typed in the file
# list selects its first line).
# The first keys may come before the new window takes them: typed once more if nothing opened.
"$xkeys" a ctrl+v
wait_window "Convert Selected Files" || "$xkeys" a ctrl+v
check_dialog "Convert Selected Files" 210 182 convert \
  "14 46 100 12 name-201" "14 72 70 76 list-206" "90 70 29 50 types-220-229" \
  "119 70 88 10 tga-depths" "119 122 70 10 os2-252" "122 134 30 12 width-242" \
  "40 160 50 14 save-301" "106 160 50 14 cancel-300" "14 150 70 8 blank-under-list"
close_dialog "Convert Selected Files"

"$xkeys" a ctrl+y
check_dialog "Copy Selected Files" 150 160 copy \
  "14 46 120 12 name-201" "14 72 70 56 list-206" "14 138 50 14 copy-301" \
  "80 138 50 14 cancel-300" "90 72 50 56 blank-beside-list"
close_dialog "Copy Selected Files"

"$xkeys" a ctrl+a
check_dialog "Rename SUNSET.TGA to:" 150 83 rename \
  "14 42 120 12 name-201" "14 62 50 14 rename-301" "80 62 50 14 cancel-300" \
  "14 56 120 4 blank-above-buttons"
close_dialog "Rename SUNSET.TGA to:"

"$xkeys" a ctrl+i
check_dialog "File Information" 140 90 information \
  "8 6 40 58 labels" "60 6 40 58 values" "48 70 44 14 ok-301" "100 70 36 14 blank-beside-ok"
"$xkeys" Return
wait_window "File Information" gone || fail "Enter left File Information open"

# Compress, accepted: the report follows.
"$xkeys" a ctrl+c
check_dialog "Compress Selected Files" 170 172 compress \
  "14 46 100 12 name-201" "14 72 70 56 list-206" "88 72 80 24 checkboxes-250-251" \
  "48 134 75 14 qfactor-304" "22 152 56 14 compress-301" "94 152 56 14 cancel-300" \
  "88 100 76 30 blank-under-checkboxes"
"$xkeys" Return
check_dialog "Compression Data" 180 125 report \
  "6 20 70 78 labels" "80 20 60 8 name-201" "80 80 40 18 ratio-time-207-208" \
  "68 106 44 14 ok-301" "120 106 56 14 blank-beside-ok"
"$xkeys" Return
wait_window "Compression Data" gone || fail "Enter left Compression Data open"
[ -s "$work/SUNSET.CMP" ] || fail "Compress wrote no SUNSET.CMP"

# Decompress on the compressed file, the second line (the CMP group comes after TGA).
"$xkeys" a Down ctrl+d
check_dialog "Decompress Selected Files" 210 170 decompress \
  "34 7 100 10 destinations-249-248" "14 56 100 12 name-201" "14 80 70 70 list-206" \
  "90 80 29 50 types" "100 150 50 14 decompress-301" "154 150 44 14 cancel-300" \
  "150 8 50 8 blank-beside-destinations"
close_dialog "Decompress Selected Files"

# Capture last: the message after its Cancel leaves the focus off the file list.
"$xkeys" ctrl+w
check_dialog "Capture" 210 165 capture \
  "34 7 100 10 destinations-249-248" "14 56 100 12 name-201" "14 80 70 65 list-206" \
  "90 80 29 50 types" "100 145 50 14 capture-301" "154 145 44 14 cancel-300" \
  "150 8 50 8 blank-beside-destinations"
close_dialog "Capture"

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

# The picture's own window: Rotate (Ctrl+O) and Adjust Brightness (Ctrl+B).
"$xkeys" a ctrl+l
wait_window "SUNSET.TGA" || fail "Load opened no window"
sleep 0.5
"$xkeys" ctrl+o
check_dialog "Rotate Bitmap" 140 80 rotate \
  "84 6 40 12 degrees-201" "52 23 80 22 directions-202-203" "16 58 44 14 ok-301" \
  "76 58 44 14 cancel-300" "8 46 120 8 blank-above-buttons"
close_dialog "Rotate Bitmap"
# Without a window manager nothing makes the picture's window active again; a second Load opens
# another, which is.
"$xkeys" a ctrl+l
for _ in $(seq 1 100); do
  [ "$(xwininfo -root -tree | grep -c '"SUNSET.TGA"')" -ge 2 ] && break
  sleep 0.1
done
sleep 0.5
"$xkeys" ctrl+b
check_dialog "Adjust Brightness" 160 85 brightness \
  "60 18 40 12 change-201" "10 38 140 10 scrollbar-203" "24 60 44 14 ok-301" \
  "84 60 44 14 cancel-300" "10 50 140 8 blank-under-bar"
close_dialog "Adjust Brightness"

# Ctrl+X typed in the picture's window is the main window's Exit.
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
