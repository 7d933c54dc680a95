#!/usr/bin/env bash
# Draws the desktop icon that `cmake --install` puts under share/icons/hicolor: the program
# icon's mark (the same drawing as make-pictures.sh) at 256 x 256 on a rounded dark tile.
# The result, resources/desktop/lanternfly.png, is committed; this runs by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wing="path 'M 128,26 C 78,40 58,104 76,150 L 128,240 L 180,150 C 198,104 178,40 128,26 Z'"
convert -size 256x256 xc:none -fill white -draw "$wing" "$work/shape.png"
convert -size 256x256 gradient:'#FF5A45'-'#B0161B' \
  \( -size 256x256 xc:none -fill 'rgba(255,255,255,0.16)' \
     -draw "path 'M 128,26 C 78,40 58,104 76,150 L 128,240 Z'" \) -compose over -composite \
  -stroke '#121212' -strokewidth 8 -draw "line 128,34 128,240" -stroke none \
  -fill '#121212' -draw "circle 100,84 100,94" -draw "circle 156,84 156,94" \
  -draw "circle 94,120 94,128" -draw "circle 162,120 162,128" \
  -draw "circle 108,152 108,158" -draw "circle 148,152 148,158" \
  -stroke '#121212' -strokewidth 5 -draw "line 40,182 216,182" -draw "line 40,204 216,204" \
  -stroke none "$work/shape.png" -compose DstIn -composite "$work/mark.png"

convert -size 256x256 xc:none -fill '#1A1A1A' -draw 'roundrectangle 0,0 255,255 56,56' \
  \( "$work/mark.png" -resize 208x208 \) -geometry +24+24 -compose over -composite \
  -strip -define png:exclude-chunks=date,time -depth 8 -define png:color-type=6 \
  desktop/lanternfly.png
