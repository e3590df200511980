// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the cache tests: synthetic images, source files made by standard tools, the log.
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <string>

namespace pm::cache::test {

// An sRGB rgba8 image of zeros, for the generators below to fill.
inline vxlib::imageio::Image blankRgba8Image(int32_t width, int32_t height) {
  vxlib::imageio::Image image;
  image.width = width;
  image.height = height;
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = static_cast<uint64_t>(width) * 4;
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  image.bitsPerComponent = 8;
  image.pixels.resize(image.rowBytes * height);
  return image;
}

// An 8-bit image with a gradient.
inline vxlib::imageio::Image gradientImage(int32_t width, int32_t height) {
  vxlib::imageio::Image image = blankRgba8Image(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + image.rowBytes * y + x * 4;
      p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = 128;
      p[3] = 255;
    }
  return image;
}

// Runs ImageMagick's convert; true on success.
inline bool convert(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string out;
  return pm::test::run(argv, &out) == 0;
}

// The whole log so far.
inline std::string logText() {
  return pm::test::readFile(pm::log::filePath());
}

} // namespace pm::cache::test
