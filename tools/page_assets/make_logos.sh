#!/usr/bin/env bash
# Draws the two institutional marks of the page header (Velmora University and the Orvala Sendrin
# Observatory) and writes assets/Loghi.jpg (header banner) and assets/institution_logos_header_compact.png
# (transparent strip used on exported figures). Needs ImageMagick and the URW base fonts.
set -euo pipefail
cd "$(dirname "$0")/../.."

SERIF_BOLD=/usr/share/fonts/opentype/urw-base35/P052-Bold.otf
SERIF=/usr/share/fonts/opentype/urw-base35/P052-Roman.otf
SANS_BOLD=/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf
SANS=/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf

NAVY='#1d3a6e'
GOLD='#d9a521'
TEAL='#0f766e'
RED='#dc2626'
GREY='#5b6b82'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# University crest: a navy shield with a gold rim, an open book and a gold V.
convert -size 220x260 xc:none \
  -fill "$GOLD" -draw "path 'M 10,10 L 210,10 L 210,130 C 210,200 150,240 110,255 C 70,240 10,200 10,130 Z'" \
  -fill "$NAVY" -draw "path 'M 22,22 L 198,22 L 198,130 C 198,192 145,228 110,242 C 75,228 22,192 22,130 Z'" \
  -fill white -draw "path 'M 52,58 C 75,50 98,54 108,64 L 108,108 C 96,98 75,96 52,104 Z'" \
  -fill white -draw "path 'M 168,58 C 145,50 122,54 112,64 L 112,108 C 124,98 145,96 168,104 Z'" \
  -fill "$GOLD" -font "$SERIF_BOLD" -pointsize 112 -gravity center -annotate +0+60 'V' \
  "$work/crest.png"

# Observatory mark: a teal disc with a volcano and a red seismogram across it.
convert -size 260x260 xc:none \
  -fill "$TEAL" -draw 'circle 130,130 130,8' \
  -fill '#e6f4f1' -draw 'circle 130,130 130,22' \
  -fill "$TEAL" -draw "path 'M 40,200 L 104,92 L 118,104 L 130,90 L 142,104 L 156,92 L 220,200 Z'" \
  -fill '#f97316' -draw "path 'M 112,86 C 108,66 122,58 118,40 C 132,52 134,70 148,62 C 146,76 140,84 132,88 Z'" \
  -stroke "$RED" -strokewidth 7 -fill none -draw "polyline 26,158 70,158 84,128 98,186 112,112 128,204 144,136 158,170 170,150 180,158 234,158" \
  "$work/mark.png"

# One lettered block per institution.
convert -background none -size 900x260 xc:none \
  -fill "$NAVY" -font "$SERIF_BOLD" -pointsize 98 -annotate +0+112 'Velmora' \
  -fill "$NAVY" -font "$SERIF" -pointsize 52 -kerning 9 -annotate +4+176 'UNIVERSITY' \
  -fill "$GREY" -font "$SANS" -pointsize 34 -kerning 0 -annotate +4+232 'Department of Earth Sciences' \
  -trim +repage "$work/university_text.png"
convert -background none -size 1000x260 xc:none \
  -fill "$TEAL" -font "$SANS_BOLD" -pointsize 76 -annotate +0+100 'Orvala Sendrin' \
  -fill "$TEAL" -font "$SANS" -pointsize 50 -kerning 10 -annotate +4+170 'OBSERVATORY' \
  -fill "$GREY" -font "$SANS" -pointsize 34 -kerning 0 -annotate +4+228 'Strong-motion monitoring network' \
  -trim +repage "$work/observatory_text.png"

# Banner: crest, name, a thin rule, mark, name.
convert -background none \
  \( "$work/crest.png" -resize x230 \) \( -size 36x10 xc:none \) "$work/university_text.png" \
  \( -size 70x10 xc:none \) \( -size 4x210 xc:'#cbd3df' \) \( -size 70x10 xc:none \) \
  \( "$work/mark.png" -resize x230 \) \( -size 36x10 xc:none \) "$work/observatory_text.png" \
  -gravity center +append "$work/banner.png"

convert "$work/banner.png" -bordercolor none -border 40x25 -background white -alpha remove -alpha off \
  -resize 1600x -quality 92 -strip assets/Loghi.jpg
convert "$work/banner.png" -bordercolor none -border 16x8 -resize x120 -depth 8 -strip \
  -define png:compression-level=9 assets/institution_logos_header_compact.png

identify assets/Loghi.jpg assets/institution_logos_header_compact.png
