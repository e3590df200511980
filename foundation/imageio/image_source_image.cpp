// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources: decoding an image or a thumbnail into a counted image with its colour space.
#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image_source.h"
#include "foundation/imageio/image_source_detail.h"

#include <string>

namespace {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::PixelFormat;

// Bits per component, bits per pixel and bitmap information of a decoded layout.
struct Layout {
  uint64_t bitsPerComponent;
  uint64_t bitsPerPixel;
  uint32_t bitmapInfo;
};

Layout layoutOf(PixelFormat format) {
  switch (format) {
  case PixelFormat::rgba16:
    return {16, 64, kBitmapByteOrder16Little};
  case PixelFormat::rgba16f:
    return {16, 64, kBitmapByteOrder16Little | kBitmapFloatComponents};
  case PixelFormat::rgba32f:
    return {32, 128, kBitmapByteOrder32Little | kBitmapFloatComponents};
  default:
    return {8, 32, kBitmapByteOrderDefault};
  }
}

uint32_t alphaKindOf(const vxlib::imageio::Image& image) {
  if (!image.hasAlpha) return kBitmapAlphaNoneSkipLast;
  return image.premultiplied ? kBitmapAlphaPremultipliedLast : kBitmapAlphaLast;
}

// The named space for an image without a usable profile.
CFStringRef spaceNameFor(ColorSpaceKind kind, PixelFormat format) {
  switch (kind) {
  case ColorSpaceKind::sRGB:
    return kCGColorSpaceSRGB;
  case ColorSpaceKind::displayP3:
    return kCGColorSpaceDisplayP3;
  case ColorSpaceKind::adobeRGB:
    return kCGColorSpaceAdobeRGB1998;
  case ColorSpaceKind::bt2020:
    return kCGColorSpaceITUR_2020;
  case ColorSpaceKind::bt2100PQ:
    return kCGColorSpaceITUR_2100_PQ;
  case ColorSpaceKind::linearSRGB:
    return kCGColorSpaceExtendedLinearSRGB;
  default:
    return format == PixelFormat::rgba16f || format == PixelFormat::rgba32f ? kCGColorSpaceExtendedLinearSRGB
                                                                            : kCGColorSpaceSRGB;
  }
}

// The embedded profile's space (the named sRGB one for a profile whose name begins "sRGB"), else
// the named space of the image's colour code.
CGColorSpaceRef spaceFor(const vxlib::imageio::Image& image, const pm::model::ImageMetadataRecord& record) {
  if (!image.iccProfile.empty()) {
    CGColorSpaceRef space = colorSpaceCreateWithICC(reinterpret_cast<const uint8_t*>(image.iccProfile.data()),
                                                    image.iccProfile.size(), record.profileName);
    if (space) return space;
  }
  return CGColorSpaceCreateWithName(spaceNameFor(image.colorSpace, image.format));
}

CGImageRef decodeToImage(CGImageSourceRef source, uint64_t index, vxlib::imageio::DecodeOptions options) {
  using namespace vxlib::imageio::detail;
  if (!checkSourceIndex(source, index)) return nullptr;
  pm::model::ImageMetadataRecord record;
  if (!readSourceRecord(*source, index, record)) return nullptr;
  completeDecodeOptions(options, record, index);

  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(source->path, options, image, &error)) {
    setLastImageError(error);
    return nullptr;
  }
  const Layout layout = layoutOf(image.format);
  const uint32_t bitmapInfo = layout.bitmapInfo | alphaKindOf(image);
  CFRef<const __CGColorSpace> space(spaceFor(image, record));
  const uint64_t width = uint64_t(image.width > 0 ? image.width : 0);
  const uint64_t height = uint64_t(image.height > 0 ? image.height : 0);
  const uint64_t rowBytes = image.rowBytes;
  // The pixels move into the data object; no copy.
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(image.pixels)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CGImageRef result = CGImageCreate(width, height, layout.bitsPerComponent, layout.bitsPerPixel, rowBytes,
                                    space.get(), bitmapInfo, provider.get());
  if (!result) setLastImageError("the decoded pixels do not make an image");
  return result;
}

} // namespace

CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef source, uint64_t index, CFDictionaryRef) {
  return decodeToImage(source, index, vxlib::imageio::DecodeOptions{});
}

CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef source, uint64_t index,
                                               CFDictionaryRef options) {
  return decodeToImage(source, index, thumbnailDecodeOptions(options ? &options->dictionary : nullptr));
}
