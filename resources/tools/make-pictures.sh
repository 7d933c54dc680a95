#!/usr/bin/env bash
# Draws the built-in pictures of the download window (into resources/pictures/) and the desktop
# icon (resources/desktop/lanternfly.png) with ImageMagick 6 and python3 (for the icon file).
# The results are committed: the build only embeds them, so this runs by hand when the artwork
# changes.
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
cd "$tools/.."
out=$PWD/pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

accent='#F62E2E'
strip='#161616'   # title strip behind the logo and the title buttons
panel='#252525'   # the skin's window colour in the demo: labels, field and links sit on it
font=DejaVu-Sans-Condensed-Bold

# The mark: a lanternfly seen from above, wings folded into a shape that points down.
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

# Logo, 101 x 30, JPEG on the title strip.
convert -size 101x30 xc:"$strip" \
  \( "$work/mark.png" -resize 22x22 \) -geometry +5+4 -compose over -composite \
  -font "$font" -pointsize 14 -fill '#F2F2F2' -annotate +28+20 'lantern' \
  "$work/logo.png"
# "fly" in the accent colour, placed right after the measured width of "lantern".
w=$(convert -font "$font" -pointsize 14 label:lantern -format '%w' info:)
convert "$work/logo.png" -font "$font" -pointsize 14 -fill "$accent" \
  -annotate +$((28 + w - 1))+20 'fly' -quality 95 -sampling-factor 1x1 "$out/logo.jpg"

# Background, 620 x 500, RGB: title strip, a hero area (covered by the web panel when the skin
# has one) and the control panel.
convert -size 900x700 radial-gradient:'#3A1618'-'#141414' -crop 620x315+90+120 +repage "$work/hero.png"
convert -size 620x315 xc:none \
  -fill 'rgba(246,46,46,0.35)' -draw 'circle 470,120 470,128' -draw 'circle 540,210 540,214' \
  -fill 'rgba(255,140,90,0.30)' -draw 'circle 410,200 410,205' -draw 'circle 585,80 585,83' \
  -fill 'rgba(246,46,46,0.22)' -draw 'circle 360,90 360,93' -draw 'circle 505,270 505,276' \
  -blur 0x3 "$work/glow.png"
convert "$work/mark.png" -resize 190x190 -channel A -evaluate multiply 0.16 +channel \
  -background none -rotate 18 "$work/bigmark.png"
convert "$work/hero.png" "$work/glow.png" -compose over -composite \
  "$work/bigmark.png" -geometry +395+40 -compose over -composite \
  -font "$font" -pointsize 40 -fill '#EDEDED' -annotate +40+150 'lantern' \
  -font "$font" -pointsize 40 -fill "$accent" -annotate +$((40 + $(convert -font "$font" -pointsize 40 label:lantern -format '%w' info:) - 3))+150 'fly' \
  -font DejaVu-Sans -pointsize 13 -fill '#9A9A9A' -annotate +42+178 'Your game, one click away.' \
  -fill "$accent" -draw 'rectangle 42,192 90,194' \
  "$work/hero2.png"
convert -size 620x500 xc:"$panel" \
  -fill "$strip" -draw 'rectangle 0,0 619,34' \
  "$work/hero2.png" -geometry +0+35 -compose over -composite \
  -fill '#2E2E2E' -draw 'rectangle 0,35 619,35' \
  -fill "$accent" -draw 'rectangle 0,349 619,350' \
  -fill '#1E1E1E' -draw 'rectangle 0,351 619,352' \
  -fill none -stroke '#3A3A3A' -draw 'rectangle 19,429 464,452' -stroke none \
  -fill '#333333' -draw 'rectangle 20,463 600,463' \
  -alpha off -depth 8 -type TrueColor -define png:color-type=2 "$out/background.png"

