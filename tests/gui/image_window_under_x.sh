#!/usr/bin/env bash
# KV FILE under a real X server: `KV picture.tga` opens an image window titled by the file;
# a screenshot of its client area (the bottom rows of the window, below the menu bar) equals
# the picture pixel for pixel on a 24-bit display, and under KV_DISPLAY_BITS=8 shows the
# 256-colour copy: at most 256 colours, close to the picture but not equal to it.
# Usage: image_window_under_x.sh KV outdir
set -euo pipefail
kv="$(realpath "$1")"; out="$(realpath -m "$2")"
if [ -z "${KV_UNDER_X_INNER:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run missing"; exit 0; }
  command -v import >/dev/null || { echo "SKIP: ImageMagick import missing"; exit 0; }
  command -v xwininfo >/dev/null || { echo "SKIP: xwininfo missing"; exit 0; }
  py=""
  for p in /usr/bin/python3 python3; do
    if "$p" -c 'import PIL' 2>/dev/null; then py="$p"; break; fi
  done
  [ -n "$py" ] || { echo "SKIP: python3-pil missing"; exit 0; }
  export KV_PYTHON="$py"
  rm -rf "$out"; mkdir -p "$out"
  export KV_UNDER_X_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$kv" "$out"
fi

work="$out/files"; conf="$out/config"
mkdir -p "$work" "$conf"
# A 240 x 160 picture of smooth ramps and fine detail (more than 256 colours), written by PIL.
"$KV_PYTHON" - "$work/picture.tga" <<'EOF'
import sys
from PIL import Image
w, h = 240, 160
img = Image.new("RGB", (w, h))
img.putdata([((x * 255) // (w - 1), (y * 255) // (h - 1), ((x * 7 + y * 13) % 256))
             for y in range(h) for x in range(w)])
img.save(sys.argv[1])
EOF

# Starts KV on the picture, finds the image window and cuts its client area out of a
# screenshot into $1.png; KV is ended afterwards.
shoot() {
  local name="$1"; shift
  (cd "$work" && env XDG_CONFIG_HOME="$conf" QT_QPA_PLATFORM=xcb "$@" "$kv" picture.tga) &
  local pid=$!
  local geo=""
  for _ in $(seq 1 100); do
    geo=$(xwininfo -name picture.tga 2>/dev/null || true)
    [ -n "$geo" ] && break
    sleep 0.1
  done
  [ -n "$geo" ] || { echo "FAIL: no image window titled picture.tga"; kill $pid; exit 1; }
  sleep 1
  geo=$(xwininfo -name picture.tga)
  local x y ww wh
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geo")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geo")
  ww=$(awk '/Width:/ {print $2}' <<<"$geo")
  wh=$(awk '/Height:/ {print $2}' <<<"$geo")
  import -window root "$out/$name-screen.png"
  # The client area is the picture's size at the bottom of the window.
  [ "$ww" -eq 240 ] || { echo "FAIL: window width $ww, not the picture's 240"; kill $pid; exit 1; }
  convert "$out/$name-screen.png" -crop "240x160+$x+$((y + wh - 160))" +repage "$out/$name.png"
  kill $pid; wait $pid 2>/dev/null || true
}

compare() {
  "$KV_PYTHON" - "$work/picture.tga" "$out/$1.png" "$2" <<'EOF'
import sys
from PIL import Image
want = Image.open(sys.argv[1]).convert("RGB")
got = Image.open(sys.argv[2]).convert("RGB")
mode = sys.argv[3]
a, b = list(want.getdata()), list(got.getdata())
worst = max(max(abs(p - q) for p, q in zip(u, v)) for u, v in zip(a, b))
colors = len(set(b))
mean = sum(sum(abs(p - q) for p, q in zip(u, v)) for u, v in zip(a, b)) / (3 * len(a))
print(f"{mode}: max difference {worst}, mean {mean:.2f}, {colors} colours")
if mode == "exact" and worst != 0:
    sys.exit("FAIL: the screen differs from the picture")
if mode == "palette" and not (colors <= 256 and worst > 0 and mean < 24):
    sys.exit("FAIL: not the 256-colour copy")
EOF
}

shoot truecolour
compare truecolour exact
shoot palette8 KV_DISPLAY_BITS=8
compare palette8 palette
echo "PASS"
