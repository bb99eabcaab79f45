#!/usr/bin/env bash
# Sets up, builds Release and runs the main job: KV on the bundled samples/ folder. Without a
# display (or before KV is built) it says so and runs a short kvtool demonstration instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

./scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"

bin="$root/build/release/bin"
if [ -x "$bin/KV" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  cd "$root/samples"
  exec "$bin/KV" "$@"
fi

if [ ! -x "$bin/KV" ]; then
  echo "run.sh: KV is not built yet; running a demonstration with what exists."
else
  echo "run.sh: no display (DISPLAY is not set); running a kvtool demonstration instead."
fi
if [ -x "$bin/kvtool" ]; then
  exec "$root/scripts/demo.sh" "$bin/kvtool"
fi
echo "run.sh: kvtool is not built yet either; the library's tests show what exists: ./test.sh"
