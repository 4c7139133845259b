#!/usr/bin/env bash
# Times one converter job with two pixoran-convert binaries, runs
# interleaved (A B A B ...), and prints each binary's median wall time,
# CPU time, peak memory and page faults, with the load average at the start
# (wall time in milliseconds, from the shell's clock).
#   bench/ab.sh OLD_BINARY NEW_BINARY RUNS INPUT OUTPUT [OPTIONS...]
# PEER, when set, is a shell command run in the same rounds as a third row
# (for instance PEER="djpeg -map system.ppm -bmp photo.jpg > peer.bmp");
# TASKSET, when set (for instance 0,1), runs every command on those cores.
set -euo pipefail
. "$(dirname "$0")/common.sh"  # median
OLD=$1 NEW=$2 RUNS=$3 IN=$4 OUT=$5
shift 5
T=$(mktemp)
trap 'rm -f "$T" "$T".*' EXIT
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
PEER=${PEER:-}
ON=()
[ -n "${TASKSET:-}" ] && ON=(taskset -c "$TASKSET")
WHO="old new"
FORMAT='%e %U %S %M %R'
[ -n "$PEER" ] && WHO="old new peer"
for ((r = 0; r < RUNS; r++)); do
  for who in $WHO; do
    start=$EPOCHREALTIME
    case $who in
      old) "${ON[@]}" /usr/bin/time -o "$T" -f "$FORMAT" "$OLD" -q --no-sync "$@" "$IN" "$OUT" >/dev/null ;;
      new) "${ON[@]}" /usr/bin/time -o "$T" -f "$FORMAT" "$NEW" -q --no-sync "$@" "$IN" "$OUT" >/dev/null ;;
      peer) "${ON[@]}" /usr/bin/time -o "$T" -f "$FORMAT" sh -c "$PEER" >/dev/null ;;
    esac
    # Wall time from the shell's clock in microseconds (time gives hundredths).
    awk -v w=$who -v t0="$start" -v t1="$EPOCHREALTIME" '{printf "%s %.3f %.2f %s %s\n", w, t1 - t0, $2 + $3, $4, $5}' "$T" >> "$T.all"
  done
done
for who in $WHO; do
  printf '%-4s wall %6s s  cpu %6s s  peak %8s KB  faults %7s\n' $who \
    "$(awk -v w=$who '$1 == w {print $2}' "$T.all" | median)" "$(awk -v w=$who '$1 == w {print $3}' "$T.all" | median)" \
    "$(awk -v w=$who '$1 == w {print $4}' "$T.all" | median)" "$(awk -v w=$who '$1 == w {print $5}' "$T.all" | median)"
done
