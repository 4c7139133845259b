#!/usr/bin/env bash
# Sets up, builds and runs every test. Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
for t in tests/scripts/*.sh; do
  [ -e "$t" ] || continue
  echo "== $t"
  bash "$t" build || status=1
done
exit $status
