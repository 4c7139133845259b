#!/usr/bin/env bash
# The fixed cost of a run: the time of one `pixoran-convert ARGS...` run,
# from rounds of LOOP runs in a shell loop, A and B interleaved, as the
# median over ROUNDS rounds (in ms per run), with the load at the start.
#   bench/startup.sh OLD_BINARY NEW_BINARY [ROUNDS [LOOP]] [-- ARGS...]
# ARGS default to --help. TASKSET, when set (for instance 0,1), runs every
# round on those cores.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # median
OLD=$1 NEW=$2
shift 2
ROUNDS=11 LOOP=50
if [ $# -gt 0 ] && [ "$1" != "--" ]; then ROUNDS=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then LOOP=$1; shift; fi
[ $# -gt 0 ] && [ "$1" = "--" ] && shift
ARGS=("$@")
[ ${#ARGS[@]} -eq 0 ] && ARGS=(--help)
ON=()
[ -n "${TASKSET:-}" ] && ON=(taskset -c "$TASKSET")
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
round() {  # binary: ms per run over LOOP runs
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < LOOP; i++)); do "${ON[@]}" "$1" "${ARGS[@]}" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n="$LOOP" 'BEGIN {printf "%.3f\n", t / n / 1e6}'
}
a=() b=()
for ((r = 0; r < ROUNDS; r++)); do
  a+=("$(round "$OLD")")
  b+=("$(round "$NEW")")
done
printf 'old %s ms/run\nnew %s ms/run\n' "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${b[@]}" | median)"
