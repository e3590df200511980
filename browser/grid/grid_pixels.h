// SPDX-License-Identifier: GPL-3.0-or-later
// A delivered thumbnail turned into the texture's form: 8-bit RGBA with premultiplied alpha, rows
// packed, the delivered size. Made on a worker, never changed afterwards. Any thread.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pmg {

struct Pixels {
  std::vector<uint8_t> rgba; // width × height × 4 bytes, top row first
  int32_t width = 0;
  int32_t height = 0;
  // The texture's mipmap levels below rgba, largest first (vg::mip::byteLevelsBelow), made with
  // it so that the UI thread only uploads them.
  std::vector<std::vector<uint8_t>> levels;
};

// The image's pixels as premultiplied 8-bit RGBA, or null when the image is not a whole picture
// (no size, rows shorter than a pixel row, fewer bytes than its rows need) or its buffer cannot be
// allocated. Sizes are checked without overflow and nothing throws. No colour conversion, tone
// mapping, orientation or scaling. The levels below are made too (none when they cannot be had).
std::shared_ptr<const Pixels> makePixels(const vxlib::imageio::Image& image);

} // namespace pmg
