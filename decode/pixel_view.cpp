// SPDX-License-Identifier: GPL-3.0-or-later
// Copying a pixel view into an image and reducing 16-bit pixels to 8 bits.
#include "decode/pixel_view.h"

#include <cstring>

namespace pm::decode {

bool copyPixelView(const PixelView& view, vxlib::imageio::Image& output, std::string* error) {
  if (view.data == nullptr || view.width <= 0 || view.height <= 0) {
    if (error) *error = "the image is empty";
    return false;
  }
  // The product is taken in 64 bits so that a wide row cannot overflow 32-bit arithmetic.
  const uint64_t rowLength = uint64_t(view.width) * vxlib::imageio::bytesPerPixel(view.pixelFormat);
  // The sign is tested first, because a negative rowBytes cast to unsigned would become huge and
  // pass the length test.
  if (view.rowBytes < 0 || uint64_t(view.rowBytes) < rowLength) {
    if (error) *error = "the image rows are shorter than its width";
    return false;
  }
  // The copy is built in a local image and moved out at the end, so the view may even point into
  // output's own pixels.
  vxlib::imageio::Image image;
  image.width = view.width;
  image.height = view.height;
  image.format = view.pixelFormat;
  image.hasAlpha = view.hasAlpha;
  image.premultiplied = view.premultiplied;
  image.rowBytes = rowLength;
  image.pixels.resize(size_t(rowLength) * size_t(view.height));
  // Source rows advance by the view's rowBytes and copied rows by rowLength, which drops the
  // padding. With 100 rgba8 pixels in rows of 448 bytes, 400 are copied and 48 skipped.
  for (int32_t y = 0; y < view.height; ++y)
    std::memcpy(image.pixels.data() + rowLength * uint64_t(y),
                view.data + uint64_t(view.rowBytes) * uint64_t(y), size_t(rowLength));
  output = std::move(image);
  return true;
}

void reduceTo8Bit(vxlib::imageio::Image& image) {
  if (image.format != vxlib::imageio::PixelFormat::rgba16) return;
  const size_t width = size_t(std::max(image.width, 0));
  const size_t height = size_t(std::max(image.height, 0));
  // The buffer starts zeroed, so rows that are not reached below stay zero.
  std::vector<uint8_t> reduced(width * height * 4);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = image.pixels.data() + image.rowBytes * y;
    uint8_t* out = reduced.data() + width * 4 * y;
    // A short buffer (which the geometry check refuses) keeps whatever rows it holds.
    if (image.rowBytes * y + width * 8 > image.pixels.size()) break;
    for (size_t i = 0; i < width * 4; ++i) {
      // Samples are stored low byte first, and assembling them by hand works on any host byte
      // order.
      const uint32_t v = uint32_t(in[2 * i] | (uint32_t(in[2 * i + 1]) << 8));
      // 257 is 65535 / 255, so full scale maps to full scale, and adding 128 rounds to nearest:
      // 128 gives 0, 129 gives 1, 32768 gives 128 and 65535 gives 255.
      out[i] = uint8_t((v + 128) / 257);
    }
  }
  image.pixels = std::move(reduced);
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = uint64_t(width) * 4;
}

} // namespace pm::decode
