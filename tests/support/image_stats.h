// SPDX-License-Identifier: GPL-3.0-or-later
// Small measures of an 8-bit RGBA picture for tests: the spread of its colour values (a flat
// stand-in has none) and the mean of a rectangle (where a feature of a fixture landed).
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/imageio/image_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// The file's pixels as 16-bit RGBA values, rows packed; empty when it does not decode.
inline std::vector<uint16_t> channels16(const std::string& path) {
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = vxlib::imageio::PixelFormat::rgba16;
  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(path, options, image, &error)) return {};
  std::vector<uint16_t> out(size_t(image.width) * size_t(image.height) * 4);
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(image.width) * 4,
                image.pixels.data() + size_t(y) * image.rowBytes, size_t(image.width) * 8);
  return out;
}

} // namespace pm::test
