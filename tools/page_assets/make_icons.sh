#!/usr/bin/env bash
# Draws the application icon from the observatory mark of the header logos (a teal disc with a volcano
# and a red seismogram across it, as in make_logos.sh) and writes it in the standard hicolor sizes into
# packaging/linux/icons/. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../.."

TEAL='#0f766e'
RED='#dc2626'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 260x260 xc:none \
  -fill "$TEAL" -draw 'circle 130,130 130,8' \
  -fill '#e6f4f1' -draw 'circle 130,130 130,22' \
  -fill "$TEAL" -draw "path 'M 40,200 L 104,92 L 118,104 L 130,90 L 142,104 L 156,92 L 220,200 Z'" \
  -fill '#f97316' -draw "path 'M 112,86 C 108,66 122,58 118,40 C 132,52 134,70 148,62 C 146,76 140,84 132,88 Z'" \
  -stroke "$RED" -strokewidth 7 -fill none -draw "polyline 26,158 70,158 84,128 98,186 112,112 128,204 144,136 158,170 170,150 180,158 234,158" \
  "$work/mark.png"

for size in 16 24 32 48 64 128 256; do
  folder="packaging/linux/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  convert "$work/mark.png" -trim +repage -gravity center -background none -extent 260x260 \
    -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$folder/orvala-sendrin-viewer.png"
done
