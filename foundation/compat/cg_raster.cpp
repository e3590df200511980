// SPDX-License-Identifier: GPL-3.0-or-later
// Which pixel layouts images and contexts accept, and reading an image's pixels as RGBA.
#include "foundation/compat/cg_color_profile.h"
#include "foundation/compat/cg_image.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/process_memory.h"

#include <algorithm>
#include <cstring>
#include <new>

using vxlib::imageio::PixelFormat;

// Decides which combinations of depth, alpha kind and byte order are accepted as a raster layout,
// and turns an image's bytes into packed RGBA. Reading goes from readImagePixels to rasterImageOf,
// which asks rasterInfoFor for a layout, falls back to two opaque RGB forms without alpha, checks
// the memory limit and then runs the matching converter. The converters do no bounds checks of
// their own: they rely on the data length verified when the image was created. Alpha stays as
// stored until readImagePixels asks for straight alpha.
uint32_t RasterInfo::bytesPerPixel() const {
  switch (layout) {
  case RasterLayout::gray8:
    return 1;
  case RasterLayout::rgba16:
  case RasterLayout::rgba16f:
    return 8;
  case RasterLayout::rgba32f:
    return 16;
  default:
    return 4;
  }
}

namespace {

bool isAlphaLast(uint32_t alpha) {
  return alpha == kBitmapAlphaPremultipliedLast || alpha == kBitmapAlphaLast ||
         alpha == kBitmapAlphaNoneSkipLast;
}

bool isAlphaFirst(uint32_t alpha) {
  return alpha == kBitmapAlphaPremultipliedFirst || alpha == kBitmapAlphaFirst ||
         alpha == kBitmapAlphaNoneSkipFirst;
}

// The two skip kinds and no alpha at all come out as opaque; whether the layout can be used is
// decided separately in rasterInfoFor.
RasterAlpha alphaTypeOf(uint32_t alpha) {
  switch (alpha) {
  case kBitmapAlphaPremultipliedLast:
  case kBitmapAlphaPremultipliedFirst:
    return RasterAlpha::premultiplied;
  case kBitmapAlphaLast:
  case kBitmapAlphaFirst:
    return RasterAlpha::unpremultiplied;
  default:
    return RasterAlpha::opaque;
  }
}

// Falls back to sRGB both for a missing space and for a space that carries no profile.
std::shared_ptr<const CGColorProfile> profileOf(CGColorSpaceRef space) {
  if (space != nullptr && space->colorSpace) return space->colorSpace;
  return pm::cg::namedProfile("kCGColorSpaceSRGB");
}

PixelFormat recordFormatOf(RasterLayout layout) {
  switch (layout) {
  case RasterLayout::rgba16:
    return PixelFormat::rgba16;
  case RasterLayout::rgba16f:
    return PixelFormat::rgba16f;
  case RasterLayout::rgba32f:
    return PixelFormat::rgba32f;
  default:
    return PixelFormat::rgba8;
  }
}

// Sets the alpha of `count` packed RGBA pixels of `channel` bytes a channel to `opaque`'s.
template <size_t channel> void fillAlphaOf(uint8_t* pixels, size_t count, const uint8_t* opaque) {
  // Starts at the first pixel's fourth channel and steps one pixel at a time: with 2-byte channels
  // that is offsets 6, 14, 22. The channel size is a template argument, so each memcpy has a fixed
  // length.
  uint8_t* alpha = pixels + 3 * channel;
  for (size_t i = 0; i < count; ++i, alpha += 4 * channel) std::memcpy(alpha, opaque + 3 * channel, channel);
}

// Sets the alpha of every pixel of packed RGBA rows to its maximum.
void fillAlpha(uint8_t* pixels, size_t count, PixelFormat format) {
  // Room for one pixel of the widest format, four 4-byte floats. setChannel writes 1.0 in the
  // format's own encoding, so integer and float formats share the code below.
  uint8_t opaque[16] = {};
  vxlib::imageio::setChannel(opaque, format, 3, 1.0f);
  // Bytes per channel: 4, 8 or 16 bytes a pixel give 1, 2 or 4.
  switch (vxlib::imageio::bytesPerPixel(format) / 4) {
  case 1:
    return fillAlphaOf<1>(pixels, count, opaque);
  case 2:
    return fillAlphaOf<2>(pixels, count, opaque);
  default:
    return fillAlphaOf<4>(pixels, count, opaque);
  }
}

void fillAlpha(std::vector<uint8_t>& pixels, PixelFormat format) {
  fillAlpha(pixels.data(), pixels.size() / vxlib::imageio::bytesPerPixel(format), format);
}

// Below this many bytes packed rows are copied on the calling thread.
constexpr size_t kParallelCopyBytes = size_t(8) << 20;
// Bands hold at least this many rows, and the parallel path needs two bands' worth, so a picture
// of few but very long rows stays on the calling thread.
constexpr size_t kRowsPerCopyBand = 32;

// Packed rows copied as they are, the alpha of an opaque layout set to its maximum row by row as
// it is copied: a large picture in bands on the parallel loop (the developed picture of a
// full-size render is read here whole).
void copyPackedRows(const uint8_t* data, uint64_t bytesPerRow, size_t outRow, size_t height,
                    PixelFormat format, bool opaque, std::vector<uint8_t>& out) {
  const size_t pixelsPerRow = outRow / vxlib::imageio::bytesPerPixel(format);
  // A 1920 × 1080 rgba8 picture is 8,294,400 bytes, just under the 8,388,608 limit, and is copied
  // serially; at 1920 × 1200 it is 9,216,000 bytes and goes parallel.
  if (outRow * height < kParallelCopyBytes || height < 2 * kRowsPerCopyBand) {
    // Rows appended as they are: a picture is not cleared first only to be overwritten.
    out.clear();
    out.reserve(outRow * height);
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* src = data + y * bytesPerRow;
      out.insert(out.end(), src, src + outRow);
    }
    if (opaque) fillAlpha(out, format);
    return;
  }
  // The buffer must have its final size before the bands start, since they write through
  // out.data() at the same time and growing it would move the memory under them.
  if (!pm::memory::resizeZeroed(out, outRow * height)) throw std::bad_alloc();
  const size_t bands =
      std::min<size_t>(height / kRowsPerCopyBand, static_cast<size_t>(vxdispatch::hardwareThreads()) * 2);
  vxdispatch::dispatch_apply(bands, vxdispatch::dispatch_get_global_queue(), [&](size_t index) {
    // Each band ends where the next begins, so every row is copied once and no two bands write the
    // same row: 100 rows in 3 bands split as 0-32, 33-65 and 66-99.
    const size_t end = height * (index + 1) / bands;
    for (size_t y = height * index / bands; y < end; ++y) {
      uint8_t* row = out.data() + y * outRow;
      std::memcpy(row, data + y * bytesPerRow, outRow);
      if (opaque) fillAlpha(row, pixelsPerRow, format);
    }
  });
}

} // namespace

