#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the photo-like pictures of printed words the text recognition tests read: a blurred random
# scene with a few shapes, a sign with two words turned a little, a perspective, uneven light, lens
# blur, sensor noise, and the 1024-pixel JPEG (quality 85) the search index looks at.
# usage: make_photos.sh OUTDIR (the files here were made by it; ImageMagick 6.9)
set -e
out=${1:-.}
fonts=/usr/share/fonts
sans=$fonts/truetype/dejavu/DejaVuSans-Bold.ttf
serif=$fonts/truetype/liberation2/LiberationSerif-Bold.ttf
inter=$fonts/opentype/inter/Inter-SemiBold.otf
narrow=$fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf
# photo SEED SCENE PANEL INK FONT PT1 WORD1 PT2 WORD2 ANGLE NAME
photo() {
  seed=$1 scene=$2 panel=$3 ink=$4 font=$5 pt1=$6 w1=$7 pt2=$8 w2=$9
  shift 9
  angle=$1 name=$2
  convert -seed "$seed" -size 2400x1800 "plasma:$scene" -blur 0x10 \
    -fill "#00000040" -draw "rectangle 100,1300 700,1750" -fill "#ffffff30" -draw "circle 1900,400 2100,600" \
    \( -size 1100x560 "xc:$panel" -font "$font" -fill "$ink" -gravity center \
       -pointsize "$pt1" -annotate +0-110 "$w1" -pointsize "$pt2" -annotate +0+110 "$w2" \
       -background none -rotate "$angle" \) \
    -gravity center -geometry +150+60 -composite \
    \( -size 2400x1800 radial-gradient:"#ffffff-#606060" \) -compose multiply -composite \
    -distort Perspective '0,0 60,30  2400,0 2360,0  0,1800 0,1800  2400,1800 2330,1750' \
    -blur 0x2.4 -attenuate 0.7 +noise Gaussian \
    -resize 1024x768 -quality 85 -sampling-factor 2x2 -strip "$out/$name"
}
photo 11 "#405060-#90a0b0" "#f0ead8" "#303030" "$sans" 110 HARBOUR 80 FESTIVAL 2.5 harbour.jpg
photo 12 "#604030-#c0a080" "#1e3a5f" "#e0e0e0" "$serif" 120 BAKERY 90 STATION -3 bakery.jpg
photo 13 "#206020-#80c080" "#ffffff" "#8a1010" "$inter" 70 MUSEUM 100 GARDEN 1.5 museum.jpg
photo 14 "#303030-#a0a0a0" "#f2d200" "#202020" "$narrow" 120 LIBRARY 64 MARKET -2 library.jpg
photo 15 "#502050-#d0a0c0" "#6a6a6a" "#d8d8d8" "$sans" 72 THEATRE 110 COFFEE 3.5 theatre.jpg
# A poster photographed straight on: a headline, a date and a line of small print.
convert -size 1024x420 gradient:"#d0c8b0-#908870" -font "$sans" -fill "#202020" -gravity north \
  -pointsize 64 -annotate +0+40 "HARBOUR FESTIVAL," -font "$fonts/truetype/dejavu/DejaVuSans.ttf" \
  -pointsize 40 -annotate +0+150 "Saturday 12 June 2026" \
  -pointsize 24 -annotate +0+240 "Music, food stalls and boats from ten in the morning" \
  -blur 0x1 -attenuate 0.4 +noise Gaussian -quality 85 -sampling-factor 2x2 -strip "$out/poster.jpg"
