// SPDX-License-Identifier: GPL-3.0-or-later
// The output colour-space table: the seven spaces a develop can deliver in ("cr.colorSpace"), with
// the texts of the editor's menus, the space the result is delivered in, how a source file's codes
// are read, and the HDR ceiling and peak; and the look-ups from a colour-space name.
//
// The table is constant; every function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace pm::decode {

// How a source file's codes are read under an output space.
enum ColorSpaceInterpretation : int32_t {
  kInterpretAsDecoded = 0,
  kInterpretPQ = 1,
  kInterpretHLG = 2,
  kInterpretDisplayP3 = 3, // assigned, not converted
  kInterpretAdobeRGB = 4,  // assigned, not converted
};

// One row of the output colour-space table.
struct ColorSpaceRow {
  std::string_view id;    // "cr.colorSpace" value; empty for the standard space
  std::string_view label; // short name in menus
  std::string_view title;
  std::string_view description; // shown in the editor's colour-space menus
  std::string_view outputSpace; // "srgb", "p3-d65", "adobe-rgb" (node colour-space ids) or "hdr"
  int32_t interpretation = kInterpretAsDecoded;
  float hdrCeiling = 0; // multiples of white
  float hdrPeak = 0;    // multiples of white
  int32_t flag = 0;     // read by the editor's menus and the delivery
};

inline constexpr int32_t kColorSpaceCount = 7;

// Index 0 to 6 of a colour-space text, compared lower-cased (C tolower) with the ids of rows
// 1 to 6; no match (the empty text and "standard" included) gives 0.
int32_t colorSpaceIndexOf(std::string_view text);
// The row at an index; above 6 (or negative) gives row 0.
const ColorSpaceRow& colorSpaceAt(int32_t index);

// How an ordinary image's codes are read under a colour-space name, lower-cased per byte: "pq" 1,
// "hlg" 2, "p3-assign" 3, "adobergb-assign" 4, anything else (the empty text and "p3" included) 0.
int32_t JWColorSpaceCodeFromName(std::string_view text);

} // namespace pm::decode