std::optional<RasterInfo> rasterInfoFor(uint64_t width, uint64_t height, uint64_t bitsPerComponent,
                                        uint64_t bitsPerPixel, uint32_t bitmapInfo, CGColorSpaceRef space) {
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) return std::nullopt;
  const uint32_t alpha = bitmapInfo & kBitmapAlphaMask;
  const bool isFloat = (bitmapInfo & kBitmapFloatComponents) != 0;
  const uint32_t order = bitmapInfo & kBitmapByteOrderMask;
  const bool gray = space != nullptr && space->model == kColorSpaceModelGray;
  RasterInfo info;
  info.width = width;
  info.height = height;
  info.colorProfile = profileOf(space);
  if (gray) {
    if (bitsPerComponent != 8 || bitsPerPixel != 8 || alpha != kBitmapAlphaNone) return std::nullopt;
    info.layout = RasterLayout::gray8;
    info.alpha = RasterAlpha::opaque;
    return info;
  }
  info.alpha = alphaTypeOf(alpha);
  if (bitsPerComponent == 8 && bitsPerPixel == 32 && !isFloat) {
    // Testing both little-endian bits leaves the default order and 32-bit big-endian. The 16-bit
    // big-endian value 0x3000 contains both bits, so it is refused too.
    if (isAlphaLast(alpha) && (order & (kBitmapByteOrder16Little | kBitmapByteOrder32Little)) == 0) {
      info.layout = alpha == kBitmapAlphaNoneSkipLast ? RasterLayout::rgbx8 : RasterLayout::rgba8;
      return info;
    }
    // Alpha first in a 32-bit little-endian word puts alpha in the highest byte, which is B, G, R,
    // A in memory. The skip kind shares this layout and differs only in info.alpha being opaque.
    if (isAlphaFirst(alpha) && order == kBitmapByteOrder32Little) {
      info.layout = RasterLayout::bgra8;
      return info;
    }
    return std::nullopt;
  }
  if (bitsPerComponent == 16 && bitsPerPixel == 64 && order == kBitmapByteOrder16Little &&
      isAlphaLast(alpha)) {
    info.layout = isFloat ? RasterLayout::rgba16f : RasterLayout::rgba16;
    return info;
  }
  // Of the named orders this admits the default and 32-bit little-endian; 16-bit big-endian fails
  // because it includes the 0x1000 bit.
  if (bitsPerComponent == 32 && bitsPerPixel == 128 && isFloat && isAlphaLast(alpha) &&
      (order & (kBitmapByteOrder16Little | kBitmapByteOrder32Big)) == 0) {
    info.layout = RasterLayout::rgba32f;
    return info;
  }
  return std::nullopt;
}

