#!/usr/bin/env bash
# Renders the icons drawn in resources/icons/*.svg to the PNG files the build
# embeds and installs (resources/icons/png/). Run after changing an SVG;
# the PNG files are kept in the repository so that the build needs no
# SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
mkdir -p png
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" pixoran.svg -o "png/pixoran-$size.png"
done
for name in open-file information crop reduce-colors colors; do
  rsvg-convert -w 32 -h 32 "$name.svg" -o "png/$name-32.png"
done
