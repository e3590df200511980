#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Rebuilds the develop-settings sidecars of the decode tests with exiftool and exiv2:
#   exiftool_element.xmp    exiftool's default element form (the look written as parseType Resource)
#   exiftool_attribute.xmp  the same through exiftool's shorthand (attribute) form
#   exiv2_attribute.xmp     exiv2's form (attributes, the look as a nested rdf:Description)
#   exiv2_look_only.xmp     a look with its own Exposure2012 and Temperature, the photo only a Tint
#   exiftool_develop.xmp    what the develop writer edits: a rating, two keywords, develop settings
#                           (a temperature in kelvin, sharpening, a crop), a red curve, a look
# Each photo has Exposure2012 1.25, Temperature -40, Tint 12, a crop 0.1 0.2 0.9 0.8, a red and a
# green curve and an identity blue curve; its look "Punchy" has Exposure2012 3.5, Temperature -90.
#   tests/data/decode/make_sidecars.sh [folder]     (default: this folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# exiftool knows no develop fields inside a look's parameters; this adds the two the tests use.
cat > "$work/look.config" <<'PERL'
%Image::ExifTool::UserDefined = (
    'Image::ExifTool::XMP::crs' => {
        Look => {
            Struct => {
                NAMESPACE => 'crs',
                Name => { },
                Amount => { Writable => 'real' },
                Parameters => {
                    Struct => {
                        NAMESPACE => 'crs',
                        Exposure2012 => { Writable => 'real' },
                        Temperature => { Writable => 'real' },
                    },
                },
            },
        },
    },
);
1;
PERL

rm -f "$out/exiftool_element.xmp" "$out/exiftool_attribute.xmp"
exiftool -config "$work/look.config" -q -o "$out/exiftool_element.xmp" \
  -XMP-crs:Exposure2012=1.25 -XMP-crs:ColorTemperature=-40 -XMP-crs:Tint=12 \
  -XMP-crs:HasCrop=True -XMP-crs:CropLeft=0.1 -XMP-crs:CropTop=0.2 -XMP-crs:CropRight=0.9 -XMP-crs:CropBottom=0.8 \
  '-XMP-crs:ToneCurvePV2012Red=0, 0' '-XMP-crs:ToneCurvePV2012Red+=128, 160' '-XMP-crs:ToneCurvePV2012Red+=255, 255' \
  '-XMP-crs:ToneCurvePV2012Green=0, 10' '-XMP-crs:ToneCurvePV2012Green+=255, 245' \
  '-XMP-crs:ToneCurvePV2012Blue=0, 0' '-XMP-crs:ToneCurvePV2012Blue+=255, 255' \
  -XMP-crs:LookName=Punchy -XMP-crs:LookParametersExposure2012=3.5 -XMP-crs:LookParametersTemperature=-90
exiftool -config "$work/look.config" -api XMPShorthand=1 -q -o "$out/exiftool_attribute.xmp" \
  -tagsfromfile "$out/exiftool_element.xmp" -all:all
rm -f "$out/exiftool_develop.xmp"
exiftool -config "$work/look.config" -q -o "$out/exiftool_develop.xmp" \
  -XMP-xmp:Rating=4 -XMP-dc:Subject=Harbour '-XMP-dc:Subject+=Boats & Nets' \
  -XMP-crs:Exposure2012=0.65 -XMP-crs:Contrast2012=12 -XMP-crs:ColorTemperature=5600 -XMP-crs:Tint=8 \
  -XMP-crs:Sharpness=40 -XMP-crs:SharpenRadius=1.2 \
  -XMP-crs:HasCrop=True -XMP-crs:CropLeft=0.05 -XMP-crs:CropTop=0.1 -XMP-crs:CropRight=0.95 -XMP-crs:CropBottom=0.9 \
  '-XMP-crs:ToneCurvePV2012Red=0, 0' '-XMP-crs:ToneCurvePV2012Red+=128, 150' '-XMP-crs:ToneCurvePV2012Red+=255, 255' \
  -XMP-crs:LookName=Vivid -XMP-crs:LookAmount=0.8 -XMP-crs:LookParametersExposure2012=0.3 \
  '-XMP-crs:CameraProfile=Adobe Standard'

empty='<?xpacket begin="'$'\xef\xbb\xbf''" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"></rdf:RDF></x:xmpmeta><?xpacket end="w"?>'
look=(-M "set Xmp.crs.Look XmpText type=Struct" -M "set Xmp.crs.Look/crs:Name Punchy"
      -M "set Xmp.crs.Look/crs:Parameters XmpText type=Struct"
      -M "set Xmp.crs.Look/crs:Parameters/crs:Exposure2012 3.5"
      -M "set Xmp.crs.Look/crs:Parameters/crs:Temperature -90")
printf '%s' "$empty" > "$out/exiv2_attribute.xmp"
exiv2 "${look[@]}" \
  -M "set Xmp.crs.Exposure2012 1.25" -M "set Xmp.crs.Temperature -40" -M "set Xmp.crs.Tint 12" \
  -M "set Xmp.crs.HasCrop True" -M "set Xmp.crs.CropLeft 0.1" -M "set Xmp.crs.CropTop 0.2" \
  -M "set Xmp.crs.CropRight 0.9" -M "set Xmp.crs.CropBottom 0.8" \
  -M "set Xmp.crs.ToneCurvePV2012Red XmpSeq 0, 0" -M "set Xmp.crs.ToneCurvePV2012Red XmpSeq 128, 160" \
  -M "set Xmp.crs.ToneCurvePV2012Red XmpSeq 255, 255" \
  -M "set Xmp.crs.ToneCurvePV2012Green XmpSeq 0, 10" -M "set Xmp.crs.ToneCurvePV2012Green XmpSeq 255, 245" \
  -M "set Xmp.crs.ToneCurvePV2012Blue XmpSeq 0, 0" -M "set Xmp.crs.ToneCurvePV2012Blue XmpSeq 255, 255" \
  modify "$out/exiv2_attribute.xmp"
printf '%s' "$empty" > "$out/exiv2_look_only.xmp"
exiv2 "${look[@]}" -M "set Xmp.crs.Tint 12" modify "$out/exiv2_look_only.xmp"