namespace {

// Converts rows of an accepted layout into packed RGBA of the record format.
void convertAccepted(const RasterInfo& info, const uint8_t* data, uint64_t bytesPerRow,
                     std::vector<uint8_t>& out) {
  const auto width = static_cast<size_t>(info.width);
  const auto height = static_cast<size_t>(info.height);
  const PixelFormat format = recordFormatOf(info.layout);
  const size_t outRow = width * vxlib::imageio::bytesPerPixel(format);
  // The remaining layouts already have their channels in RGBA order, so whole rows can be copied;
  // gray and BGRA need each pixel rearranged.
  if (info.layout != RasterLayout::gray8 && info.layout != RasterLayout::bgra8) {
    copyPackedRows(data, bytesPerRow, outRow, height, format, info.alpha == RasterAlpha::opaque, out);
    return;
  }
  out.resize(outRow * height);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* src = data + y * bytesPerRow;
    uint8_t* dst = out.data() + y * outRow;
    switch (info.layout) {
    case RasterLayout::gray8:
      for (size_t x = 0; x < width; ++x) {
        dst[x * 4] = dst[x * 4 + 1] = dst[x * 4 + 2] = src[x];
        dst[x * 4 + 3] = 255;
      }
      break;
    case RasterLayout::bgra8:
      // Swaps the first and third bytes: 10, 20, 30, 40 becomes 30, 20, 10, 40.
      for (size_t x = 0; x < width; ++x) {
        dst[x * 4] = src[x * 4 + 2];
        dst[x * 4 + 1] = src[x * 4 + 1];
        dst[x * 4 + 2] = src[x * 4];
        dst[x * 4 + 3] = src[x * 4 + 3];
      }
      break;
    default:
      break;
    }
  }
  // Only BGRA with an ignored fourth byte needs this: that byte was copied as found and may hold
  // anything, while gray has already written 255.
  if (info.alpha == RasterAlpha::opaque && info.layout != RasterLayout::gray8) fillAlpha(out, format);
}

// Opaque 24-bit RGB to rgba8, or 48-bit RGB (byte order as given) to rgba16.
void convertOpaqueRGB(uint64_t width, uint64_t height, bool sixteen, bool littleEndian, const uint8_t* data,
                      uint64_t bytesPerRow, std::vector<uint8_t>& out) {
  const size_t channelBytes = sixteen ? 2 : 1;
  const size_t outRow = static_cast<size_t>(width) * 4 * channelBytes;
  out.resize(outRow * static_cast<size_t>(height));
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* src = data + y * bytesPerRow;
    uint8_t* dst = out.data() + y * outRow;
    for (size_t x = 0; x < width; ++x) {
      for (size_t c = 0; c < 3; ++c) {
        if (!sixteen) {
          dst[x * 4 + c] = src[x * 3 + c];
        } else {
          // Output samples are stored low byte first, so big-endian bytes 12 34 (hex) are written
          // as 34 12 and little-endian ones keep their order.
          const uint8_t* sample = src + (x * 3 + c) * 2;
          dst[(x * 4 + c) * 2] = littleEndian ? sample[0] : sample[1];
          dst[(x * 4 + c) * 2 + 1] = littleEndian ? sample[1] : sample[0];
        }
      }
      if (!sixteen) {
        dst[x * 4 + 3] = 255;
      } else {
        // Bytes 6 and 7 of the 8-byte pixel are its alpha; 0xFFFF reads the same in either byte
        // order.
        dst[x * 8 + 6] = dst[x * 8 + 7] = 0xFF;
      }
    }
  }
}

} // namespace

