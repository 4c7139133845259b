#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests
# need. A quick no-op when all of them are present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-qpa-plugins libxcb1-dev libjpeg62-turbo-dev libtiff-dev libspng-dev libcups2-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # peers that the interoperability tests and benchmarks compare against
  imagemagick graphicsmagick netpbm libtiff-tools libjpeg-turbo-progs giflib-tools ghostscript
  # view, clipboard and printing tests (libcups2 is opened to print)
  xvfb xauth xclip xdotool fonts-dejavu-core libcups2 cups cups-daemon cups-client cups-bsd cups-server-common
  # a small window manager: the real-display test runs without and with one
  openbox x11-utils
  # the real-display storm test's ping watcher
  libx11-dev
  # scaled desktops and two monitors (tests/scripts/view-scaled.sh)
  x11-xserver-utils xserver-xorg-core xserver-xorg-video-dummy
  # measurements; strace shows that --no-sync leaves out the fsync calls
  hyperfine time strace
  # installation: package, desktop entry, file types, manual pages, icons
  dpkg-dev binutils file desktop-file-utils xdg-utils shared-mime-info libxml2-utils man-db
  x11-utils bsdutils librsvg2-bin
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
