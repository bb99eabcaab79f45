#!/usr/bin/env bash
# Viewer start-up against a peer viewer: the time from starting `KV picture.tga` to the first
# frame of the picture on the screen, beside ImageMagick's `display -geometry +0+0 -resize 1920x1080` on the
# same file, for a 12- and a 48-megapixel picture, under an X server of 1920 x 1200 (xvfb-run).
# A frame counts as painted when the centre of the viewer's window shows the picture's magenta
# centre square; the screen is polled, so times carry some 0.05 s of polling. Also prints the
# repaint times of paint_bench. Median of RUNS (default 3) starts each.
# Usage: bench/viewer_peers.sh [path/to/KV] [path/to/paint_bench]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kv="$(realpath "${1:-$here/../build/release/bin/KV}")"
paint="${2:-$(dirname "$kv")/../bench/paint_bench}"
runs="${RUNS:-3}"
if [ -z "${KV_BENCH_INNER:-}" ]; then
  for p in xvfb-run convert import display xwininfo; do
    command -v "$p" >/dev/null || { echo "missing: $p (scripts/deps.sh installs it)"; exit 1; }
  done
  export KV_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1920x1200x24" "$0" "$kv" "$paint"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config"
cd "$work"

# A plasma picture with a magenta square in the middle.
make_picture() { # name width height
  convert -size "$2x$3" plasma:fractal -seed 7 -depth 8 \
    -fill magenta -draw "rectangle $(($2 / 2 - 200)),$(($3 / 2 - 200)) $(($2 / 2 + 200)),$(($3 / 2 + 200))" \
    -type TrueColor "$work/$1"
}

# Seconds from the start of the command to the magenta centre in the window named $1.
time_to_frame() { # title command...
  local title="$1"; shift
  local t0 t1 geo x y w h px pid
  t0=$(date +%s.%N)
  env XDG_CONFIG_HOME="$work/config" "$@" >/dev/null 2>&1 &
  pid=$!
  while :; do
    geo=$(xwininfo -name "$title" 2>/dev/null || true)
    if [ -n "$geo" ]; then
      x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$geo")
      y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$geo")
      w=$(awk '/Width:/ {print $2}' <<<"$geo")
      h=$(awk '/Height:/ {print $2}' <<<"$geo")
      px=$(import -window root -crop "1x1+$((x + w / 2))+$((y + h / 2))" -depth 8 txt:- 2>/dev/null |
        tail -1 | grep -o '#[0-9A-F]\{6\}' || true)
      [ "$px" = "#FF00FF" ] && break
    fi
    # A viewer that ended, or shows nothing within a minute, gives no time.
    if ! kill -0 $pid 2>/dev/null || [ $(($(date +%s) - ${t0%.*})) -gt 60 ]; then
      kill $pid 2>/dev/null || true
      echo "nan"
      return
    fi
    sleep 0.02
  done
  t1=$(date +%s.%N)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-34s %10s %10s %7s\n' "picture" "KV s" "display s" "ratio"
for spec in "12mp.tga 4000 3000" "48mp.tga 8000 6000"; do
  set -- $spec
  make_picture "$1" "$2" "$3"
  kvs=$(for _ in $(seq "$runs"); do time_to_frame "$1" "$kv" "$1"; done | median)
  ims=$(for _ in $(seq "$runs"); do
    time_to_frame "ImageMagick: $1" display -geometry +0+0 -resize 1920x1080 "$1"
  done | median)
  printf '%-34s %10.2f %10.2f %7.2f\n' "$1 ($2 x $3) to its first frame" "$kvs" "$ims" \
    "$(awk -v a="$kvs" -v b="$ims" 'BEGIN { print a / b }')"
done
[ -x "$paint" ] && "$paint" 2>/dev/null || true
