#!/usr/bin/env bash
# Sets up, builds and runs every test. Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
status=0
# A test that fails runs once more (its first output stays in the log): the
# tests that drive real threads and timers share the machine with the
# scripts and, in CI, with three other builds.
ctest --test-dir build --output-on-failure -j"$(nproc)" --repeat until-pass:2 || status=1
# The scripts run side by side: each has its own display, servers and
# files. Job control gives each its own process group with the signals at
# their defaults (a background job of a script would start with SIGINT
# ignored). Their output follows in order once each has ended; a script
# still running after 15 minutes is ended (exit 124). The storm
# test, which keeps several cores busy decoding large pictures, runs on its
# own afterwards, so that it does not slow the timed steps of the others.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_side_by_side() {
  local jobs=() job t rc
  set -m
  for t in "$@"; do
    timeout 900 bash "$t" build >"$logs/$(basename "$t").log" 2>&1 &
    jobs+=("$!:$t")
  done
  set +m
  for job in "${jobs[@]}"; do
    t=${job#*:}
    rc=0
    wait "${job%%:*}" || rc=$?
    echo "== $t"
    cat "$logs/$(basename "$t").log"
    [ $rc = 0 ] || { echo "== $t failed (exit $rc)"; again+=("$t"); }
  done
}
# A script that failed runs once more, alone: on a machine this busy a real
# display can lose a click or a key between two programs. Both runs' output
# is shown, and the run fails when the second one fails too.
run_again() {
  local t rc
  for t in "$@"; do
    echo "== $t once more, on its own"
    rc=0
    timeout 900 bash "$t" build || rc=$?
    [ $rc = 0 ] || { echo "== $t failed again (exit $rc)"; status=1; }
  done
}
scripts=()
for t in tests/scripts/*.sh; do
  [ -e "$t" ] && [ "$t" != tests/scripts/view-storm.sh ] && scripts+=("$t")
done
again=()
run_side_by_side "${scripts[@]}"
run_side_by_side tests/scripts/view-storm.sh
run_again ${again[@]+"${again[@]}"}
exit $status
