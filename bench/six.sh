#!/usr/bin/env bash
# Whole-process load and save of 4000 x 3000 pictures in Targa, PBM/PGM/PPM,
# PCX, Sun raster, X11 bitmap and Utah RLE: pixoran-convert beside
# ImageMagick on the same files, median wall time of RUNS runs each.
#   bench/six.sh [BUILD_DIR] [RUNS]
# Load: pixoran-convert --info (reads, reduces to 8 bits, compacts the
# map) against "convert FILE null:" (reads only) and, for the 24-bit
# inputs, "convert FILE -colors 256 null:" (reads and reduces as we do).
# Save: both read the same 256-colour GIF and write the format.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-5}"
PX="$PWD/$BUILD/pixoran-convert"
D="${BENCH_DIR:-/tmp/pixoran-bench-six}"
mkdir -p "$D"
[ -x "$PX" ] || { echo "no $PX: build first" >&2; exit 1; }

corpus() {
  [ -f "$D/photo.ppm" ] || convert -seed 1 -size 4000x3000 plasma:fractal -depth 8 "$D/photo.ppm"
  [ -f "$D/p256.gif" ] || convert "$D/photo.ppm" -colors 256 "$D/p256.gif"
  [ -f "$D/p256.ppm" ] || convert "$D/p256.gif" "$D/p256.ppm"
  [ -f "$D/p255.ppm" ] || convert "$D/photo.ppm" -colors 255 "$D/p255.ppm"
  [ -f "$D/raw.tga" ] || convert "$D/p256.ppm" -compress None "$D/raw.tga"
  [ -f "$D/rle.tga" ] || convert "$D/p256.ppm" -compress RLE "$D/rle.tga"
  [ -f "$D/ascii.ppm" ] || convert "$D/p256.ppm" -compress none "$D/ascii.ppm"
  [ -f "$D/grey.pgm" ] || convert "$D/p256.ppm" -colorspace Gray "$D/grey.pgm"
  [ -f "$D/bw.pbm" ] || convert "$D/p256.ppm" -monochrome "$D/bw.pbm"
  [ -f "$D/p256.pcx" ] || convert "$D/p256.gif" -type Palette "$D/p256.pcx"
  [ -f "$D/p256.ras" ] || convert "$D/p256.gif" -type Palette "$D/p256.ras"
  [ -f "$D/rgb.ras" ] || convert "$D/p256.ppm" "$D/rgb.ras"
  [ -f "$D/bw.xbm" ] || convert "$D/bw.pbm" "$D/bw.xbm"
  [ -f "$D/p256.rle" ] || pnmtorle "$D/p256.ppm" > "$D/p256.rle"
}

# Median wall time of RUNS runs of a shell command, in seconds.
measure() {
  local times=()
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -f '%e' -o "$D/.time" bash -c "$1" >/dev/null 2>&1 || true
    times+=("$(tail -1 "$D/.time")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

row() {  # job ours magick [magick-reducing]
  local a b c=""
  a=$(measure "$2")
  b=$(measure "$3")
  [ -n "${4:-}" ] && c=$(measure "$4")
  printf '%-30s %8s s %8s s %10s\n' "$1" "$a" "$b" "${c:+$c s}"
}

corpus
echo "machine: $(nproc) cores, $(uname -m); runs: $RUNS; pictures 4000 x 3000"
printf '%-30s %10s %10s %10s\n' job pixoran magick "magick -colors 256"
for f in raw.tga rle.tga p256.ppm p255.ppm ascii.ppm rgb.ras p256.rle; do
  row "load $f" "$PX --info $D/$f" "convert $D/$f null:" "convert $D/$f -colors 256 null:"
done
for f in grey.pgm bw.pbm p256.pcx p256.ras bw.xbm; do
  row "load $f" "$PX --info $D/$f" "convert $D/$f null:"
done
row "save tga" "$PX $D/p256.gif $D/o.tga" "convert $D/p256.gif -compress None $D/o2.tga"
row "save tga (rle)" "$PX -f tga-rle $D/p256.gif $D/orle.tga" "convert $D/p256.gif -compress RLE $D/orle2.tga"
row "save ppm" "$PX $D/p256.gif $D/o.ppm" "convert $D/p256.gif $D/o2.ppm"
row "save ppm (ascii)" "$PX -f pnm-ascii $D/p256.gif $D/oa.ppm" "convert $D/p256.gif -compress none $D/oa2.ppm"
row "save pgm" "$PX -c grey -f pnm $D/p256.gif $D/o.pgm" "convert $D/p256.gif -colorspace Gray $D/o2.pgm"
row "save pbm (from bw)" "$PX -c bw $D/bw.pbm $D/o.pbm" "convert $D/bw.pbm $D/o2.pbm"
row "save pcx" "$PX $D/p256.gif $D/o.pcx" "convert $D/p256.gif $D/o2.pcx"
row "save ras" "$PX $D/p256.gif $D/o.ras" "convert $D/p256.gif $D/o2.ras"
row "save xbm (from bw)" "$PX $D/bw.pbm $D/o.xbm" "convert $D/bw.pbm $D/o2.xbm"