std::optional<RasterImage> rasterImageOf(CGImageRef image) {
  if (image == nullptr || image->provider == nullptr || image->provider->data == nullptr) return std::nullopt;
  const uint8_t* data = CFDataGetBytePtr(image->provider->data);
  if (data == nullptr) return std::nullopt;
  const uint32_t alpha = image->bitmapInfo & kBitmapAlphaMask;
  const bool isFloat = (image->bitmapInfo & kBitmapFloatComponents) != 0;
  RasterImage raster;
  raster.colorProfile = profileOf(image->colorSpace);
  std::optional<RasterInfo> info = rasterInfoFor(image->width, image->height, image->bitsPerComponent,
                                                 image->bitsPerPixel, image->bitmapInfo, image->colorSpace);
  PixelFormat format = PixelFormat::rgba8;
  if (info) {
    format = recordFormatOf(info->layout);
    raster.alpha = info->alpha;
  } else {
    const bool rgb24 = image->bitsPerComponent == 8 && image->bitsPerPixel == 24;
    const bool rgb48 = image->bitsPerComponent == 16 && image->bitsPerPixel == 48;
    // These forms have no alpha channel to read, so an image that declares one, or float
    // components, is refused rather than converted wrongly.
    if (alpha != kBitmapAlphaNone || isFloat || !(rgb24 || rgb48)) return std::nullopt;
    // Repeated here because rasterInfoFor also returns nothing for oversized sides, and the 32-bit
    // casts of width and height below depend on this limit.
    if (image->width > kMaxRasterSide || image->height > kMaxRasterSide) return std::nullopt;
    format = rgb48 ? PixelFormat::rgba16 : PixelFormat::rgba8;
    raster.alpha = RasterAlpha::opaque;
  }
  const auto width = static_cast<int64_t>(image->width);
  const auto height = static_cast<int64_t>(image->height);
  // Asked before any converter runs, because they allocate the full output at once; the size is
  // that of the output format, so 24-bit RGB counts as 4 bytes a pixel.
  if (!vxlib::imageio::pixelBufferAllowed(width, height, vxlib::imageio::bytesPerPixel(format), nullptr)) {
    return std::nullopt;
  }
  vxlib::imageio::Image& pixels = raster.pixels;
  if (info) {
    convertAccepted(*info, data, image->bytesPerRow, pixels.pixels);
  } else {
    // Any other order, the default included, reads 48-bit samples as big-endian. For 24-bit pixels
    // the flag has no effect.
    const bool littleEndian = (image->bitmapInfo & kBitmapByteOrderMask) == kBitmapByteOrder16Little;
    convertOpaqueRGB(image->width, image->height, format == PixelFormat::rgba16, littleEndian, data,
                     image->bytesPerRow, pixels.pixels);
  }
  pixels.width = static_cast<int32_t>(width);
  pixels.height = static_cast<int32_t>(height);
  pixels.format = format;
  // The source's row padding is gone by now, so rows are exactly width pixels apart whatever
  // image->bytesPerRow was.
  pixels.rowBytes = static_cast<uint64_t>(width) * vxlib::imageio::bytesPerPixel(format);
  pixels.hasAlpha = raster.alpha != RasterAlpha::opaque;
  pixels.premultiplied = raster.alpha == RasterAlpha::premultiplied;
  return raster;
}

bool readImagePixels(CGImageRef image, PixelFormat format, std::vector<uint8_t>& out) {
  std::optional<RasterImage> raster = rasterImageOf(image);
  // On failure `out` is left as the caller passed it.
  if (!raster) return false;
  // The view is taken over `raster`, which has to stay alive until the copy is done.
  vxlib::imageio::straightAlphaCopy(vxlib::imageio::viewOf(raster->pixels), format, out);
  return true;
}
