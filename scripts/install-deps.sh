#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests
# need. A quick no-op when all of them are present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev libtiff-dev libcups2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # peers that the interoperability tests and benchmarks compare against
  imagemagick graphicsmagick netpbm libtiff-tools libjpeg-turbo-progs giflib-tools ghostscript
  # view, clipboard and printing tests
  xvfb xauth xclip xdotool fonts-dejavu-core cups cups-daemon cups-client cups-bsd cups-server-common
  # measurements
  hyperfine time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
