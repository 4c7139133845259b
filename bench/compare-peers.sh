#!/usr/bin/env bash
# Times pixoran-convert against ImageMagick, GraphicsMagick and netpbm on
# the same jobs, side by side in one run.
#   bench/compare-peers.sh [BUILD_DIR] [RUNS]
# Makes a deterministic 4000 x 3000 corpus in $BENCH_DIR (default
# /tmp/pixoran-bench), prints per job the median wall time of RUNS runs of
# each tool, the ratio to the fastest peer, the peak memory, and for the
# 256-colour jobs the PSNR of the result against the 24-bit original.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-5}"
PX="$PWD/$BUILD/pixoran-convert"
D="${BENCH_DIR:-/tmp/pixoran-bench}"
mkdir -p "$D"
[ -x "$PX" ] || { echo "no $PX: build first" >&2; exit 1; }

corpus() {
  [ -f "$D/photo.ppm" ] || convert -seed 1 -size 4000x3000 plasma:fractal -depth 8 "$D/photo.ppm"
  [ -f "$D/photo.jpg" ] || cjpeg -quality 90 "$D/photo.ppm" > "$D/photo.jpg"
  [ -f "$D/p256.gif" ] || convert "$D/photo.ppm" -colors 256 "$D/p256.gif"
  [ -f "$D/p256.ppm" ] || convert "$D/p256.gif" "$D/p256.ppm"
  [ -f "$D/bw.pbm" ] || convert "$D/photo.ppm" -monochrome "$D/bw.pbm"
  [ -f "$D/photo-lzw.tif" ] || convert "$D/photo.ppm" -compress lzw "$D/photo-lzw.tif"
  for ext in bmp tga pcx ras tif; do
    [ -f "$D/p256.$ext" ] || convert "$D/p256.gif" -type Palette "$D/p256.$ext"
  done
  [ -f "$D/fixed256.gif" ] || convert -size 16x16 xc: -channel R -fx '(i%8)/7' -channel G -fx '((i/8)%2*4+j%4)/7' \
      -channel B -fx '(j/4)/3' +channel "$D/fixed256.gif"
}

# Runs a command RUNS times (once when a run takes over 20 s); prints
# "median_seconds peak_kb".
measure() {
  local times=() peak=0 out stats="$D/time.txt"
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -o "$stats" -f '%e %M' bash -c "$1" >/dev/null 2>&1 || true
    out=$(tail -1 "$stats")
    times+=("${out% *}")
    local kb="${out#* }"
    [ "$kb" -gt "$peak" ] && peak=$kb
    # A job that takes minutes (pnmquant on 12 Mpixel) is timed once.
    awk -v t="${out% *}" 'BEGIN { exit !(t > 20) }' && break
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$median $peak"
}

psnr() { compare -metric PSNR "$D/photo.ppm" "$1" null: 2>&1 | awk '{print $1}' || true; }

row() {  # job tool command [psnr-output]
  local r
  r=$(measure "$3")
  printf '%-34s %-10s %8s s %9s KB' "$1" "$2" "${r% *}" "${r#* }"
  if [ -n "${4:-}" ] && [ -f "$4" ]; then printf '  %6s dB' "$(psnr "$4")"; fi
  printf '\n'
  echo "$1|$2|${r% *}" >> "$D/results.txt"
}

corpus
: > "$D/results.txt"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -m); runs: $RUNS"
printf '%-34s %-10s %10s %12s\n' job tool median peak

row "GIF to BMP" pixoran "$PX $D/p256.gif $D/o.bmp"
row "GIF to BMP" magick "convert $D/p256.gif $D/o.bmp"
row "GIF to BMP" gm "gm convert $D/p256.gif $D/o.bmp"
row "GIF to BMP" netpbm "giftopnm $D/p256.gif | ppmtobmp > $D/o.bmp"

