#!/usr/bin/env bash
# 24-to-8-bit reduction side by side with libtiff's tiffmedian on the same
# 4000 x 3000 photo-like TIFF, in one run:
#   - whole processes, TIFF in and TIFF out: tiffmedian without and with
#     Floyd-Steinberg, pixoran-convert through its TIFF reader (ppmquant, and
#     the quick 3-3-2 dither);
#   - the conversions alone in process (bench_quantize on the same picture),
#     including MedianCutDither, which the TIFF reader does not choose.
# Prints the median wall time of RUNS runs and the PSNR against the original.
#   bench/quantize-vs-tiffmedian.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-5}"
PX="$PWD/$BUILD/pixoran-convert"
BQ="$PWD/$BUILD/bench/bench_quantize"
D="${BENCH_DIR:-/tmp/pixoran-bench}"
mkdir -p "$D"
for tool in "$PX" "$BQ"; do [ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }; done
command -v tiffmedian >/dev/null || { echo "tiffmedian not installed" >&2; exit 1; }

[ -f "$D/photo.ppm" ] || convert -seed 1 -size 4000x3000 plasma:fractal -depth 8 "$D/photo.ppm"
[ -f "$D/photo.tif" ] || convert "$D/photo.ppm" -compress none "$D/photo.tif"

median_time() {  # command
    local times=()
    for _ in $(seq "$RUNS"); do
        /usr/bin/time -f '%e' -o "$D/time.txt" bash -c "$1" >/dev/null 2>&1
        times+=("$(tail -1 "$D/time.txt")")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

psnr() { compare -metric PSNR "$D/photo.tif" "$1" null: 2>&1 | awk '{print $1}' || true; }

row() {  # label command output
    printf '%-40s %6s s  %7s dB\n' "$1" "$(median_time "$2")" "$(psnr "$3")"
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); runs: $RUNS"
echo "== whole process, TIFF to TIFF"
row "tiffmedian" "tiffmedian $D/photo.tif $D/tm.tif" "$D/tm.tif"
row "tiffmedian -f (Floyd-Steinberg)" "tiffmedian -f $D/photo.tif $D/tmf.tif" "$D/tmf.tif"
row "pixoran-convert (ppmquant)" "$PX --quantize notbad $D/photo.tif $D/px-notbad.tif" "$D/px-notbad.tif"
row "pixoran-convert --quantize quick" "$PX --quantize quick $D/photo.tif $D/px-quick.tif" "$D/px-quick.tif"
echo "== conversions alone, in process"
PIXORAN_BENCH_PPM="$D/photo.ppm" "$BQ" --benchmark_min_time=1 2>/dev/null | grep '^BM_'
