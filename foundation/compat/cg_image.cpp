// SPDX-License-Identifier: GPL-3.0-or-later
// Image objects: making them over pixel bytes and cropping them.
#include "foundation/compat/cg_image.h"

#include <cmath>

// Makes counted image objects over a provider's bytes without copying them, and cuts rectangles
// out by copying rows into new packed data. Creation measures the data against the geometry once,
// and cropping indexes rows on the strength of that check. An image holds one count on its colour
// space and one on its provider, taken during creation and given back in the destructor. A crop
// ends in CGImageCreate as well, so its result passes the same checks.
__CGImage::~__CGImage() {
  CFRelease(colorSpace);
  CFRelease(provider);
}

namespace {

// bytesPerRow × (height − 1) + ceil(width × bitsPerPixel / 8), or nothing when it overflows.
std::optional<uint64_t> minimumDataLength(uint64_t width, uint64_t height, uint64_t bitsPerPixel,
                                          uint64_t bytesPerRow) {
  // The last row counts just its pixels, rounded up to whole bytes, so the data may end without
  // row padding: 3 pixels of 12 bits are 36 bits, or 5 bytes, and two such rows 8 bytes apart need
  // 8 + 5 = 13. The height must be at least 1, or height - 1 wraps round.
  uint64_t rowBits = 0, lastRow = 0, rows = 0, total = 0;
  if (__builtin_mul_overflow(width, bitsPerPixel, &rowBits)) return std::nullopt;
  lastRow = rowBits / 8 + (rowBits % 8 != 0 ? 1 : 0);
  if (__builtin_mul_overflow(bytesPerRow, height - 1, &rows)) return std::nullopt;
  if (__builtin_add_overflow(rows, lastRow, &total)) return std::nullopt;
  return total;
}

} // namespace

CGImageRef CGImageCreate(uint64_t width, uint64_t height, uint64_t bitsPerComponent, uint64_t bitsPerPixel,
                         uint64_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo,
                         CGDataProviderRef provider) {
  if (provider == nullptr || provider->data == nullptr) return nullptr;
  if (width == 0 || height == 0 || bitsPerComponent == 0 || bitsPerPixel == 0) return nullptr;
  const std::optional<uint64_t> needed = minimumDataLength(width, height, bitsPerPixel, bytesPerRow);
  const int64_t length = CFDataGetLength(provider->data);
  if (!needed || length < 0 || static_cast<uint64_t>(length) < *needed) return nullptr;
  CGColorSpaceRef ownSpace = nullptr;
  if (space != nullptr) {
    CFRetain(space);
    ownSpace = space;
  } else {
    // The created space already carries the count the image will own, hence no CFRetain here.
    ownSpace = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
    if (ownSpace == nullptr) return nullptr;
  }
  auto* image = new __CGImage;
  image->width = width;
  image->height = height;
  image->bitsPerComponent = bitsPerComponent;
  image->bitsPerPixel = bitsPerPixel;
  image->bytesPerRow = bytesPerRow;
  image->bitmapInfo = bitmapInfo;
  image->colorSpace = ownSpace;
  CFRetain(provider);
  image->provider = provider;
  return image;
}

CGImageRef croppedImage(CGImageRef image, const CGRect& rect) {
  if (image == nullptr || image->provider == nullptr || image->provider->data == nullptr) return nullptr;
  // A NaN would slip through the clamping below: std::max(0.0, NaN) gives 0 and std::min(w, NaN)
  // gives w, so a NaN x would select the full width.
  if (std::isnan(rect.x) || std::isnan(rect.y) || std::isnan(rect.width) || std::isnan(rect.height)) {
    return nullptr;
  }
  const double w = static_cast<double>(image->width);
  const double h = static_cast<double>(image->height);
  // Clamped in double first, so huge or infinite rectangles never reach an integer conversion.
  const double left = std::max(0.0, std::floor(std::min(rect.x, rect.x + rect.width)));
  // Edges round outwards, and min and max allow negative sizes: x 5 with width -3 covers columns 2
  // to 4.
  const double right = std::min(w, std::ceil(std::max(rect.x, rect.x + rect.width)));
  const double top = std::max(0.0, std::floor(std::min(rect.y, rect.y + rect.height)));
  const double bottom = std::min(h, std::ceil(std::max(rect.y, rect.y + rect.height)));
  if (!(left < right) || !(top < bottom) || image->bitsPerPixel % 8 != 0) return nullptr;
  const auto x0 = static_cast<uint64_t>(left), x1 = static_cast<uint64_t>(right);
  const auto y0 = static_cast<uint64_t>(top), y1 = static_cast<uint64_t>(bottom);
  const uint64_t pixelBytes = image->bitsPerPixel / 8;
  uint64_t rowBytes = 0, total = 0;
  if (__builtin_mul_overflow(x1 - x0, pixelBytes, &rowBytes) ||
      __builtin_mul_overflow(rowBytes, y1 - y0, &total) || total > static_cast<uint64_t>(INT64_MAX)) {
    return nullptr;
  }
  std::vector<uint8_t> packed;
  packed.reserve(total);
  const uint8_t* source = CFDataGetBytePtr(image->provider->data);
  for (uint64_t y = y0; y < y1; ++y) {
    // Inside the data: CGImageCreate checked every row up to width pixels.
    const uint8_t* row = source + y * image->bytesPerRow + x0 * pixelBytes;
    packed.insert(packed.end(), row, row + rowBytes);
  }
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(packed)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  // Rows now lie rowBytes apart, and the new image takes its own counts on the space and the
  // provider.
  return CGImageCreate(x1 - x0, y1 - y0, image->bitsPerComponent, image->bitsPerPixel, rowBytes,
                       image->colorSpace, image->bitmapInfo, provider.get());
}
