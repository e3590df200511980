#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the welcome window's pictures in Resources/welcome from the drawings beside this script
# (rsvg-convert, then ImageMagick for the banner's JPEG). Run by hand after changing a drawing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../Resources/welcome"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert "$here/banner.svg" -o "$tmp/banner.png"
convert "$tmp/banner.png" -strip -quality 90 "$out/SplashArtwork.jpg"
for name in vorsk quendry orvelline pellucor tamsiver lunabrace; do
  rsvg-convert "$here/suite_$name.svg" -o "$tmp/$name.png"
  convert "$tmp/$name.png" -strip "$out/suite_$name.png"
done
