// SPDX-License-Identifier: GPL-3.0-or-later
// Describing a decoded raw image for the DNG writer.
#include "fennic_ffi/dng_raw_convert.h"

#include <algorithm>
#include <set>

namespace fennic {

// Leaves `samples` empty for the caller to fill, as denormalise does in the mosaic writer.
DngRawImage dngImageDescription(const RawImage& raw) {
  DngRawImage img;
  img.width = raw.width;
  img.height = raw.height;
  img.cpp = raw.components;
  if (raw.cfa && raw.components == 1) {
    img.photometric = DngPhotometric::Cfa;
    img.cfaRows = raw.cfa->height;
    img.cfaCols = raw.cfa->width;
    img.cfaPattern = raw.cfa->colour;
    // The set yields each colour code once in ascending order, so a pattern of 0, 1, 1, 2 gives
    // planes 0, 1, 2.
    const std::set<uint8_t> colours(raw.cfa->colour.begin(), raw.cfa->colour.end());
    img.planeColours.assign(colours.begin(), colours.end());
  } else {
    img.photometric = raw.components == 3 ? DngPhotometric::LinearRgb : DngPhotometric::Monochrome;
  }
  const uint32_t white = raw.white_levels.empty() ? 65535 : raw.white_levels.front();
  // Per-component levels are used only when their count matches. Otherwise the first level, or
  // 65535 if there is none, applies to every component.
  if (raw.white_levels.size() == raw.components)
    img.whiteLevels = raw.white_levels;
  else
    img.whiteLevels.assign(raw.components, white);
  const uint32_t top = *std::max_element(img.whiteLevels.begin(), img.whiteLevels.end());
  // Finds the smallest width that holds the top level: 16383 needs 14 bits, 16384 needs 15. The
  // search stops at 16.
  img.bits = 2;
  while (img.bits < 16 && (uint64_t(1) << img.bits) <= top) ++img.bits;

  // A source without a black pattern reports 0 here, which becomes a 1 x 1 pattern.
  img.blackRows = std::max<uint32_t>(1, raw.black_rows);
  img.blackCols = std::max<uint32_t>(1, raw.black_cols);
  const size_t positions = size_t(img.blackRows) * img.blackCols;
  img.blackLevels.clear();
  // A list that does not match the pattern size is reduced to its first level, repeated at every
  // position; an empty list gives 0. Each position is stored once per component.
  for (size_t p = 0; p < positions; ++p) {
    URational b{0, 1};
    if (raw.black_levels.size() == positions)
      b = raw.black_levels[p];
    else if (!raw.black_levels.empty())
      b = raw.black_levels.front();
    if (b.den == 0) b = {0, 1}; // a zero denominator reads as 0
    for (uint32_t c = 0; c < img.cpp; ++c) img.blackLevels.push_back(b);
  }
  img.activeArea = raw.active_area;
  img.cropArea = raw.crop_area;
  for (int c = 0; c < 4; ++c) img.wb[c] = raw.wb[c];
  for (const auto& [illuminant, m] : raw.colour_matrices) img.colourMatrices.push_back({illuminant, m});
  img.make = raw.make;
  img.model = raw.model;
  // Invalid codes become 0, which the mosaic writer takes as "none" and leaves the tag out.
  img.orientation = raw.orientation >= 1 && raw.orientation <= 8 ? uint16_t(raw.orientation) : 0;
  return img;
}

} // namespace fennic
