#!/usr/bin/env bash
# Whole-process load and save of 4000 x 3000 JPEG, BMP and TIFF files:
# pixoran-convert beside djpeg/cjpeg and ImageMagick, mean wall time of
# RUNS runs each (hyperfine).
#   bench/jbt.sh [BUILD_DIR] [RUNS]
# Load: pixoran-convert --info (reads, reduces to 8 bits, compacts the map)
# against djpeg (decode only, and decode with its own 256-colour
# reduction) and "convert FILE null:" (reads only; with -colors 256 it
# also reduces). Save: both sides read the same 256-colour picture and
# write the format; cjpeg gets the same options as our defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-5}"
PX="$PWD/$BUILD/pixoran-convert"
D="${BENCH_DIR:-/tmp/pixoran-bench-jbt}"
mkdir -p "$D"
[ -x "$PX" ] || { echo "no $PX: build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine needed" >&2; exit 1; }

cd "$D"
[ -f photo.ppm ] || convert -seed 1 -size 4000x3000 plasma:fractal -depth 8 photo.ppm
[ -f photo.jpg ] || cjpeg -quality 90 photo.ppm > photo.jpg
[ -f grey.jpg ] || cjpeg -quality 90 -grayscale photo.ppm > grey.jpg
[ -f p256.ppm ] || convert photo.ppm -colors 256 p256.ppm
[ -f p256.bmp ] || convert p256.ppm -type Palette -compress None BMP3:p256.bmp
[ -f rle8.bmp ] || convert p256.ppm -type Palette BMP3:rle8.bmp
[ -f photo.bmp ] || convert photo.ppm -type TrueColor BMP3:photo.bmp
[ -f p256.tif ] || convert p256.ppm -type Palette -compress None p256.tif
[ -f p256-lzw.tif ] || convert p256.ppm -type Palette -compress LZW p256-lzw.tif
[ -f photo-lzw.tif ] || convert photo.ppm -compress LZW photo-lzw.tif

mean() {  # prints the mean time of a command in ms
  hyperfine -N -w 1 -r "$RUNS" --export-json /tmp/jbt-bench.$$.json "$1" >/dev/null 2>&1 || { echo "fail"; return; }
  python3 -c "import json;print('%.0f' % (json.load(open('/tmp/jbt-bench.$$.json'))['results'][0]['mean']*1000))"
}

row() {  # job, ours, peers...
  local job="$1" ours="$2"
  shift 2
  local line
  line=$(printf '%-34s %7s ms' "$job" "$(mean "$ours")")
  for peer in "$@"; do line+=$(printf ' | %7s ms  %s' "$(mean "$peer")" "${peer%% *}"); done
  echo "$line"
}

echo "== load (4000 x 3000)"
row "JPEG colour, best (2-pass)" "$PX --info photo.jpg" "djpeg -colors 256 photo.jpg" "djpeg photo.jpg" "convert photo.jpg null:"
row "JPEG colour, quick (1-pass)" "$PX --quantize quick --info photo.jpg" "djpeg -colors 256 -onepass photo.jpg"
row "JPEG colour, not bad (ppmquant)" "$PX --quantize notbad --info photo.jpg" "djpeg photo.jpg"
row "JPEG grey" "$PX --info grey.jpg" "djpeg grey.jpg" "convert grey.jpg null:"
row "BMP 8-bit" "$PX --info p256.bmp" "convert p256.bmp null:"
row "BMP RLE8" "$PX --info rle8.bmp" "convert rle8.bmp null:"
row "BMP 24-bit (+ reduction)" "$PX --info photo.bmp" "convert photo.bmp null:" "convert photo.bmp -colors 256 null:"
row "TIFF palette" "$PX --info p256.tif" "convert p256.tif null:"
row "TIFF palette LZW" "$PX --info p256-lzw.tif" "convert p256-lzw.tif null:"
row "TIFF RGB LZW (+ reduction)" "$PX --info photo-lzw.tif" "convert photo-lzw.tif null:" "convert photo-lzw.tif -colors 256 null:"

echo "== save from a 256-colour picture (4000 x 3000)"
row "JPEG q75, smooth 15, optimise" "$PX --smooth 15 p256.bmp out.jpg" "cjpeg -smooth 15 -optimize -outfile out-c.jpg p256.ppm" "convert p256.bmp out-m.jpg"
row "JPEG q75 plain" "$PX --no-optimize p256.bmp out.jpg" "cjpeg -outfile out-c.jpg p256.ppm"
row "BMP Windows" "$PX p256.bmp out.bmp" "convert p256.bmp -compress None BMP3:out-m.bmp"
row "BMP OS/2" "$PX -f os2bmp p256.bmp out2.bmp" "convert p256.bmp BMP2:out-m2.bmp"
row "TIFF none" "$PX p256.bmp out.tif" "convert p256.bmp -compress None out-m.tif"
row "TIFF LZW" "$PX --tiff-compression lzw p256.bmp out-lzw.tif" "convert p256.bmp -compress LZW out-m-lzw.tif"
row "TIFF PackBits" "$PX --tiff-compression packbits p256.bmp out-pb.tif" "convert p256.bmp -compress RLE out-m-pb.tif"
rm -f /tmp/jbt-bench.$$.json
