// SPDX-License-Identifier: GPL-3.0-or-later
// The source's transparency carried onto its developed picture (see the header).
#include "decode/develop_coverage.h"

#include "foundation/filetypes.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pm::decode {

namespace {

double numberOr(const ns::Dict& map, std::string_view key, double none) {
  const ns::Any* value = map.find(key);
  return value ? value->doubleValue() : none;
}

} // namespace

bool developKeepsGeometry(const ns::Dict& map) {
  constexpr double kTolerance = 1e-6;
  if (std::fabs(numberOr(map, "cr.straighten", 0)) > kTolerance) return false;
  if (numberOr(map, "cr.lensOn", 0) != 0) return false;
  return std::fabs(numberOr(map, "cr.cropL", 0)) <= kTolerance &&
         std::fabs(numberOr(map, "cr.cropT", 0)) <= kTolerance &&
         std::fabs(numberOr(map, "cr.cropR", 1) - 1) <= kTolerance &&
         std::fabs(numberOr(map, "cr.cropB", 1) - 1) <= kTolerance;
}

bool keepSourceCoverage(const std::string& path, const ns::Dict& map, vxlib::imageio::Image& developed) {
  using vxlib::imageio::PixelFormat;
  if (pm::filetypes::isRawFile(path) || pm::filetypes::isPreviewOnlyRaw(path) ||
      pm::filetypes::isVectorDocument(path))
    return false;
  if (developed.width < 1 || developed.height < 1 || developed.pixels.empty() || developed.premultiplied)
    return false;
  const PixelFormat format = developed.format;
  if (format != PixelFormat::rgba8 && format != PixelFormat::rgba16 && format != PixelFormat::rgba16f)
    return false;
  if (!developKeepsGeometry(map)) return false;
  // Most developed pictures are JPEGs: a file whose header says it has no alpha is not decoded a
  // second time for it.
  pm::model::ImageMetadataRecord properties;
  if (vxlib::imageio::readProperties(path, properties, nullptr) && !properties.hasAlpha &&
      (properties.typeIdentifier == "public.jpeg" || properties.typeIdentifier == "public.png" ||
       properties.typeIdentifier == "public.tiff"))
    return false;

  // The file's alpha, upright, at about the picture's size.
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = PixelFormat::rgba8;
  options.applyOrientation = true;
  options.maxPixelSize = std::max(developed.width, developed.height);
  vxlib::imageio::Image source;
  if (!vxlib::imageio::decodeFile(path, options, source, nullptr) || !source.hasAlpha || source.width < 1 ||
      source.height < 1)
    return false;
  // The picture must be the file's shape: a develop that turned or reshaped it has no alpha to take.
  const double sourceAspect = double(source.width) / double(source.height);
  if (std::fabs(sourceAspect * developed.height - developed.width) > 1.0) return false;

  const uint64_t sourceRow = source.rowBytes ? source.rowBytes : uint64_t(source.width) * 4;
  for (int32_t y = 0; y < developed.height; ++y) {
    const int32_t sy = std::min(source.height - 1, int32_t((int64_t(y) * source.height) / developed.height));
    const uint8_t* from = source.pixels.data() + uint64_t(sy) * sourceRow;
    uint8_t* row = developed.pixels.data() + uint64_t(y) * developed.rowBytes;
    for (int32_t x = 0; x < developed.width; ++x) {
      const int32_t sx = std::min(source.width - 1, int32_t((int64_t(x) * source.width) / developed.width));
      const uint8_t alpha = from[size_t(sx) * 4 + 3];
      if (format == PixelFormat::rgba8) {
        row[size_t(x) * 4 + 3] = alpha;
      } else {
        uint16_t value = format == PixelFormat::rgba16
                             ? uint16_t(alpha * 257u)
                             : vxlib::imageio::pixel::halfFromFloat(float(alpha) / 255.0f);
        std::memcpy(row + size_t(x) * 8 + 6, &value, sizeof value);
      }
    }
  }
  developed.hasAlpha = true;
  developed.premultiplied = false;
  return true;
}

} // namespace pm::decode
