// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode: one file to an upright linear RGB float picture with its shot facts.
#pragma once

#include "fennic_ffi/internal.h"

#include <optional>
#include <string>
#include <vector>

namespace fennic {

// Developed values above the white level are kept up to this.
constexpr float kMaxOutputValue = 64.0f;

struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> pixels; // width * height * 3
  int32_t orientation = 1;
  float iso = 0, exposure_time = 0, f_number = 0, focal_length = 0;
  float wb[3] = {1, 1, 1};
  std::string make, model;
};

// Runs the whole decode; nothing on failure. Every worker thread is joined before it returns.
std::optional<DecodedPicture> decodeCore(const std::string& path, bool half, bool hot_pixels, float k,
                                         FennicHotPixelStats& stats);

// Turns a W x H picture upright for EXIF codes 2..8 (5..8 swap width and height).
std::vector<float> orientPixels(const std::vector<float>& in, int32_t& width, int32_t& height,
                                int orientation);

// The picture's white-balance triple: the raw image's first three when all are finite and
// positive, else 1, 1, 1.
void pictureWhiteBalance(const RawImage& raw, float out[3]);

} // namespace fennic
