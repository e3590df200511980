// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel helpers of the viewer library's drawing tests: reading one pixel of an RGBA image and
// measuring where a colour occurs.
#pragma once

#include "foundation/imageio/image.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pm::test {

inline std::array<int, 4> rgbaAt(const vxlib::imageio::Image& image, int x, int y) {
  const uint8_t* p = image.pixels.data() + size_t(y) * image.rowBytes + size_t(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The rows [first, last] that hold a pixel within `slack` of the colour in every channel;
// {-1, -1} when none does.
inline std::array<int, 2> rowsHolding(const vxlib::imageio::Image& image, std::array<int, 3> colour,
                                      int slack) {
  std::array<int, 2> rows{-1, -1};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const auto p = rgbaAt(image, x, y);
      if (std::abs(p[0] - colour[0]) <= slack && std::abs(p[1] - colour[1]) <= slack &&
          std::abs(p[2] - colour[2]) <= slack) {
        if (rows[0] < 0) rows[0] = y;
        rows[1] = y;
        break;
      }
    }
  return rows;
}

inline std::vector<unsigned char> pixelBytes(const vxlib::imageio::Image& image) {
  return std::vector<unsigned char>(image.pixels.begin(), image.pixels.end());
}

} // namespace pm::test
