// SPDX-License-Identifier: GPL-3.0-or-later
// The output colour-space table and its look-ups.
#include "decode/output_color_spaces.h"

#include "foundation/compat/ns_strings.h"
#include <array>
#include <string>

namespace pm::decode {

namespace output_color_spaces_detail {

// A row's position is its index, so reordering rows changes what colorSpaceIndexOf returns. Row 0
// doubles as the fallback of both index functions. Ids have to be lower case, since they are
// compared with lower-cased text. The values are positional and follow the field order of
// ColorSpaceRow.
constexpr std::array<ColorSpaceRow, kColorSpaceCount> kColorSpaces = {{
    {"", "Standard", "Standard (Rec.709 linear)",
     "Sliders in ProPhoto RGB linear; the editor and exports in sRGB", "srgb", kInterpretAsDecoded, 0.0f,
     0.0f, 0},
    {"p3", "P3", "P3 (Display P3, SDR)",
     "Sliders in ProPhoto RGB linear; the camera's colours inside Display P3 delivered: the editor and "
     "exports in Display P3 (SDR)",
     "p3-d65", kInterpretAsDecoded, 0.0f, 0.0f, 0},
    {"hdr", "HDR", "HDR (Rec.2020 linear)",
     "Sliders in ProPhoto RGB linear; the highlights above white delivered: the editor and exports in HDR",
     "hdr", kInterpretAsDecoded, 64.0f, 0.0f, 0},
    {"p3-assign", "Display P3", "Display P3",
     "SDR, Display P3 assigned: the file's codes are read as Display P3 (assigned, not converted: the "
     "colours get more saturated, nothing clipped to sRGB); delivered in Display P3",
     "p3-d65", kInterpretDisplayP3, 0.0f, 0.0f, 1},
    {"adobergb-assign", "Adobe RGB (1998)", "Adobe RGB (1998)",
     "SDR, Adobe RGB (1998) assigned: the file's codes are read as Adobe RGB (assigned, not converted: the "
     "colours get more saturated); delivered in Adobe RGB (1998), its greens beyond Display P3 kept",
     "adobe-rgb", kInterpretAdobeRGB, 0.0f, 0.0f, 0},
    {"pq", "Rec. ITU-R BT.2100 PQ", "Rec. ITU-R BT.2100 PQ",
     "HDR, PQ: the file's codes are read as PQ signal (assigned, not converted: code 148 = white = 203 "
     "nit, 255 = 49x white)",
     "hdr", kInterpretPQ, 64.0f, 0.0f, 0},
    {"hlg", "Rec. ITU-R BT.2100 HLG", "Rec. ITU-R BT.2100 HLG",
     "HDR, HLG: the file's codes are read as HLG signal (assigned, not converted: code 191 = white = 203 "
     "nit, 255 = 4.92x white, HLG's 1000 nit)",
     "hdr", kInterpretHLG, 4.92f, 4.92f, 0},
}};

} // namespace output_color_spaces_detail

int32_t colorSpaceIndexOf(std::string_view text) {
  namespace d = output_color_spaces_detail;
  const std::string lower = pm::text::asciiLowercase(text);
  // Row 0 is left out because it is the answer for no match. "HLG" is lowered to "hlg" and found
  // at index 6.
  for (int32_t i = 1; i < kColorSpaceCount; ++i) {
    if (d::kColorSpaces[static_cast<size_t>(i)].id == lower) return i;
  }
  return 0;
}

const ColorSpaceRow& colorSpaceAt(int32_t index) {
  // An index out of range becomes the standard row instead of reading past the table. The returned
  // reference points into the constant table, so it stays valid for the whole run.
  if (index < 0 || index >= kColorSpaceCount) index = 0;
  return output_color_spaces_detail::kColorSpaces[static_cast<size_t>(index)];
}

// Returns ColorSpaceInterpretation values, not table indexes: "pq" is row 5 but code 1. The
// numbers repeat both the enum and the interpretation column of the table, so a change to one
// needs the same change in the others. "p3" and "hdr" give 0, as their rows do.
int32_t JWColorSpaceCodeFromName(std::string_view text) {
  const std::string lower = pm::text::asciiLowercase(text);
  if (lower == "pq") return 1;
  if (lower == "hlg") return 2;
  if (lower == "p3-assign") return 3;
  if (lower == "adobergb-assign") return 4;
  return 0;
}

} // namespace pm::decode
