#!/usr/bin/env bash
# KV end to end under a real X server, driven only through the keyboard and the mouse of the X
# test extension, as a user would: select the files of a folder and load them (three cascaded
# image windows), convert one with the dialog, compress one with the report, decompress it to
# the screen, capture a rectangle of the main window to a file, exit. Every output file is
# checked with PIL against its source, every window by a screenshot.
# Usage: kv_e2e_under_x.sh KV xkeys xmouse outdir
set -euo pipefail
kv="$(realpath "$1")"; xkeys="$(realpath "$2")"; xmouse="$(realpath "$3")"; out="$(realpath -m "$4")"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if [ -z "${KV_E2E_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run missing"; exit 0; }
  command -v import >/dev/null || { echo "SKIP: ImageMagick import missing"; exit 0; }
  "$py" -c 'import PIL' 2>/dev/null || { echo "SKIP: PIL missing"; exit 0; }
  rm -rf "$out"; mkdir -p "$out"
  export KV_E2E_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$kv" "$xkeys" "$xmouse" "$out"
fi

work="$out/files"; conf="$out/config"; shots="$out/shots"
mkdir -p "$work" "$conf/KIVOView" "$shots"
pid=
fail() {
  echo "FAIL: $*"
  import -window root "$shots/at_failure.png" 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

# Pictures: smooth gradients with a few bars, so a lossy round trip stays close.
"$py" - "$work" <<'PY'
import sys
from PIL import Image
d = sys.argv[1]
def picture(w, h, k):
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 255 // w + k) % 256, (y * 255 // h) % 256, (128 + k + (x + y) // 3) % 256)
                for y in range(h) for x in range(w)])
    return im
picture(96, 64, 0).save(d + '/SUNSET.TGA')
picture(80, 60, 60).save(d + '/BEACH.TGA')
picture(64, 48, 120).save(d + '/FLOWER.BMP')
PY
# TGA, BMP and JFIF checked; the QFactor is JFIF at 75.
printf '[KIVOView]\nTGA_EXT=TGA1\nBMP_EXT=BMP1\nJFIF_EXT=JFI1\nQFACTOR=075  75 01000\n' \
  > "$conf/KIVOView/kv.ini"

