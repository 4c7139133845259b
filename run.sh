#!/usr/bin/env bash
# Sets up, builds and starts Pixoran: ./run.sh [image]
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
exec build/pixoran "$@"
