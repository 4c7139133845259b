#!/usr/bin/env bash
# Builds the Debian package pixoran_VERSION_ARCH.deb from the build folder
# (build/ or $PIXORAN_BUILD_DIR) into the folder given (default: the build
# folder). Install it with: sudo apt-get install ./pixoran_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${PIXORAN_BUILD_DIR:-build}"
OUT="${1:-$BUILD_DIR}"
mkdir -p "$OUT"
scripts/build.sh
OUT=$(cd "$OUT" && pwd)
cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$OUT/_cpack" >"$OUT/_cpack.log" 2>&1 || { cat "$OUT/_cpack.log" >&2; exit 1; }
mv "$OUT"/_cpack/pixoran_*.deb "$OUT/"
rm -rf "$OUT/_cpack" "$OUT/_cpack.log"
ls "$OUT"/pixoran_*.deb
