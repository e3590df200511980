// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode: one file to an upright linear RGB float picture with its shot facts.
#pragma once

#include "fennic_ffi/develop_tiles.h"
#include "fennic_ffi/internal.h"
#include "fennic_ffi/pixel_block.h"

#include <optional>
#include <string>

namespace fennic {

struct DecodedPicture {
  int32_t width = 0;
  int32_t height = 0;
  PixelBlock pixels; // width * height * 3, handed to the returned record as it is
  int32_t orientation = 1;
  float iso = 0, exposure_time = 0, f_number = 0, focal_length = 0;
  float wb[3] = {1, 1, 1};
  std::string make, model;
};

// How a decode divides its work; the defaults suit every caller, tests vary them.
struct DecodeTuning {
  unsigned threads = 0; // threads of the decode, the caller's included; 0: every processor it may use
  TileShape tiles;      // zero: the develop's own tile shape
  bool shared_pixels = false; // the picture in shared memory (the RAW helper hands it over)
  int given_memory = -1; // with shared_pixels: the caller's memfd to write the picture into (not owned)
};

// Runs the whole decode; nothing on failure. Every worker thread is joined before it returns.
std::optional<DecodedPicture> decodeCore(const std::string& path, bool half, bool hot_pixels, float k,
                                         FennicHotPixelStats& stats, const DecodeTuning& tuning = {});

// The picture's white-balance triple: the raw image's first three when all are finite and
// positive, else 1, 1, 1.
void pictureWhiteBalance(const RawImage& raw, float out[3]);

} // namespace fennic
