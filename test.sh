#!/usr/bin/env bash
# Sets up, builds and runs every test: the Release build (all labels), the library's unit tests
# again under address and undefined-behaviour sanitizers, the threaded tests under the thread
# sanitizer, and short bounded fuzz runs.
# Exits non-zero on any failure. Works from any directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 2)"

./scripts/deps.sh

status=0
run() { echo "== $*"; "$@" || status=1; }

# 1. Release build, every test.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
run ctest --test-dir build/release --output-on-failure -j "$jobs" -LE fuzz

# 2. The library under sanitizers: unit tests only.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=ON \
      -DKV_CORE_ONLY=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run ctest --test-dir build/asan --output-on-failure -j "$jobs" -L unit

# 3. The tests that run the codec's helper threads, under the thread sanitizer (their names
#    say "Thread", "Workers" or "Lane"; the rest of the unit tests add nothing here).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON \
      -DKV_CORE_ONLY=ON >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 \
  run ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L unit -R 'Thread|Workers|Lane'

# 4. Fuzz targets (clang with libFuzzer), short bounded runs.
if [ -d fuzz ] && command -v clang++ >/dev/null 2>&1; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON -DKV_CORE_ONLY=ON >/dev/null
  cmake --build build/fuzz -j "$jobs"
  run ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz
fi

if [ "$status" -ne 0 ]; then
  echo "test.sh: FAILED" >&2
fi
exit "$status"
