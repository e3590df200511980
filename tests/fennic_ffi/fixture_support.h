// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the bridge library's tests: synthetic DNGs through mkrawfixture, TIFF reading.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fennic_test {

// Writes a DNG with mkrawfixture (arguments after --out); returns its path, empty on failure.
std::string makeDng(const std::string& name, const std::vector<std::string>& args);

struct TiffPixels {
  uint32_t width = 0, height = 0, channels = 0;
  std::vector<double> values; // row-major, interleaved
  double at(uint32_t x, uint32_t y, uint32_t c = 0) const {
    return values[(size_t(y) * width + x) * channels + c];
  }
};

// Reads a 16-bit integer or 32-bit float TIFF (single strip or several); empty on failure.
TiffPixels readTiff(const std::string& path);

struct ImageDeleter {
  void operator()(FennicImage* image) const { fennic_free_image(image); }
};
using ImagePtr = std::unique_ptr<FennicImage, ImageDeleter>;

inline const float* pixel(const FennicImage& image, int x, int y) {
  return image.pixels + (size_t(y) * size_t(image.width) + size_t(x)) * 3;
}

} // namespace fennic_test
