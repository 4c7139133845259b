#!/usr/bin/env bash
# 24-to-8-bit reduction side by side with libtiff's tiffmedian, in one run:
# 24-bit TIFF to 8-bit TIFF LZW by tiffmedian and by pixoran-convert's
# methods (hq, also on one thread, hq-dither, the TIFF reader's notbad), and
# optionally by an earlier pixoran-convert ($PIXORAN_BEFORE) for a
# before/after figure. The runs are interleaved (A B C A B C ...); each row
# gives the median wall and CPU time, the peak memory and the PSNR against
# the original, with the load average when the job started.
#   bench/quantize-vs-tiffmedian.sh [--sizes 1,12,150] [--cpus 0,1] [BUILD_DIR] [RUNS]
# --cpus runs every tool under taskset on those processors. The pictures
# (a plasma:fractal of the given Mpixels, seed 1) are made in $BENCH_DIR
# (default /tmp/pixoran-bench) as bench/compare-peers.sh makes them.
set -euo pipefail
SIZES=12 CPUS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) SIZES="$2"; shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    *) break ;;
  esac
done
BUILD="${1:-build}"
RUNS="${2:-5}"
case "$BUILD" in
  /*) ;;
  *) BUILD="$(cd "$(dirname "$0")/.." && pwd)/$BUILD" ;;
esac
PX="$BUILD/pixoran-convert"
ROOT="${BENCH_DIR:-/tmp/pixoran-bench}"
U=/usr/bin
[ -x "$PX" ] || { echo "no $PX: build first" >&2; exit 1; }
[ -x $U/tiffmedian ] || { echo "tiffmedian not installed" >&2; exit 1; }
PIN=""
[ -n "$CPUS" ] && PIN="$U/taskset -c $CPUS"

# ImageMagick's limits raised for the large pictures, the median and the
# interleaved timing (bench/common.sh).
. "$(dirname "$0")/common.sh"
raise_magick_limits "$ROOT"

psnr() { $U/compare -metric PSNR "$D/photo.ppm" "$1" null: 2>&1 | awk '{print $1}' || true; }

echo "machine: $(nproc) cores${CPUS:+, pinned to $CPUS}; runs: $RUNS, interleaved"
printf '%-4s %-22s %8s %8s %11s %9s  %s\n' MP tool wall cpu peak psnr load
for MP in ${SIZES//,/ }; do
  W=$(awk -v mp="$MP" 'BEGIN {printf "%d", sqrt(mp * 1e6 * 4 / 3)}')
  H=$((W * 3 / 4))
  D="$ROOT/$MP"
  mkdir -p "$D"
  [ -f "$D/photo.ppm" ] || $U/convert -seed 1 -size "${W}x${H}" plasma:fractal -depth 8 "$D/photo.ppm"
  [ -f "$D/photo.tif" ] || $U/convert "$D/photo.ppm" -compress none "$D/photo.tif"

  NAMES=() CMDS=() OUTS=()
  add() { NAMES+=("$1"); CMDS+=("$2"); OUTS+=("$3"); }
  add tiffmedian "$PIN $U/tiffmedian -c lzw $D/photo.tif $D/q-tm.tif" "$D/q-tm.tif"
  add "pixoran hq" "$PIN $PX -q --no-sync --quantize hq --tiff-compression lzw $D/photo.tif $D/q-hq.tif" "$D/q-hq.tif"
  add "pixoran hq, 1 thread" \
    "PIXORAN_THREADS=1 $PIN $PX -q --no-sync --quantize hq --tiff-compression lzw $D/photo.tif $D/q-hq1.tif" "$D/q-hq1.tif"
  if [ -n "${PIXORAN_BEFORE:-}" ]; then
    add "before hq" "$PIN $PIXORAN_BEFORE -q --no-sync --quantize hq --tiff-compression lzw $D/photo.tif $D/q-bhq.tif" \
      "$D/q-bhq.tif"
  fi
  add "pixoran hq-dither" "$PIN $PX -q --no-sync --quantize hq-dither --tiff-compression lzw $D/photo.tif $D/q-hqd.tif" \
    "$D/q-hqd.tif"
  add "pixoran notbad" "$PIN $PX -q --no-sync --quantize notbad --tiff-compression lzw $D/photo.tif $D/q-nb.tif" \
    "$D/q-nb.tif"
  add "tiffmedian -f" "$PIN $U/tiffmedian -f -c lzw $D/photo.tif $D/q-tmf.tif" "$D/q-tmf.tif"

  load=$(cut -d' ' -f1 /proc/loadavg)
  n=${#NAMES[@]}
  declare -a wall cpu peak
  time_interleaved "$RUNS"
  for ((i = 0; i < n; i++)); do
    w=$(tr ' ' '\n' <<<"${wall[i]}" | grep . | median)
    c=$(tr ' ' '\n' <<<"${cpu[i]}" | grep . | median)
    printf '%-4s %-22s %6s s %6s s %8s KB %6s dB  %s\n' "$MP" "${NAMES[i]}" "$w" "$c" "${peak[i]}" \
      "$(psnr "${OUTS[i]}")" "$load"
  done
done
