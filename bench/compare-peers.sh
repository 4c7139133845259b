#!/usr/bin/env bash
# Times pixoran-convert against ImageMagick, GraphicsMagick, netpbm and the
# single-purpose tools (djpeg, tiffmedian, tiffcp, ppm2tiff) on the same
# jobs, side by side in one run.
#   bench/compare-peers.sh [--sizes 1,12,48,150] [BUILD_DIR] [RUNS]
# Makes a deterministic corpus per size (Mpixels, default 12) in
# $BENCH_DIR (default /tmp/pixoran-bench). The runs of one job are
# interleaved (A B C A B C ...), so that load from other work on the
# machine falls on every tool alike. Per job and tool: the median wall
# time, the median CPU time (user + system), the peak memory, for the jobs
# that reduce colours the PSNR of the result against the 24-bit original,
# and the load average when the job started; then the ratio of pixoran to
# the fastest peer per job. Peers are called from /usr/bin.
set -euo pipefail
SIZES=12
if [ "${1:-}" = "--sizes" ]; then SIZES="$2"; shift 2; fi
BUILD="${1:-build}"
RUNS="${2:-5}"
case "$BUILD" in
  /*) ;;
  *) BUILD="$(cd "$(dirname "$0")/.." && pwd)/$BUILD" ;;
esac
PX="$BUILD/pixoran-convert"
ROOT="${BENCH_DIR:-/tmp/pixoran-bench}"
[ -x "$PX" ] || { echo "no $PX: build first" >&2; exit 1; }
U=/usr/bin

# ImageMagick's limits raised for the large pictures, the median and the
# interleaved timing (bench/common.sh).
. "$(dirname "$0")/common.sh"
raise_magick_limits "$ROOT"

corpus() {  # dir width height
  local d=$1 w=$2 h=$3
  mkdir -p "$d"
  [ -f "$d/photo.ppm" ] || $U/convert -seed 1 -size "${w}x${h}" plasma:fractal -depth 8 "$d/photo.ppm"
  [ -f "$d/photo.jpg" ] || $U/cjpeg -quality 90 "$d/photo.ppm" > "$d/photo.jpg"
  [ -f "$d/photo.tif" ] || $U/convert "$d/photo.ppm" -compress none "$d/photo.tif"
  [ -f "$d/photo-lzw.tif" ] || $U/convert "$d/photo.ppm" -compress lzw "$d/photo-lzw.tif"
  [ -f "$d/p256.gif" ] || "$PX" -q --quantize hq "$d/photo.ppm" "$d/p256.gif"
  [ -f "$d/p256.ppm" ] || $U/convert "$d/p256.gif" "$d/p256.ppm"
  [ -f "$d/p256.bmp" ] || "$PX" -q "$d/p256.gif" "$d/p256.bmp"
  [ -f "$d/p256.tif" ] || "$PX" -q "$d/p256.gif" "$d/p256.tif"
  [ -f "$d/bw.pbm" ] || $U/convert "$d/photo.ppm" -monochrome "$d/bw.pbm"
  # The system colours pixoran dithers to, as a map for djpeg -map.
  [ -f "$d/system.ppm" ] || { "$PX" -q --map-system "$d/p256.gif" "$d/system.bmp" &&
    $U/convert "$d/system.bmp" -unique-colors "$d/system.ppm"; }
}

TOOLS=() CMDS=() OUTS=()
tool() { TOOLS+=("$1"); CMDS+=("$2"); OUTS+=("${3:-}"); }

psnr() { $U/compare -metric PSNR "$D/photo.ppm" "$1" null: 2>&1 | awk '{print $1}' || true; }


# Runs the tools of one job RUNS times each, interleaved, and prints a row
# per tool; a job whose run takes over 20 s is run once.
job() {
  local name=$1 load n=${#TOOLS[@]} i
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  local -a wall cpu peak
  time_interleaved "$RUNS" 20
  for ((i = 0; i < n; i++)); do
    local w c
    w=$(tr ' ' '\n' <<<"${wall[i]}" | grep . | median)
    c=$(tr ' ' '\n' <<<"${cpu[i]}" | grep . | median)
    printf '%-6s %-34s %-12s %7s s %7s s %9s KB' "$MP" "$name" "${TOOLS[i]}" "$w" "$c" "${peak[i]}"
    if [ -n "${OUTS[i]}" ] && [ -f "${OUTS[i]}" ]; then printf ' %8s dB' "$(psnr "${OUTS[i]}")"; else printf '%12s' ""; fi
    printf '  load %s\n' "$load"
    echo "$MP|$name|${TOOLS[i]}|$w" >> "$ROOT/results.txt"
  done
  TOOLS=() CMDS=() OUTS=()
}

jobs_for_size() {
  tool pixoran "$PX --no-sync $D/photo.jpg $D/o1.gif" "$D/o1.gif"
  tool "djpeg" "$U/djpeg -colors 256 -gif $D/photo.jpg > $D/o2.gif" "$D/o2.gif"
  tool magick "$U/convert $D/photo.jpg -colors 256 $D/o3.gif" "$D/o3.gif"
  job "JPEG to GIF, 256 colours"

  tool pixoran "$PX --no-sync --quantize hq $D/photo.jpg $D/o4.gif" "$D/o4.gif"
  tool "djpeg" "$U/djpeg -colors 256 -gif $D/photo.jpg > $D/o5.gif" "$D/o5.gif"
  tool magick "$U/convert $D/photo.jpg +dither -colors 256 $D/o6.gif" "$D/o6.gif"
  job "JPEG to GIF, hq"

  tool pixoran "$PX --no-sync --fs-dither -f bmp $D/photo.jpg $D/o7.bmp" "$D/o7.bmp"
  tool "djpeg -map" "$U/djpeg -map $D/system.ppm -bmp $D/photo.jpg > $D/o8.bmp" "$D/o8.bmp"
  tool magick "$U/convert $D/photo.jpg -dither FloydSteinberg -remap $D/system.ppm -type Palette -compress None BMP3:$D/o9.bmp" "$D/o9.bmp"
  job "JPEG to 8-bit BMP, system colours"

  tool pixoran "$PX --no-sync --quantize hq --tiff-compression lzw $D/photo.tif $D/o10.tif" "$D/o10.tif"
  tool tiffmedian "$U/tiffmedian -c lzw $D/photo.tif $D/o11.tif" "$D/o11.tif"
  job "24-bit TIFF to 8-bit TIFF LZW"

  tool pixoran "$PX --no-sync --quantize hq $D/photo.ppm $D/o12.gif" "$D/o12.gif"
  # pnmquant takes minutes from 12 Mpixels on and is left out beyond.
  [ "$MP" -le 12 ] && tool pnmquant "$U/pnmquant 256 $D/photo.ppm 2>/dev/null | $U/ppmtogif > $D/o13.gif" "$D/o13.gif"
  tool magick "$U/convert $D/photo.ppm +dither -colors 256 $D/o14.gif" "$D/o14.gif"
  job "PPM to GIF, no dither"

  tool pixoran "$PX --no-sync $D/p256.gif $D/o15.bmp"
  tool netpbm "$U/giftopnm $D/p256.gif | $U/ppmtobmp > $D/o16.bmp"
  tool gm "$U/gm convert $D/p256.gif -compress None $D/o17.bmp"
  tool magick "$U/convert $D/p256.gif -compress None BMP3:$D/o18.bmp"
  job "GIF to BMP"

  tool pixoran "$PX --no-sync --rotate-cw $D/p256.bmp $D/o19.bmp"
  tool gm "$U/gm convert $D/p256.bmp -rotate 90 -compress None $D/o20.bmp"
  tool magick "$U/convert $D/p256.bmp -rotate 90 -compress None BMP3:$D/o21.bmp"
  job "rotate 8-bit BMP"

  tool pixoran "$PX --no-sync --tiff-compression lzw $D/p256.tif $D/o22.tif"
  tool tiffcp "$U/tiffcp -c lzw $D/p256.tif $D/o23.tif"
  job "8-bit TIFF to TIFF LZW"

  tool pixoran "$PX --no-sync --tiff-compression lzw $D/p256.ppm $D/o24.tif"
  tool ppm2tiff "$U/ppm2tiff -c lzw $D/p256.ppm $D/o25.tif"
  tool netpbm "$U/pnmtotiff -lzw $D/p256.ppm > $D/o26.tif"
  tool magick "$U/convert $D/p256.ppm -compress lzw $D/o27.tif"
  job "PPM to TIFF LZW"

  tool pixoran "$PX --no-sync --tiff-compression g4 $D/bw.pbm $D/o28.tif"
  tool netpbm "$U/pnmtotiff -g4 $D/bw.pbm > $D/o29.tif"
  tool magick "$U/convert $D/bw.pbm -compress group4 $D/o30.tif"
  job "PBM to TIFF G4"
}

: > "$ROOT/results.txt"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -m); runs: $RUNS, interleaved"
printf '%-6s %-34s %-12s %9s %9s %12s %11s\n' MP job tool wall cpu peak psnr
for MP in ${SIZES//,/ }; do
  W=$(awk -v mp="$MP" 'BEGIN {printf "%d", sqrt(mp * 1e6 * 4 / 3)}')
  H=$((W * 3 / 4))
  D="$ROOT/$MP"
  corpus "$D" "$W" "$H"
  jobs_for_size
done

echo
echo "ratio of pixoran's wall time to the fastest peer's per job:"
awk -F'|' '{ k = $1 " MP  " $2; if ($3 == "pixoran") ours[k] = $4; else if (!(k in best) || $4 < best[k]) { best[k] = $4; who[k] = $3 } }
  END { for (k in ours) if (k in best && best[k] > 0) printf "  %-44s %5.2f  (%s)\n", k, ours[k] / best[k], who[k] }' "$ROOT/results.txt" | sort -n
