#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the photos with light text the text recognition tests read: real photographs (grass, rock,
# water, leaves, wood) from the wallpaper packages, each brought to 1024 pixels wide with one white
# word outlined in black printed over a busy part of it, as captions and stamps are, then the
# JPEG (quality 80) the search index looks at.
# usage: make_photos.sh OUTDIR (the files here were made by it; ImageMagick 6.9, with the packages
# lomiri-wallpapers and plasma-workspace-wallpapers installed)
set -e
out=${1:-.}
backgrounds=/usr/share/backgrounds
wallpapers=/usr/share/wallpapers
fonts=/usr/share/fonts
sans=$fonts/truetype/dejavu/DejaVuSans-Bold.ttf
liberation=$fonts/truetype/liberation2/LiberationSans-Bold.ttf
inter=$fonts/opentype/inter/Inter-Bold.otf
condensed=$fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf
serif=$fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
# photo SOURCE FONT POINTS OUTLINE GRAVITY OFFSET WORD NAME
photo() {
  source=$1 font=$2 points=$3 outline=$4 gravity=$5 offset=$6 word=$7 name=$8
  convert -define jpeg:size=2048x2048 "$source" -resize 1024x -font "$font" -pointsize "$points" \
    -gravity "$gravity" -stroke "#101010" -strokewidth "$outline" -fill "#101010" -annotate "$offset" "$word" \
    -stroke none -fill white -annotate "$offset" "$word" \
    -quality 80 -sampling-factor 2x2 -strip "$out/$name"
}
photo $backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg "$sans" 64 5 south +120+90 MEADOW meadow.jpg
photo $backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg "$liberation" 72 4 center -80+40 SUMMIT summit.jpg
photo $backgrounds/life_by_Aitzol_Berasategi.jpg "$inter" 60 4 center +60+80 RIVER river.jpg
photo $backgrounds/sunset_by_Aitzol_Berasategi.jpg "$condensed" 70 5 south -150+60 DAWN dawn.jpg
photo $wallpapers/BytheWater/contents/images/1280x1024.jpg "$serif" 66 4 south +0+120 JETTY jetty.jpg
photo $wallpapers/EveningGlow/contents/images/1280x1024.jpg "$sans" 56 4 south +180+150 BOATS boats.jpg
photo $wallpapers/FallenLeaf/contents/images/1280x1024.jpg "$liberation" 80 5 center +40+60 AUTUMN autumn.jpg
photo $wallpapers/OneStandsOut/contents/images/1280x1024.jpg "$inter" 68 4 north -120+220 ALONE alone.jpg
photo $wallpapers/Path/contents/images/1280x1024.jpg "$condensed" 64 4 south +0+100 FOREST forest.jpg
photo $backgrounds/friends_by_Aitzol_Berasategi.jpg "$sans" 110 6 east +120+160 7 seven.jpg
