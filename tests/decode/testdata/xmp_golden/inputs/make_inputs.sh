#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Rebuilds the standard-tool packets of the XMP golden table (the program's own packets and the
# hand-written one are kept as they are):
#   exiftool_browser.xmp  rating, label, dates, keywords, a title with entities, develop attributes
#   exiv2_browser.xmp     exiv2's form of a rating, a label, keywords and two develop fields
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$here/exiftool_browser.xmp"
exiftool -q -o "$here/exiftool_browser.xmp" -XMP-xmp:Rating=3 -XMP-xmp:Label=Red \
  "-XMP-xmp:CreateDate=2024:05:06 10:11:12" "-XMP-xmp:ModifyDate=2024:05:07 10:11:12+02:00" \
  -XMP-dc:Subject=Harbour '-XMP-dc:Subject+=Fish & <Chips>' '-XMP-dc:Title=Quay "north"' \
  -XMP-tiff:Orientation=6 -n -api XMPShorthand=1 -XMP-crs:Exposure2012=0.5 -XMP-crs:Contrast2012=-20
empty='<?xpacket begin="'$'\xef\xbb\xbf''" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"></rdf:RDF></x:xmpmeta><?xpacket end="w"?>'
printf '%s' "$empty" > "$here/exiv2_browser.xmp"
exiv2 -M "set Xmp.xmp.Rating 5" -M "set Xmp.xmp.Label Green" -M "set Xmp.dc.subject XmpBag Sea" \
  -M "set Xmp.dc.subject XmpBag Rock & Roll" -M "set Xmp.crs.Exposure2012 -1.5" \
  -M "set Xmp.crs.ToneCurvePV2012 XmpSeq 0, 0" -M "set Xmp.crs.ToneCurvePV2012 XmpSeq 255, 230" \
  modify "$here/exiv2_browser.xmp"
