// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one look-preset input goes through, shared by the libFuzzer target and the
// fixed-seed mutation test: the input as a preset's text, as a base-85 big table and as the raw
// LookTable and RGB table blobs. Any input either fails cleanly or gives records whose sizes hold
// to their divisions.
#pragma once

#include "editor/camera_profile_data.h"
#include "raw/mgraw_colour.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace pm::editor::look_fuzz {

using fuzz_support::require;

inline void checkTable(const JWHueSatTable& t) {
  if (!t.valid) return;
  require(t.hueDivisions >= 1 && t.saturationDivisions >= 2 && t.valueDivisions >= 1);
  const uint64_t entries = t.hueDivisions * t.saturationDivisions * t.valueDivisions;
  require(entries <= kLookTableMaxEntries);
  require(t.values.size() == entries * 3);
}

inline void checkRgb(const JWCameraProfileLookData& look) {
  if (look.rgbDivisions == 0) {
    require(look.rgbValues.empty());
    return;
  }
  const uint64_t n = look.rgbDivisions;
  require(n >= 2 && n <= kRgbTableMaxDivisions);
  require(look.rgbValues.size() == n * n * n * 3);
  for (float v : look.rgbValues) require(v >= 0 && v <= 1);
  require(look.rgbPrimaries >= 0 && look.rgbPrimaries <= 4 && look.rgbGamma >= 0 && look.rgbGamma <= 4);
}

inline void checkLookPreset(std::string_view text) {
  static const bool hooked = [] {
    mgraw::setCompressionHooks(mgraw::zlibInflate, mgraw::CodecHooks::encodedImageDecoder());
    return true;
  }();
  (void)hooked;
  JWCameraProfileLookData look;
  const bool applies = JWCameraProfileLookDataParse(text, look);
  checkTable(look.lookTable);
  checkRgb(look);
  for (const auto& curve : look.curves) require(curve.size() % 2 == 0);
  if (applies)
    require(look.lookTable.valid || look.rgbDivisions != 0 || look.grayscale || !look.curves[0].empty());

  const std::vector<uint8_t> table = JWXMPBigTableDecode(text);
  require(table.size() <= kBigTableMaxBytes);

  const std::vector<uint8_t> bytes(text.begin(), text.end());
  checkTable(JWLookTableFromBytes(bytes));
  JWCameraProfileLookData rgb;
  JWRGBTableFromBytes(bytes, rgb);
  checkRgb(rgb);
}

} // namespace pm::editor::look_fuzz
