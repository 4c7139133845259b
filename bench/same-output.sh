#!/usr/bin/env bash
# Runs two pixoran-convert binaries on the same jobs and compares their
# output files byte for byte (a change meant to be faster must not change a
# single byte) and their messages.
#   bench/same-output.sh OLD_BINARY NEW_BINARY DIR...
# Each DIR holds some of photo.tif photo-lzw.tif grey.tif p256.tif
# p256-cp.tif orient4.tif orient6.tif p256.bmp odd.bmp bw.pbm bw-inv.pbm
# (more black than white) (bench/compare-peers.sh's corpus and a few variants) and of photo.jpg grey.jpg few.jpg (at most 255
# colours) late.jpg (its 256th colour far down) odd.jpg orient3.jpg
# orient6.jpg orient8.jpg; missing inputs are skipped. The dither's start
# errors come from PIXORAN_SEED (1 unless set), the same for both builds.
# Two LZW TIFFs whose bytes differ are compared by their pixels as well
# (libtiff's uncompressed copies and ImageMagick's PPM): "same pixels" when
# they agree.
set -uo pipefail
export PIXORAN_SEED=${PIXORAN_SEED:-1}
OLD=$1 NEW=$2
shift 2
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
status=0
same_lzw_pixels() {  # old.tif new.tif
  for f in "$1" "$2"; do
    tiffinfo "$f" 2>/dev/null | grep -q 'Compression Scheme: LZW' || return 1
    tiffcp -c none "$f" "$f.none.tif" && convert "$f" ppm:"$f.ppm" || return 1
  done
  cmp -s "$1.none.tif" "$2.none.tif" && cmp -s "$1.ppm" "$2.ppm"
}
run() {  # dir input label options...
  local d=$1 in=$2 label=$3
  shift 3
  [ -f "$d/$in" ] || return 0
  local ext=${label##*.}
  "$OLD" -q --no-sync "$@" "$d/$in" "$OUT/old.$ext" 2>"$OUT/old.err"
  local a=$?
  "$NEW" -q --no-sync "$@" "$d/$in" "$OUT/new.$ext" 2>"$OUT/new.err"
  local b=$?
  if [ $a -eq $b ] && ! cmp -s "$OUT/old.$ext" "$OUT/new.$ext" && same_lzw_pixels "$OUT/old.$ext" "$OUT/new.$ext"; then
    echo "same pixels  $d/$in -> $label $*"
  elif [ $a -ne $b ] || ! cmp -s "$OUT/old.$ext" "$OUT/new.$ext"; then
    echo "DIFFERS  $d/$in -> $label $*"
    status=1
  elif ! cmp -s "$OUT/old.err" "$OUT/new.err"; then
    echo "same file, other messages  $d/$in -> $label $*"
  else
    echo "same     $d/$in -> $label $*"
  fi
}
for d in "$@"; do
  for in in photo.tif photo-lzw.tif grey.tif p256.tif p256-cp.tif orient4.tif orient6.tif; do
    run "$d" "$in" x.tif --tiff-compression lzw
    run "$d" "$in" x.tif --tiff-compression none
    run "$d" "$in" x.tif --tiff-compression packbits
    run "$d" "$in" x.tif --tiff-compression g3
    run "$d" "$in" x.tif --tiff-compression g4
    run "$d" "$in" x.tif -c grey --tiff-compression packbits
    run "$d" "$in" x.tif -c bw --tiff-compression lzw
    run "$d" "$in" x.bmp
  done
  for in in bw.pbm bw-inv.pbm; do
    for c in g4 g3 lzw none; do run "$d" "$in" x.tif --tiff-compression $c; done
    run "$d" "$in" x.tif --rotate-cw --tiff-compression g4
    run "$d" "$in" x.bmp
    run "$d" "$in" x.gif
  done
  run "$d" photo.tif x.tif --quantize hq --tiff-compression lzw
  run "$d" photo-lzw.tif x.tif --quantize hq-dither --tiff-compression lzw
  run "$d" p256.bmp x.bmp --rotate-cw
  run "$d" p256.bmp x.bmp --rotate-ccw
  run "$d" odd.bmp x.bmp --rotate-cw
  run "$d" odd.bmp x.bmp --rotate-ccw --flip-horizontal
  run "$d" p256.tif x.tif --rotate-ccw --tiff-compression lzw
  for in in photo.jpg grey.jpg few.jpg late.jpg odd.jpg orient3.jpg orient6.jpg orient8.jpg; do
    run "$d" "$in" x.bmp --fs-dither -f bmp
    run "$d" "$in" x.bmp --map-system -f bmp
    run "$d" "$in" x.bmp --fs-dither -f os2bmp
    run "$d" "$in" x.gif --fs-dither --rotate-cw
    run "$d" "$in" x.bmp --no-auto-orient --map-system -f bmp
    run "$d" "$in" x.bmp -f bmp
  done
done
exit $status