row "JPEG to GIF, 256 colours" pixoran "$PX $D/photo.jpg $D/o1.gif" "$D/o1.gif"
row "JPEG to GIF, 256 colours" magick "convert $D/photo.jpg -colors 256 $D/o2.gif" "$D/o2.gif"
row "JPEG to GIF, 256 colours" gm "gm convert $D/photo.jpg -colors 256 $D/o3.gif" "$D/o3.gif"
row "JPEG to GIF, 256 colours" netpbm "djpeg $D/photo.jpg | pnmquant 256 | ppmtogif > $D/o4.gif" "$D/o4.gif"

row "PPM to GIF, no dither" pixoran "$PX --quantize notbad $D/photo.ppm $D/o5.gif" "$D/o5.gif"
row "PPM to GIF, no dither" magick "convert $D/photo.ppm +dither -colors 256 $D/o6.gif" "$D/o6.gif"
row "PPM to GIF, no dither" netpbm "pnmquant 256 $D/photo.ppm | ppmtogif > $D/o7.gif" "$D/o7.gif"
row "PPM to GIF, dithered" pixoran "$PX --quantize best $D/photo.ppm $D/o8.gif" "$D/o8.gif"
row "PPM to GIF, dithered" magick "convert $D/photo.ppm -dither FloydSteinberg -colors 256 $D/o9.gif" "$D/o9.gif"
row "PPM to GIF, dithered" netpbm "pnmquant -fs 256 $D/photo.ppm | ppmtogif > $D/o10.gif" "$D/o10.gif"

row "JPEG to 8-bit BMP, fixed palette" pixoran "$PX --fs-dither -f bmp $D/photo.jpg $D/o11.bmp" "$D/o11.bmp"
row "JPEG to 8-bit BMP, fixed palette" magick "convert $D/photo.jpg -dither FloydSteinberg -remap $D/fixed256.gif -type Palette BMP3:$D/o12.bmp" "$D/o12.bmp"
row "pixoran -b (batch)" pixoran "$PWD/$BUILD/pixoran -b $D/photo.jpg $D/o13.bmp" "$D/o13.bmp"

row "TIFF LZW to GIF" pixoran "$PX $D/photo-lzw.tif $D/o14.gif" "$D/o14.gif"
row "TIFF LZW to GIF" magick "convert $D/photo-lzw.tif -colors 256 $D/o15.gif" "$D/o15.gif"
row "PPM to TIFF LZW" pixoran "$PX --tiff-compression lzw $D/p256.ppm $D/o16.tif"
row "PPM to TIFF LZW" magick "convert $D/p256.ppm -compress lzw $D/o17.tif"
row "PPM to TIFF LZW" netpbm "pnmtotiff -lzw $D/p256.ppm > $D/o18.tif"
row "PBM to TIFF G4" pixoran "$PX --tiff-compression g4 $D/bw.pbm $D/o19.tif"
row "PBM to TIFF G4" magick "convert $D/bw.pbm -compress group4 $D/o20.tif"
row "PBM to TIFF G4" netpbm "pnmtotiff -g4 $D/bw.pbm > $D/o21.tif"

for ext in bmp tga pcx ras tif; do
  row "read $ext (256 colours) to PPM" pixoran "$PX $D/p256.$ext $D/r.ppm"
  row "read $ext (256 colours) to PPM" magick "convert $D/p256.$ext $D/r.ppm"
  row "write $ext from PPM (256 colours)" pixoran "$PX $D/p256.ppm $D/w.$ext"
  row "write $ext from PPM (256 colours)" magick "convert $D/p256.ppm $D/w.$ext"
done

echo
echo "ratio of pixoran to the fastest peer per job:"
awk -F'|' '{ if ($2 == "pixoran") ours[$1] = $3; else if (!($1 in best) || $3 < best[$1]) best[$1] = $3 }
  END { for (j in ours) if (j in best && best[j] > 0) printf "  %-34s %.2f\n", j, ours[j] / best[j] }' "$D/results.txt" | sort
