#!/usr/bin/env bash
# Sets up, builds and runs every test. Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
# The scripts run side by side: each has its own display, servers and
# files. Job control gives each its own process group with the signals at
# their defaults (a background job of a script would start with SIGINT
# ignored). Their output follows in order once each has ended.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
set -m
jobs=()
for t in tests/scripts/*.sh; do
  [ -e "$t" ] || continue
  bash "$t" build >"$logs/$(basename "$t").log" 2>&1 &
  jobs+=("$!:$t")
done
set +m
for job in "${jobs[@]}"; do
  t=${job#*:}
  rc=0
  wait "${job%%:*}" || rc=$?
  echo "== $t"
  cat "$logs/$(basename "$t").log"
  [ $rc = 0 ] || { echo "== $t failed (exit $rc)"; status=1; }
done
exit $status
