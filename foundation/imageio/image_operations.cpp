// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry check, turning by an EXIF orientation and the orientation transforms.
#include "foundation/imageio/image_operations.h"

#include "foundation/imageio/pixel_conversion.h"

#include <cstring>
#include <vector>

namespace vxlib::imageio {

namespace image_operations_detail {

void setOperationError(std::string* error, const char* text) {
  if (error) *error = text;
}

// EXIF codes by position: position 4 and above is mirrored, the position modulo 4 the clockwise
// quarter turns.
constexpr int32_t kOrientationByTransform[8] = {1, 6, 3, 8, 2, 7, 4, 5};

} // namespace image_operations_detail

bool checkImage(const Image& image, std::string* error) {
  if (image.width < 1 || image.height < 1) {
    image_operations_detail::setOperationError(error, "the image is empty");
    return false;
  }
  const uint64_t rowLength = uint64_t(image.width) * bytesPerPixel(image.format);
  // rowBytes comes from outside the record's own code; the products are checked for overflow.
  uint64_t lastRowStart = 0;
  uint64_t needed = 0;
  if (image.rowBytes < rowLength ||
      __builtin_mul_overflow(image.rowBytes, uint64_t(image.height - 1), &lastRowStart) ||
      __builtin_add_overflow(lastRowStart, rowLength, &needed) || image.pixels.size() < needed) {
    image_operations_detail::setOperationError(error, "the image buffer is smaller than its dimensions");
    return false;
  }
  return true;
}

bool applyOrientation(const Image& image, int32_t orientation, Image& output, std::string* error) {
  if (!checkImage(image, error)) return false;
  if (orientation < 1 || orientation > 8) {
    image_operations_detail::setOperationError(error, "the orientation is not 1\u20268");
    return false;
  }
  if (orientation == 1) {
    output = image;
    output.orientation = 1;
    return true;
  }
  const uint32_t bpp = bytesPerPixel(image.format);
  const size_t rowLength = size_t(image.width) * bpp;
  // orientPixels reads tight rows: padded rows are packed first.
  std::vector<uint8_t> packed;
  const uint8_t* source = image.pixels.data();
  if (image.rowBytes != rowLength) {
    packed.resize(rowLength * size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y)
      std::memcpy(packed.data() + rowLength * size_t(y), image.pixels.data() + image.rowBytes * uint64_t(y),
                  rowLength);
    source = packed.data();
  }
  std::vector<uint8_t> turned;
  int width = 0;
  int height = 0;
  pixel::orientPixels(source, image.width, image.height, int(bpp), orientation, turned, width, height);

  Image result = describedLike(image);
  result.width = width;
  result.height = height;
  result.rowBytes = uint64_t(width) * bpp;
  result.pixels = std::move(turned);
  result.orientation = 1;
  output = std::move(result);
  return true;
}

OrientationTransform transformOfOrientation(int32_t orientation) {
  for (int32_t i = 0; i < 8; ++i)
    if (image_operations_detail::kOrientationByTransform[i] == orientation) return {i >= 4, i % 4};
  return {};
}

bool isIdentityTransform(const OrientationTransform& transform) {
  return transform.isIdentity();
}

} // namespace vxlib::imageio
