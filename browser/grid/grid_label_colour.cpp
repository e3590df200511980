// SPDX-License-Identifier: GPL-3.0-or-later
// Colour label bytes and names.
#include "browser/grid/grid_label_colour.h"

#include <cstdlib>

namespace pmg {

namespace grid_label_colour_detail {

struct Reference {
  int r, g, b;
  const char* name;
};

// Matched in this order; the first within the tolerance wins.
constexpr Reference kReferences[] = {
    {255, 69, 58, "red label"},   {255, 214, 10, "yellow label"}, {50, 215, 75, "green label"},
    {10, 132, 255, "blue label"}, {191, 90, 242, "purple label"},
};
// Largest per-channel difference that still counts as the reference colour.
constexpr int kTolerance = 40;

} // namespace grid_label_colour_detail

uint8_t labelChannelByte(float channel) {
  float v = channel * 255.0f;
  if (!(v > 0.0f)) return 0; // NaN too
  if (v >= 255.0f) return 255;
  return uint8_t(v);
}

LabelBytes labelColourBytes(const NVGcolor& colour) {
  return {labelChannelByte(colour.r), labelChannelByte(colour.g), labelChannelByte(colour.b)};
}

const char* colourLabelName(const NVGcolor& colour) {
  LabelBytes c = labelColourBytes(colour);
  for (const auto& ref : grid_label_colour_detail::kReferences) {
    if (std::abs(c.r - ref.r) <= grid_label_colour_detail::kTolerance &&
        std::abs(c.g - ref.g) <= grid_label_colour_detail::kTolerance &&
        std::abs(c.b - ref.b) <= grid_label_colour_detail::kTolerance)
      return ref.name;
  }
  return "colour label";
}

} // namespace pmg
