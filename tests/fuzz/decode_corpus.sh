#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the seed corpus of the image decoder's fuzz target (tests/fuzz/corpus/decode/): one
# tiny file per format and layout, written by the standard tools so every back end is reached.
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/corpus/decode
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"
convert -seed 5 -size 16x12 plasma:fractal -depth 8 src.png
convert src.png -alpha set -channel A -fx "i/w" +channel alpha.png
cp src.png "$out/png8.png"
convert src.png -depth 16 "$out/png16.png"
convert src.png -colorspace Gray -define png:color-type=0 "$out/png_grey.png"
convert src.png -colors 8 png8:"$out/png_palette.png"
convert src.png -interlace PNG "$out/png_interlaced.png"
cp alpha.png "$out/png_alpha.png"
convert src.png ppm:src.ppm
cjpeg -quality 80 -outfile "$out/jpeg.jpg" src.ppm
cjpeg -progressive -outfile "$out/jpeg_progressive.jpg" src.ppm
convert -size 8x6 xc:lime thumb.jpg
cp "$out/jpeg.jpg" exif.jpg
exiftool -q -n -Orientation=6 "-ThumbnailImage<=thumb.jpg" -overwrite_original exif.jpg
cp exif.jpg "$out/jpeg_exif_thumbnail.jpg"
convert src.png -colorspace CMYK "$out/jpeg_cmyk.jpg"
convert src.png -compress lzw "$out/tiff_lzw.tif"
convert src.png -depth 16 "$out/tiff16.tif"
convert src.png -type TrueColor -depth 32 -define quantum:format=floating-point "$out/tiff_float.tif"
convert src.png -colorspace Gray -depth 16 "$out/tiff_grey16.tif"
convert src.png -colors 8 -type Palette "$out/tiff_palette.tif"
convert src.png -negate p2.tif
convert src.png p1.tif
tiffcp p1.tif p2.tif "$out/tiff_pages.tif"
convert src.png -colors 16 "$out/gif.gif"
convert src.png -colors 16 -interlace GIF "$out/gif_interlaced.gif"
convert src.png bmp3:"$out/bmp24.bmp"
convert src.png -colors 16 -type Palette bmp3:"$out/bmp_palette.bmp"
convert src.png -colors 16 -type Palette -compress RLE bmp3:"$out/bmp_rle8.bmp"
convert alpha.png "$out/bmp_alpha.bmp"
convert src.png "$out/icon.ico"
convert alpha.png -define icon:auto-resize=16 "$out/icon_alpha.ico"
cwebp -quiet -q 70 src.png -o "$out/webp_lossy.webp"
cwebp -quiet -lossless alpha.png -o "$out/webp_lossless_alpha.webp"
cjxl src.png "$out/jxl_lossy.jxl" -d 2 --quiet
cjxl src.png "$out/jxl_lossless.jxl" -d 0 --quiet
# JPEG XL layouts that take other paths through the decoder: grey, 16-bit, float, alpha, two frames.
cjxl "$out/png_grey.png" "$out/jxl_grey.jxl" -d 0 --quiet
convert -size 16x12 gradient:red-blue -depth 16 src16.png
cjxl src16.png "$out/jxl_16bit.jxl" -d 0 --quiet
convert src.png -depth 32 -define quantum:format=floating-point src.pfm
cjxl src.pfm "$out/jxl_float.jxl" -d 0 --quiet
cjxl alpha.png "$out/jxl_alpha.jxl" -d 1 --quiet
convert -delay 10 src.png -negate src.png -loop 0 two_frames.gif
cjxl two_frames.gif "$out/jxl_two_frames.jxl" -d 1 --quiet
# HEIF (libheif through the run-time binding): plain, alpha, a thumbnail item and 10 bits.
heif-enc -q 50 src.png -o "$out/heif.heic" >/dev/null
heif-enc -q 50 alpha.png -o "$out/heif_alpha.heic" >/dev/null
convert -size 48x32 gradient:red-blue thumbed.png
heif-enc -q 50 -t 8 thumbed.png -o "$out/heif_thumbnail.heic" >/dev/null
heif-enc -q 50 -b 10 src16.png -o "$out/heif_10bit.heic" >/dev/null
