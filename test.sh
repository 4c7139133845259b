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
# ignored). Their output follows in order once each has ended. The storm
# test, which keeps several cores busy decoding large pictures, runs on its
# own afterwards, so that it does not slow the timed steps of the others.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_side_by_side() {
  local jobs=() job t rc
  set -m
  for t in "$@"; do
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
}
scripts=()
for t in tests/scripts/*.sh; do
  [ -e "$t" ] && [ "$t" != tests/scripts/view-storm.sh ] && scripts+=("$t")
done
run_side_by_side "${scripts[@]}"
run_side_by_side tests/scripts/view-storm.sh
exit $status
