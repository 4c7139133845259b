#!/usr/bin/env bash
# Times converting a folder of 200 JPEG photos to GIF: pixoran-convert -o
# (all processors, and -j 1), against ImageMagick's mogrify, GraphicsMagick's
# mogrify, and xargs -P loops of pixoran-convert and of ImageMagick's convert.
#   bench/folder.sh [BUILD_DIR] [RUNS] [FILES]
# The corpus (FILES photos of 800 x 600, deterministic) lives in
# $BENCH_DIR/folder (default /tmp/pixoran-bench/folder). Prints the median
# wall time of RUNS runs of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-3}"
FILES="${3:-200}"
PX="$PWD/$BUILD/pixoran-convert"
D="${BENCH_DIR:-/tmp/pixoran-bench}/folder"
[ -x "$PX" ] || { echo "no $PX: build first" >&2; exit 1; }
J=$(nproc)
mkdir -p "$D/in"
if [ "$(ls "$D/in" | wc -l)" -ne "$FILES" ]; then
  rm -f "$D"/in/*
  convert -seed 7 -size 3200x3000 plasma:fractal -depth 8 "$D/source.ppm"
  for i in $(seq 0 $((FILES - 1))); do
    convert "$D/source.ppm" -crop "800x600+$((i % 4 * 800))+$((i / 4 % 5 * 600))" +repage \
      -modulate 100,100,$((60 + i % 80)) -quality 90 "$D/in/photo$(printf %03d "$i").jpg"
  done
  rm -f "$D/source.ppm"
fi

measure() {  # median seconds of RUNS runs of a command, with a fresh output folder
  local times=()
  for _ in $(seq "$RUNS"); do
    rm -rf "$D/out"
    mkdir -p "$D/out"
    local t0 t1
    t0=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1 || echo "warning: '$1' failed" >&2
    t1=$(date +%s.%N)
    times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]}'
}

cd "$D/in"
printf '%d JPEG files of 800 x 600 to GIF, %d processors, median of %d runs\n\n' "$FILES" "$J" "$RUNS"
printf '| Command | Seconds |\n|---|---|\n'
row() { local label=${1//|/\\|}; printf '| `%s` | %s |\n' "$label" "$(measure "$2")"; }
row "pixoran-convert -f gif -o out *.jpg" "'$PX' -q -f gif -o ../out *.jpg"
row "pixoran-convert -j 1 -f gif -o out *.jpg" "'$PX' -q -j 1 -f gif -o ../out *.jpg"
row "ls | xargs -P$J -I{} pixoran-convert {} out/{}.gif" "ls | xargs -P$J -I{} '$PX' -q {} ../out/{}.gif"
row "mogrify -path out -format gif *.jpg" "mogrify -path ../out -format gif *.jpg"
row "gm mogrify -output-directory out -format gif *.jpg" "gm mogrify -output-directory ../out -format gif *.jpg"
row "ls | xargs -P$J -I{} convert {} out/{}.gif" "ls | xargs -P$J -I{} convert {} ../out/{}.gif"
