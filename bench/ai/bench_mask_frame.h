// SPDX-License-Identifier: GPL-3.0-or-later
// The frame the mask benches compute on: 2048 x 1365 RGBA, a lighter rectangle (the "subject")
// on a darker ground, with a little deterministic noise so that no step can shortcut flat rows.
#pragma once

#include "ai/mask_compute.h"

#include <cstddef>
#include <cstdint>

namespace pm::bench {

inline pm::ai::JWMaskBitmap subjectFrame() {
  pm::ai::JWMaskBitmap frame;
  frame.width = 2048;
  frame.height = 1365;
  frame.channels = 4;
  frame.pixels.resize(size_t(frame.width) * size_t(frame.height) * 4);
  uint32_t x = 12345;
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const size_t pixel = i / 4;
    const bool inside =
        (pixel % 2048) > 600 && (pixel % 2048) < 1400 && pixel / 2048 > 300 && pixel / 2048 < 1000;
    frame.pixels[i] = uint8_t((inside ? 180 : 60) + (x >> 28));
  }
  return frame;
}

} // namespace pm::bench
