// SPDX-License-Identifier: GPL-3.0-or-later
// The row loop of a helper kernel: each destination pixel of rows [y0, y1) taken at its centre.
#pragma once

#include "develop/develop_vec.h"

#include <cstddef>
#include <cstdint>

namespace pm::develop {

// Writes pixelAt(x + 0.5, y + 0.5) (a Vec4f) as RGBA floats into `out`, row stride width × 4.
template <class PixelAt>
void writeHelperRows(int32_t width, int32_t y0, int32_t y1, float* out, const PixelAt& pixelAt) {
  for (int32_t y = y0; y < y1; ++y) {
    float* row = out + size_t(y - y0) * size_t(width) * 4;
    const float py = float(y) + 0.5f;
    for (int32_t x = 0; x < width; ++x) {
      const Vec4f c = pixelAt(float(x) + 0.5f, py);
      float* p = row + size_t(x) * 4;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
}

} // namespace pm::develop
