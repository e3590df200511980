// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources: decode options for full images and thumbnails.
#include "foundation/imageio/image_source.h"

#include <limits>

namespace {

// Lets the size limit below be taken from numeric kinds only, whatever doubleValue() makes of
// other kinds. Booleans count as numbers here.
bool isNumberKind(const ns::Any& v) {
  using K = ns::Any::Kind;
  return v.kind == K::Bool || v.kind == K::Int || v.kind == K::UInt || v.kind == K::Double;
}

} // namespace

vxlib::imageio::DecodeOptions thumbnailDecodeOptions(const ns::Dict* options) {
  using vxlib::imageio::ThumbnailMode;
  // With null options every flag reads false, which leaves the embedded thumbnail only, no
  // orientation and no size limit.
  const auto flag = [&](const char* key) { return options && options->get(key).boolValue(); };
  vxlib::imageio::DecodeOptions o{};
  // Tested first, so it wins when both thumbnail flags are true.
  if (flag("kCGImageSourceCreateThumbnailFromImageAlways"))
    o.thumbnail = ThumbnailMode::none;
  else if (flag("kCGImageSourceCreateThumbnailFromImageIfAbsent"))
    o.thumbnail = ThumbnailMode::preferEmbedded;
  else
    o.thumbnail = ThumbnailMode::embeddedOnly;
  o.applyOrientation = flag("kCGImageSourceCreateThumbnailWithTransform");
  o.maxPixelSize = 0;
  if (options) {
    const ns::Any size = options->get("kCGImageSourceThumbnailMaxPixelSize");
    // A size of 512.9 becomes 512, while 0.5 fails the lower bound and leaves 0.
    const double d = size.doubleValue();
    // Truncated to 32 bits; sizes past the 32-bit range (and NaN, which fails d >= 1) mean no limit.
    if (isNumberKind(size) && d >= 1 && d <= double(std::numeric_limits<int32_t>::max()))
      o.maxPixelSize = int32_t(d);
  }
  return o;
}

void completeDecodeOptions(vxlib::imageio::DecodeOptions& o, const pm::model::ImageMetadataRecord& record,
                           uint64_t index) {
  using vxlib::imageio::PixelFormat;
  // Sets only the frame, pixel format and alpha handling, so thumbnail mode, orientation and size
  // limit chosen earlier survive.
  o.frameIndex = int32_t(index);
  // Float depth 16 gives rgba16f and 32 gives rgba32f; integer depth 8 gives rgba8, and 10 or 12
  // goes up to rgba16 so no bits are lost.
  if (record.isFloat)
    o.pixelFormat = record.depth >= 32 ? PixelFormat::rgba32f : PixelFormat::rgba16f;
  else
    o.pixelFormat = record.depth > 8 ? PixelFormat::rgba16 : PixelFormat::rgba8;
  o.premultiplyAlpha = record.hasAlpha;
}
