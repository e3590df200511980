// SPDX-License-Identifier: GPL-3.0-or-later
// Images as counted objects: pixel bytes with their geometry, layout and colour space; making,
// cropping, and reading them as RGBA rasters. Images never change once made; any thread.
#pragma once

#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Bitmap information: bits 0-4 the alpha kind, 0x100 float components, 0x7000 the byte order.
inline constexpr uint32_t kBitmapAlphaMask = 0x1F;
inline constexpr uint32_t kBitmapAlphaNone = 0;
inline constexpr uint32_t kBitmapAlphaPremultipliedLast = 1;
inline constexpr uint32_t kBitmapAlphaPremultipliedFirst = 2;
inline constexpr uint32_t kBitmapAlphaLast = 3;
inline constexpr uint32_t kBitmapAlphaFirst = 4;
inline constexpr uint32_t kBitmapAlphaNoneSkipLast = 5;
inline constexpr uint32_t kBitmapAlphaNoneSkipFirst = 6;
inline constexpr uint32_t kBitmapAlphaOnly = 7;
inline constexpr uint32_t kBitmapFloatComponents = 0x100;
inline constexpr uint32_t kBitmapByteOrderMask = 0x7000;
inline constexpr uint32_t kBitmapByteOrderDefault = 0;
inline constexpr uint32_t kBitmapByteOrder16Little = 0x1000;
inline constexpr uint32_t kBitmapByteOrder32Little = 0x2000;
inline constexpr uint32_t kBitmapByteOrder16Big = 0x3000;
inline constexpr uint32_t kBitmapByteOrder32Big = 0x4000;

struct CGRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct __CGImage : __CFObject {
  uint64_t width = 0, height = 0;
  uint64_t bitsPerComponent = 0;
  uint64_t bitsPerPixel = 0;
  uint64_t bytesPerRow = 0; // distance between rows in the data
  uint32_t bitmapInfo = 0;
  CGColorSpaceRef colorSpace = nullptr; // counted; never null once made
  CGDataProviderRef provider = nullptr; // counted; the pixel bytes, top row first
  // Set by a maker of a layout with an ignored fourth byte that wrote 255 into every pixel's
  // fourth byte, so that a reader needing opaque RGBA takes the bytes without looking at them all.
  bool fourthBytesOpaque = false;
  __CGImage() : __CFObject(&CFKindOperations<__CGImage, kCGImageTypeTag>::table) {}
  ~__CGImage();
};
using CGImageRef = const __CGImage*;

// An image over the provider's bytes; null when the provider has no data, a size or depth is 0,
// or the data is shorter than bytesPerRow × (height − 1) plus the last row's pixels (a size that
// does not fit 64 bits counts as too short). No space means the named sRGB space. The layout is
// checked only when the image is read.
CGImageRef CGImageCreate(uint64_t width, uint64_t height, uint64_t bitsPerComponent, uint64_t bitsPerPixel,
                         uint64_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo,
                         CGDataProviderRef provider);

// The whole pixels the rectangle touches (rows from the top of the data), clamped to the image,
// in a new packed image; null for null, an empty intersection or a depth not a multiple of 8 bits.
CGImageRef croppedImage(CGImageRef image, const CGRect& rect);

// Pixel layouts images and contexts may use, by their order in memory.
enum class RasterLayout : int32_t {
  gray8,   // one 8-bit gray sample
  rgba8,   // R, G, B, A bytes
  rgbx8,   // R, G, B bytes and an ignored fourth byte
  bgra8,   // B, G, R, A bytes
  rgba16,  // unsigned 16-bit little-endian channels
  rgba16f, // half floats
  rgba32f, // single floats
};

enum class RasterAlpha : int32_t { opaque, premultiplied, unpremultiplied };

// A layout that images and contexts accept, with the colour it is drawn in.
struct RasterInfo {
  uint64_t width = 0, height = 0;
  RasterLayout layout = RasterLayout::rgba8;
  RasterAlpha alpha = RasterAlpha::opaque;
  std::shared_ptr<const CGColorProfile> colorProfile; // the space's, or sRGB's when there is none
  uint32_t bytesPerPixel() const;
};

// Sides above this are refused: pixel records count in 32-bit signed integers.
inline constexpr uint64_t kMaxRasterSide = 0x7FFFFFFF;

// The layout of these parameters, or nothing when none is accepted (only 8-bit opaque gray, and
// RGB with an alpha or filler channel: 8-bit RGBA or BGRA, 16-bit integer or half float RGBA in
// 16-bit little-endian order, 32-bit float RGBA). A missing space counts as RGB.
std::optional<RasterInfo> rasterInfoFor(uint64_t width, uint64_t height, uint64_t bitsPerComponent,
                                        uint64_t bitsPerPixel, uint32_t bitmapInfo, CGColorSpaceRef space);

// An image's pixels as packed RGBA of one of the record formats (rgba8 for 8-bit layouts, gray
// repeated in R, G and B), with their alpha kind and colour. Opaque layouts get a full alpha.
struct RasterImage {
  vxlib::imageio::Image pixels; // hasAlpha / premultiplied follow `alpha`
  RasterAlpha alpha = RasterAlpha::opaque;
  std::shared_ptr<const CGColorProfile> colorProfile;
};

// A copy of the image's pixels in raster form. Besides the accepted layouts, opaque 24-bit RGB and
// 48-bit integer RGB (big-endian unless the order is 16-bit little-endian) are converted. Nothing
// for null, a provider without data, any other layout, or pixels beyond the memory limit.
std::optional<RasterImage> rasterImageOf(CGImageRef image);

// The image's pixels as packed RGBA of `format` with straight alpha (full alpha when opaque), in
// the image's own colour space. False when the image cannot be read.
bool readImagePixels(CGImageRef image, vxlib::imageio::PixelFormat format, std::vector<uint8_t>& out);
