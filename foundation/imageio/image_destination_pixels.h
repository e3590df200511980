// SPDX-License-Identifier: GPL-3.0-or-later
// Image destinations: an image's pixels read for the encoder, with the colour profile to embed.
#pragma once

#include "foundation/imageio/pixel_conversion.h"

#include <cstdint>
#include <string>
#include <vector>

struct __CGImage;

namespace vxlib::imageio::detail {

// Packed straight-alpha pixels of an image in its own colour space, and how that space is written.
struct WritablePixels {
  std::vector<uint8_t> buffer; // the rows, packed
  PixelView view;              // over buffer
  std::string iccProfile;      // the profile to embed; empty for none
  bool writeProfile =
      false;         // the space is not plain sRGB (an empty iccProfile then means none could be made)
  bool isPQ = false; // the space is "kCGColorSpaceITUR_2100_PQ"
};

// Reads the image: rgba8 or rgba16 for integer samples (by bits per component), rgba16f or
// rgba32f for float ones. False when the image's layout cannot be read.
bool readPixelsForWriting(const __CGImage* image, WritablePixels& out);

} // namespace vxlib::imageio::detail