# --- helpers -----------------------------------------------------------------------------------
keys() { "$xkeys" "$@"; }
# Types a text key by key (letters, digits, ".", "/", "_").
type_text() {
  local t="$1" i c
  for ((i = 0; i < ${#t}; i++)); do
    c="${t:i:1}"
    case "$c" in
      [A-Z]) keys "shift+$(printf '%s' "$c" | tr A-Z a-z)" ;;
      .) keys period ;; /) keys slash ;; _) keys shift+underscore ;;
      *) keys "$c" ;;
    esac
  done
}
has_window() { xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; }
wait_window() {
  for _ in $(seq 1 100); do has_window "$1" && { sleep 0.4; return 0; }; sleep 0.1; done
  fail "no window \"$1\""
}
wait_gone() {
  for _ in $(seq 1 100); do has_window "$1" || return 0; sleep 0.1; done
  fail "window \"$1\" stays"
}
# x y width height of a window by its title.
geometry() {
  xwininfo -name "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
shot() { import -window "$(xwininfo -name "$1" | awk '/Window id/ {print $4}')" "$shots/$2.png"; }
# Compares two pictures with PIL: the largest channel difference and the mean difference must
# stay within the bounds (after an optional crop of the second: x y w h).
compare() {
  "$py" - "$@" <<'PY' || fail "pixels of $1 and $2 differ"
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('RGB')
b = Image.open(sys.argv[2]).convert('RGB')
most, mean_bound = int(sys.argv[3]), float(sys.argv[4])
if len(sys.argv) > 5:
    x, y, w, h = map(int, sys.argv[5:9])
    b = b.crop((x, y, x + w, y + h))
if a.size != b.size:
    print('sizes', a.size, b.size); sys.exit(1)
pa, pb = list(a.getdata()), list(b.getdata())
diffs = [abs(p - q) for u, v in zip(pa, pb) for p, q in zip(u, v)]
print('%s ~ %s: max %d mean %.2f' % (sys.argv[1].split('/')[-1], sys.argv[2].split('/')[-1],
      max(diffs), sum(diffs) / len(diffs)))
sys.exit(0 if max(diffs) <= most and sum(diffs) / len(diffs) <= mean_bound else 1)
PY
}
# A window's screenshot shows a picture file: the picture is stretched into the client area
# below the menu bar (the rows that differ from the bar's colour), so the two mean colours
# agree within a bound.
same_mean() {
  "$py" - "$1" "$2" <<'PY'
import sys
from PIL import Image, ImageStat
shot = Image.open(sys.argv[1]).convert('RGB')
bar = shot.getpixel((shot.width - 1, 1))
top = 0
for y in range(shot.height):
    row = [shot.getpixel((x, y)) for x in range(shot.width)]
    if sum(max(abs(p - q) for p, q in zip(c, bar)) > 24 for c in row) > shot.width // 2:
        top = y
        break
if top == 0 or shot.height - top < 4:
    print('no picture below the menu bar'); sys.exit(1)
a = ImageStat.Stat(shot.crop((0, top, shot.width, shot.height))).mean
b = ImageStat.Stat(Image.open(sys.argv[2]).convert('RGB')).mean
print('mean colours', [round(v) for v in a], [round(v) for v in b])
sys.exit(0 if max(abs(p - q) for p, q in zip(a, b)) <= 16 else 1)
PY
}
# Screenshots a window until it shows the picture (it may still be painting), at most 5 s.
shows() {
  for _ in $(seq 1 10); do
    shot "$1" "$2"
    same_mean "$shots/$2.png" "$3" && return 0
    sleep 0.5
  done
  fail "the window \"$1\" does not show $3"
}

# A screenshot of a dialog or box shows text: some share of it is dark.
has_text() {
  "$py" - "$shots/$1.png" <<'PY' || fail "the screenshot $1 shows no text"
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('L')
dark = sum(1 for v in im.getdata() if v < 80) / (im.width * im.height)
print('%s: %.3f dark' % (sys.argv[1].split('/')[-1], dark))
sys.exit(0 if dark > 0.005 else 1)
PY
}
# The screen rows of the file list's lines, top first: the centres of the runs of rows that
# hold dark text in the size column of the list (read from a screenshot).
list_lines() {
  import -window root "$shots/lines.png"
  "$py" - "$shots/lines.png" "$mx" "$my" "$mh" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('L')
mx, my, mh = map(int, sys.argv[2:5])
rows = [y for y in range(my + 40, my + mh - 80)
        if any(im.getpixel((x, y)) < 100 for x in range(mx + 190, mx + 260))]
runs, start = [], None
for i, y in enumerate(rows):
    if start is None:
        start = y
    if i + 1 == len(rows) or rows[i + 1] != y + 1:
        runs.append((start + y) // 2)
        start = None
print(' '.join(map(str, runs)))
PY
}
# Clicks the n-th line of the file list (1 is the first).
click_line() {
  local ys; read -r -a ys <<< "$(list_lines)"
  [ "${#ys[@]}" -ge "$1" ] || fail "the file list shows ${#ys[@]} lines, not $1"
  "$xmouse" click $((mx + 300)) "${ys[$(($1 - 1))]}"
  sleep 0.3
}

# --- start -------------------------------------------------------------------------------------
cd "$work"
XDG_CONFIG_HOME="$conf" QT_QPA_PLATFORM=xcb "$kv" > "$out/kv.log" 2>&1 &
pid=$!
wait_window "KIVOVIEW 1.10"
read -r mx my mw mh <<< "$(geometry "KIVOVIEW 1.10")"
shot "KIVOVIEW 1.10" main_window
read -r -a rows <<< "$(list_lines)"
[ "${#rows[@]}" = 3 ] || fail "the main window lists ${#rows[@]} lines, not the 3 files"

# --- Load: every line selected, three windows cascaded by 20 pixels ----------------------------
click_line 1
keys shift+End ctrl+l
n=0
for f in BEACH.TGA SUNSET.TGA FLOWER.BMP; do
  wait_window "$f"
  read -r x y _ _ <<< "$(geometry "$f")"
  # Without a window manager no frame is drawn: the window starts where its frame would.
  [ "$x" -ge $((n * 20)) ] && [ "$x" -le $((n * 20 + 8)) ] && [ "$x" = "$y" ] \
    || fail "$f at $x,$y, not at $((n * 20)),$((n * 20))"
  n=$((n + 1))
done
# The windows overlap: the one on top (xwininfo lists the root's children top first) is whole.
top=$(xwininfo -root -children | grep -oE '"(BEACH.TGA|SUNSET.TGA|FLOWER.BMP)"' | head -1 | tr -d '"')
echo "on top: $top"
shows "$top" "load_$top" "$work/$top"
# --- Convert BEACH.TGA (the first line) to a 24-bit BMP -----------------------------------------
click_line 1
keys ctrl+v
wait_window "Convert Selected Files"
shot "Convert Selected Files" convert_dialog
has_text convert_dialog
keys alt+b Return
wait_gone "Convert Selected Files"
sleep 0.5
[ -f "$work/BEACH.BMP" ] || fail "Convert wrote no BEACH.BMP"
compare "$work/BEACH.BMP" "$work/BEACH.TGA" 0 0

# --- Compress SUNSET.TGA (second line) to JFIF, with the report ----------------------------------
click_line 2
keys ctrl+c
wait_window "Compress Selected Files"
keys Return
wait_window "Compression Data"
shot "Compression Data" compression_report
has_text compression_report
keys Return
wait_gone "Compression Data"
[ -f "$work/SUNSET.JFI" ] || fail "Compress wrote no SUNSET.JFI"
compare "$work/SUNSET.JFI" "$work/SUNSET.TGA" 48 3

# --- Decompress SUNSET.JFI (the last line) to the screen ---------------------------------------
click_line 5
keys ctrl+d
wait_window "Decompress Selected Files"
keys alt+s alt+f Return
wait_window " Decompress"
read -r x y w h <<< "$(geometry " Decompress")"
# At the corner, its outer size the image's (without a window manager the frame and caption
# that size allows for are not drawn, so the window is a little smaller).
[ "$x" -le 8 ] && [ "$x" = "$y" ] && [ "$w" -le 96 ] && [ "$w" -ge 80 ] && [ "$h" -le 64 ] && [ "$h" -ge 20 ] \
  || fail "the decompressed window is at $x,$y sized ${w}x$h"
shows " Decompress" decompress_window "$work/SUNSET.TGA"
click_line 1

# --- Capture a rectangle of the main window to CAP.TGA ------------------------------------------
keys ctrl+w
wait_window "Capture"
keys ctrl+a
type_text CAP.TGA
keys alt+g Return
wait_gone "Capture"
sleep 0.8
import -window root "$shots/before_capture.png"
x0=$((mx + mw - 280)); y0=$((my + 60)); x1=$((mx + mw - 190)); y1=$((my + 200))
# Dragged from the lower right to the upper left.
"$xmouse" drag $x1 $y1 $x0 $y0
wait_window "Message"
shot "Message" capture_message
has_text capture_message
keys Return
wait_gone "Message"
[ -f "$work/CAP.TGA" ] || fail "Capture wrote no CAP.TGA"
compare "$work/CAP.TGA" "$shots/before_capture.png" 0 0 $x0 $y0 $((x1 - x0)) $((y1 - y0))

# --- Exit ----------------------------------------------------------------------------------------
click_line 1
keys ctrl+x
wait_window "Question"
keys Return
for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then fail "KV still runs after Exit"; fi
wait $pid || fail "KV exit status $?"
echo "PASS (screenshots in $shots)"
