// SPDX-License-Identifier: GPL-3.0-or-later
// Small measures of an 8-bit RGBA picture for tests: the spread of its colour values (a flat
// stand-in has none) and the mean of a rectangle (where a feature of a fixture landed).
#pragma once

#include "foundation/imageio/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pm::test {

// Standard deviation of the R, G and B values together, in 0 to 255 units; 0 for anything but
// a non-empty rgba8 picture.
inline double channelStdDev(const vxlib::imageio::Image& image) {
  if (image.format != vxlib::imageio::PixelFormat::rgba8 || image.width < 1 || image.height < 1) return 0;
  double sum = 0, squares = 0;
  uint64_t count = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + image.rowBytes * uint64_t(y);
    for (int32_t x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double v = row[x * 4 + c];
        sum += v;
        squares += v * v;
        ++count;
      }
  }
  const double mean = sum / double(count);
  return std::sqrt(std::max(0.0, squares / double(count) - mean * mean));
}

// Mean of the R, G and B values of the pixels [x0, x1) × [y0, y1) of an rgba8 picture, clamped
// to the picture; 0 for an empty rectangle.
inline double meanValue(const vxlib::imageio::Image& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::clamp(x0, 0, image.width), x1 = std::clamp(x1, 0, image.width);
  y0 = std::clamp(y0, 0, image.height), y1 = std::clamp(y1, 0, image.height);
  double sum = 0;
  uint64_t count = 0;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* row = image.pixels.data() + image.rowBytes * uint64_t(y);
    for (int32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c, ++count) sum += row[x * 4 + c];
  }
  return count ? sum / double(count) : 0;
}

} // namespace pm::test
