// SPDX-License-Identifier: GPL-3.0-or-later
// Image destinations: reading an image's pixels and colour profile for the encoder.
#include "foundation/imageio/image_destination_pixels.h"

#include "foundation/compat/cg_image.h"

namespace vxlib::imageio::detail {

namespace {

// The record format an image is written from: by its float bit and bits per component.
PixelFormat writingFormat(const __CGImage& image) {
  if (image.bitmapInfo & kBitmapFloatComponents)
    return image.bitsPerComponent == 32 ? PixelFormat::rgba32f : PixelFormat::rgba16f;
  return image.bitsPerComponent == 16 ? PixelFormat::rgba16 : PixelFormat::rgba8;
}

// Alpha kinds whose fourth channel carries transparency (premultiplied or straight, first or
// last, and alpha only); the others are opaque or a filler.
bool carriesAlpha(uint32_t bitmapInfo) {
  const uint32_t kind = bitmapInfo & kBitmapAlphaMask;
  return (kind >= kBitmapAlphaPremultipliedLast && kind <= kBitmapAlphaFirst) || kind == kBitmapAlphaOnly;
}

} // namespace

bool readPixelsForWriting(const __CGImage* image, WritablePixels& out) {
  if (!image) return false;
  const PixelFormat format = writingFormat(*image);
  if (!readImagePixels(image, format, out.buffer)) return false;
  out.view = PixelView{};
  out.view.data = out.buffer.data();
  out.view.width = int32_t(image->width); // readImagePixels refuses sides past 32 bits
  out.view.height = int32_t(image->height);
  out.view.rowBytes = int64_t(image->width) * bytesPerPixel(format);
  out.view.pixelFormat = format;
  out.view.hasAlpha = carriesAlpha(image->bitmapInfo);
  out.view.premultiplied = false;

  // sRGB, or a space with neither a name nor a profile, is written without a profile.
  const CGColorSpaceRef space = image->colorSpace;
  out.iccProfile.clear();
  out.isPQ = space && space->name && CFEqual(space->name, kCGColorSpaceITUR_2100_PQ);
  out.writeProfile = space && !(space->name && CFEqual(space->name, kCGColorSpaceSRGB)) &&
                     (space->name || !space->iccData.empty());
  if (out.writeProfile) {
    if (!space->iccData.empty()) {
      out.iccProfile.assign(space->iccData.begin(), space->iccData.end());
    } else {
      CFRef<const __CFData> icc(colorSpaceICCData(space));
      if (icc)
        out.iccProfile.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(icc.get())),
                              size_t(CFDataGetLength(icc.get())));
    }
  }
  return true;
}

} // namespace vxlib::imageio::detail
