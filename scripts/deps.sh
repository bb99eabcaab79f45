#!/usr/bin/env bash
# Installs every Debian package KIVOView needs to build, run and test.
# Works as root or, for a normal user, through sudo; does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # libraries
  qt6-base-dev fonts-dejavu-core libarchive-dev zlib1g-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # peer programs used as test oracles and benchmark baselines
  imagemagick libjpeg-turbo-progs libtiff-tools giflib-tools netpbm python3-pil
  # headless and real-display GUI tests, installer tests, memory measurement
  xvfb xauth tmux time libx11-dev libxtst-dev
  # the desktop entry's check; the peer JPEG library linked into the codec benchmark only
  desktop-file-utils libturbojpeg0-dev
  # window geometry for the screenshots of the X server tests and the viewer benchmark
  x11-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
