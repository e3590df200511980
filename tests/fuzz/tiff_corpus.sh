#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Adds seeds made by standard tools to the corpora of the TIFF-shaped targets: DNGs from
# mkrawfixture (libtiff), TIFFs from ImageMagick and tiffcp, JPEGs and TIFFs with EXIF, GPS and
# thumbnails written by exiftool, ICC profiles from lcms's linkicc. Every seed stays a few KB so
# the fuzzer mutates structure, not pixels.
#
#   tests/fuzz/tiff_corpus.sh [MKRAWFIXTURE]   (default: build-fuzz/bin/mkrawfixture)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkraw=${1:-$root/build-fuzz/bin/mkrawfixture}
mkraw=$(realpath "$mkraw")
corpus=$here/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# Shared sources: a small picture, a 24x16 preview and an 8x6 thumbnail.
convert -seed 5 -size 16x12 plasma:fractal -depth 8 src.png
convert src.png ppm:src.ppm
convert -seed 7 -size 24x16 plasma:fractal ppm:prev.ppm
cjpeg -quality 60 -outfile prev.jpg prev.ppm
convert -size 8x6 xc:orange thumb.jpg
linkicc -x -n 2 -o rgb_v4.icc -d "Seed sRGB v4" '*sRGB' >/dev/null 2>&1
linkicc -x -r 2.1 -o grey_v2.icc -d "Seed grey v2" '*Gray22' >/dev/null 2>&1

# DNGs: a mosaic with every colour and crop tag, a linear one, a 6x6 pattern, one with previews.
"$mkraw" --out mosaic_tags.dng --size 8x6 --black 64,65,66,67 --white 4095 --fill4 900,1200,1300,700 \
  --neutral 0.5,1,0.7 --matrix 0.8,-0.2,-0.1,-0.4,1.2,0.2,-0.1,0.2,0.6 \
  --matrix2 0.9,-0.3,0,-0.3,1.1,0.2,0,0.1,0.7 --orientation 6 --active 0,0,8,6 --crop 1,1,6,4 \
  --make Seed --model Mosaic --iso 200 --exposure 0.01 --fnumber 2.8 --focal 35
"$mkraw" --out linear.dng --linear --size 6x4 --fill 500,800,300 --make Seed --model Linear
"$mkraw" --out xtrans.dng --size 12x6 --cfa GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG
"$mkraw" --out preview.dng --size 8x6 --preview prev.jpg --preview thumb.jpg

# TIFFs: EXIF, GPS and XMP in both byte orders, two pages, one JPEG strip.
tag_exif() { # file [more exiftool arguments]
  local file=$1
  shift
  exiftool -q -overwrite_original "$@" -Make=Seed -Model="EXIF TIFF" -Orientation#=8 -DateTimeOriginal="2024:05:06 07:08:09" \
    -ExposureTime=0.004 -FNumber=4 -ISO=400 -FocalLength=50 -LensModel="Seed 50mm" \
    -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E -GPSAltitude=35 \
    -XMP-dc:Title="seed" -XMP-xmp:Rating=3 "$file"
}
convert src.png -resize 8x6 -compress none tiff_exif.tif
tiffcp -B tiff_exif.tif tiff_exif_be.tif
tag_exif tiff_exif.tif
tag_exif tiff_exif_be.tif
convert src.png -resize 4x3 p1.tif
convert src.png -resize 4x3 -negate p2.tif
tiffcp p1.tif p2.tif tiff_pages.tif
convert src.png -type TrueColor -compress none src.tif
tiffcp -c jpeg:50 -r 12 src.tif tiff_jpeg.tif
tiffcp -B -c jpeg:50 -r 12 src.tif tiff_jpeg_be.tif

# JPEGs: EXIF with a thumbnail, GPS and an ICC profile; its EXIF block in both byte orders.
cjpeg -quality 70 -outfile jpeg_icc.jpg src.ppm
exiftool -q -overwrite_original "-ICC_Profile<=rgb_v4.icc" jpeg_icc.jpg
for order in II MM; do # the byte order is chosen when the EXIF block is created
  cp jpeg_icc.jpg order.jpg
  tag_exif order.jpg -ExifByteOrder=$order "-ThumbnailImage<=thumb.jpg"
  exiftool -q -b -EXIF order.jpg >"exif_$order.bin"
done
mv order.jpg jpeg_exif_gps.jpg
convert src.png -colorspace Gray png_icc_grey.png
exiftool -q -q -overwrite_original "-ICC_Profile<=grey_v2.icc" png_icc_grey.png
cjxl jpeg_exif_gps.jpg jxl_exif.jxl --quiet

put() { # target file...
  local t=$1
  shift
  mkdir -p "$corpus/$t"
  for f in "$@"; do cp "$f" "$corpus/$t/${f}"; done
}
put dng_tiff mosaic_tags.dng linear.dng xtrans.dng preview.dng tiff_exif.tif tiff_exif_be.tif tiff_pages.tif
put fennic_preview preview.dng tiff_jpeg.tif tiff_jpeg_be.tif exif_II.bin exif_MM.bin jpeg_exif_gps.jpg
put exif mosaic_tags.dng preview.dng tiff_exif_be.tif jpeg_exif_gps.jpg exif_II.bin exif_MM.bin rgb_v4.icc grey_v2.icc \
  png_icc_grey.png jxl_exif.jxl
put decode preview.dng linear.dng tiff_jpeg.tif jpeg_icc.jpg png_icc_grey.png
for f in "$corpus"/*/*; do
  size=$(stat -c %s "$f")
  if [ "$size" -gt 8192 ]; then echo "tiff_corpus.sh: $f is $size bytes; keep seeds small" >&2; fi
done
