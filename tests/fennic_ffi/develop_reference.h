// SPDX-License-Identifier: GPL-3.0-or-later
// The float develop as one whole-picture step after another on one thread: the reference the
// library's tiled, threaded and vectorised develop must reproduce.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fennic_test {

struct ReferencePicture {
  int32_t width = 0, height = 0, orientation = 1;
  std::vector<float> pixels; // width * height * 3
  FennicHotPixelStats stats{};
};

// Turns a width x height RGB picture for an EXIF orientation code, one pixel at a time.
std::vector<float> referenceOrient(const std::vector<float>& in, int32_t& width, int32_t& height,
                                   int orientation);

// Decodes like fennic_decode_path_ex with {half, hot_pixels, k}; none when that fails.
std::optional<ReferencePicture> referenceDecode(const std::string& path, bool half, bool hot_pixels, float k);

} // namespace fennic_test
