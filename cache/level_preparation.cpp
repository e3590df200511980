// SPDX-License-Identifier: GPL-3.0-or-later
// Level image preparation: tone map of HDR pixels to 8-bit sRGB, and the crop.
#include "cache/level_preparation.h"

namespace pm::cache {

HdrPixelReader::HdrPixelReader(const vxlib::imageio::Image& image) : image_(image) {}

void HdrPixelReader::read(int32_t row, int32_t column, float rgba[4]) const {
  rgba[0] = rgba[1] = rgba[2] = 0;
  rgba[3] = 1;
}

vxlib::imageio::Image prepareLevelImage(const vxlib::imageio::Image& image) {
  return image;
}

bool toneMapToSRGB8(const vxlib::imageio::Image& image, vxlib::imageio::Image& output, std::string* error) {
  if (error)
    *error = "the image is not half float / float";
  return false;
}

bool cropToRect(const vxlib::imageio::Image& image, double top, double left, double bottom, double right,
                vxlib::imageio::Image& output) {
  return false;
}

} // namespace pm::cache
