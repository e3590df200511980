// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of look presets: the input as a preset's text, as a base-85 big table and as the
// raw LookTable and RGB table blobs. Any input either fails cleanly or gives records whose sizes
// hold to their divisions.
#include "editor/camera_profile_data.h"
#include "raw/mgraw_colour.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkTable(const pm::editor::JWHueSatTable& t) {
  if (!t.valid) return;
  require(t.hueDivisions >= 1 && t.saturationDivisions >= 2 && t.valueDivisions >= 1);
  const uint64_t entries = t.hueDivisions * t.saturationDivisions * t.valueDivisions;
  require(entries <= pm::editor::kLookTableMaxEntries);
  require(t.values.size() == entries * 3);
}

void checkRgb(const pm::editor::JWCameraProfileLookData& look) {
  if (look.rgbDivisions == 0) {
    require(look.rgbValues.empty());
    return;
  }
  const uint64_t n = look.rgbDivisions;
  require(n >= 2 && n <= pm::editor::kRgbTableMaxDivisions);
  require(look.rgbValues.size() == n * n * n * 3);
  for (float v : look.rgbValues) require(v >= 0 && v <= 1);
  require(look.rgbPrimaries >= 0 && look.rgbPrimaries <= 4 && look.rgbGamma >= 0 && look.rgbGamma <= 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooked = [] {
    mgraw::setCompressionHooks(mgraw::zlibInflate, mgraw::CodecHooks::encodedImageDecoder());
    return true;
  }();
  (void)hooked;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  pm::editor::JWCameraProfileLookData look;
  const bool applies = pm::editor::JWCameraProfileLookDataParse(text, look);
  checkTable(look.lookTable);
  checkRgb(look);
  for (const auto& curve : look.curves) require(curve.size() % 2 == 0);
  if (applies)
    require(look.lookTable.valid || look.rgbDivisions != 0 || look.grayscale || !look.curves[0].empty());

  const std::vector<uint8_t> table = pm::editor::JWXMPBigTableDecode(text);
  require(table.size() <= pm::editor::kBigTableMaxBytes);

  const std::vector<uint8_t> bytes(data, data + size);
  checkTable(pm::editor::JWLookTableFromBytes(bytes));
  pm::editor::JWCameraProfileLookData rgb;
  pm::editor::JWRGBTableFromBytes(bytes, rgb);
  checkRgb(rgb);
  return 0;
}
