#!/usr/bin/env bash
# Configures and builds Pixoran in build/ (or $PIXORAN_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${PIXORAN_BUILD_DIR:-build}"
GEN=()
if command -v ninja >/dev/null && [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then GEN=(-G Ninja); fi
cmake -S . -B "$BUILD_DIR" "${GEN[@]}" "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