# Title buttons, 35 x 35, RGB: a glyph on the strip, lit on hover, darker when pressed.
title_button() {  # name glyph-draw state-bg glyph-colour
  convert -size 35x35 xc:"$3" -stroke "$4" -strokewidth 1.6 -fill none -draw "$2" \
    -alpha off -depth 8 -type TrueColor -define png:color-type=2 "$out/$1.png"
}
minus='line 12,18 23,18'
cross='line 12.5,12.5 22.5,22.5 line 22.5,12.5 12.5,22.5'
title_button minimize_normal "$minus" "$strip" '#A8A8A8'
title_button minimize_hover "$minus" '#2F2F2F' '#FFFFFF'
title_button minimize_pressed "$minus" '#0E0E0E' '#D0D0D0'
title_button close_normal "$cross" "$strip" '#A8A8A8'
title_button close_hover "$cross" "$accent" '#FFFFFF'
title_button close_pressed "$cross" '#B81E1E' '#F0F0F0'

# Large buttons, 135 x 47, RGBA: a rounded face over a soft shadow. The label is centred on the
# upper 42 rows (the skin moves it 5 pixels up), so the face keeps to rows 1..41.
big_button() {  # name top-colour bottom-colour border face-top face-bottom shadow-alpha
  convert -size 135x47 xc:none \
    -fill "rgba(0,0,0,$7)" -draw "roundrectangle 3,$(($6 - 37)),131,$(($6 + 4)),8,8" -blur 0x2 \
    "$work/shadow.png"
  convert -size 135x47 gradient:"$2"-"$3" -alpha set PNG32:"$work/grad.png"
  convert -size 135x47 xc:none -fill white -draw "roundrectangle 2,$5,132,$6,7,7" "$work/face.png"
  convert "$work/grad.png" \
    \( -size 135x47 xc:none -fill 'rgba(255,255,255,0.14)' -draw "rectangle 0,$5 135,$(($5 + 1))" \) \
    -compose over -composite "$work/face.png" -compose DstIn -composite "$work/face2.png"
  convert "$work/shadow.png" "$work/face2.png" -compose over -composite \
    -fill none -stroke "$4" -strokewidth 1 -draw "roundrectangle 2.5,$5.5,131.5,$6.5,7,7" \
    -depth 8 -define png:color-type=6 "$out/$1.png"
}
big_button start_normal '#FF4B3E' '#D81F24' 'rgba(255,120,110,0.55)' 1 40 0.55
big_button start_hover '#FF6A5C' '#EC2A2E' 'rgba(255,170,160,0.75)' 1 40 0.7
big_button start_pressed '#D0222A' '#B3161C' 'rgba(120,10,10,0.8)' 3 42 0.3
big_button pause_normal '#4A4A4A' '#363636' 'rgba(246,46,46,0.85)' 1 40 0.55
big_button pause_hover '#5A5A5A' '#424242' 'rgba(255,90,90,1.0)' 1 40 0.7
big_button pause_pressed '#2E2E2E' '#262626' 'rgba(200,30,30,1.0)' 3 42 0.3

# Program icon: a Windows icon file with the mark at 32 x 32 twice, 8-bit and 24-bit.
convert -size 32x32 xc:none -fill '#1A1A1A' -draw 'roundrectangle 0,0 31,31 7,7' \
  \( "$work/mark.png" -resize 26x26 \) -geometry +3+3 -compose over -composite "$work/icon32.png"
convert "$work/icon32.png" -depth 8 rgba:"$work/icon32.rgba"
python3 "$tools/write-icon.py" "$work/icon32.rgba" "$out/icon.ico"

# Desktop icon for `cmake --install` (share/icons/hicolor): the mark at 256 x 256 on a rounded
# dark tile.
convert -size 256x256 xc:none -fill '#1A1A1A' -draw 'roundrectangle 0,0 255,255 56,56' \
  \( "$work/mark.png" -resize 208x208 \) -geometry +24+24 -compose over -composite \
  -strip -define png:exclude-chunks=date,time -depth 8 -define png:color-type=6 \
  desktop/lanternfly.png
