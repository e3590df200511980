#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the seed corpus of the bridge library's RAW fuzz target (tests/fuzz/corpus/fennic_raw/):
# small DNGs written by mkrawfixture (through libtiff), one per layout the decode treats apart.
#   tests/fuzz/fennic_raw_corpus.sh [MKRAWFIXTURE]   (default: build-asan/bin/mkrawfixture)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
M=${1:-$root/build-asan/bin/mkrawfixture}
out=$root/tests/fuzz/corpus/fennic_raw
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
convert -size 8x6 xc:orange "$tmp/preview.jpg"
"$M" --out "$out/rggb.dng" --size 16x12 --noise 40 --neutral 0.5,1,0.7
"$M" --out "$out/bggr_black4.dng" --size 12x8 --cfa BGGR --black 64,65,66,67 --white 4095 --fill 900,1500,700 \
  --orientation 6 --make Fuzz --model "Cam 1" --iso 800 --exposure 0.01 --fnumber 2.8 --focal 35
"$M" --out "$out/xtrans.dng" --size 12x12 --cfa GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG --noise 10
"$M" --out "$out/linear.dng" --size 10x8 --linear --fill 1000,2000,3000
"$M" --out "$out/active_crop.dng" --size 20x16 --active 2,2,16,12 --crop 1,1,12,8 \
  --matrix 0.8,-0.2,0,-0.3,1.2,0.1,0,0.1,0.6 --illuminant 17 --matrix2 0.9,-0.1,0,-0.2,1.1,0.1,0,0.2,0.5 --illuminant2 21
"$M" --out "$out/preview.dng" --size 16x12 --preview "$tmp/preview.jpg"
"$M" --out "$out/hot_pixels.dng" --size 32x24 --fill 500 --pixel 5,5,16000 --pixel 20,10,16383 --patch 0,20,4,4,0
