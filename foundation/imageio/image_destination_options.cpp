// SPDX-License-Identifier: GPL-3.0-or-later
// Image destinations: encode options and written metadata from the property and option dictionaries.
#include "foundation/imageio/image_destination.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

using vxlib::imageio::EncodeFormat;

// Quality when neither the properties nor the options give a number.
constexpr double kDefaultQuality = 0.9;
constexpr double kDefaultHeicQuality = 0.85;

// TIFF compression tag values and the encoder's codes for them.
constexpr int64_t kTiffTagDeflate = 8;
constexpr int64_t kTiffTagAdobeDeflate = 32946;
constexpr int64_t kTiffTagLzw = 5;
constexpr int32_t kEncodeLzw = 1;
constexpr int32_t kEncodeZip = 2;
constexpr int32_t kEncodeNone = 0;

bool isNumber(const ns::Any& v) {
  using K = ns::Any::Kind;
  return v.kind == K::Bool || v.kind == K::Int || v.kind == K::UInt || v.kind == K::Double;
}

EncodeFormat formatOf(const std::string& type) {
  if (type == "public.jpeg") return EncodeFormat::jpeg;
  if (type == "public.png") return EncodeFormat::png;
  if (type == "public.tiff") return EncodeFormat::tiff;
  return EncodeFormat::heic;
}

void fillMetadata(const ns::Dict& properties, pm::model::ImageMetadataRecord& m) {
  const ns::Any tiff = properties.get("{TIFF}");
  m.tiff.make = tiff.objectForKey("Make").stringValue();
  m.tiff.model = tiff.objectForKey("Model").stringValue();
  const ns::Any exif = properties.get("{Exif}");
  const ns::Any lensModel = exif.objectForKey("LensModel");
  if (lensModel.kind == ns::Any::Kind::String) m.exif.lensModel = lensModel.text;
  const ns::Any lensMake = exif.objectForKey("LensMake");
  if (lensMake.kind == ns::Any::Kind::String) m.exif.lensMake = lensMake.text;
  const auto real = [&](const char* key, std::optional<double>& out) {
    const ns::Any v = exif.objectForKey(key);
    if (isNumber(v)) out = v.doubleValue();
  };
  real("FocalLength", m.exif.focalLength);
  real("FNumber", m.exif.fNumber);
  real("ApertureValue", m.exif.apertureValue);
  const ns::Any focal35 = exif.objectForKey("FocalLenIn35mmFilm");
  if (isNumber(focal35))
    m.exif.focalLenIn35mmFilm = int32_t(std::clamp<int64_t>(focal35.integerValue(), INT32_MIN, INT32_MAX));
  const ns::Any lensSpecification = exif.objectForKey("LensSpecification");
  if (lensSpecification.kind == ns::Any::Kind::Array)
    for (const ns::Any& element : lensSpecification.arrayValue())
      m.exif.lensSpecification.push_back(element.doubleValue());
}

} // namespace

vxlib::imageio::EncodeOptions destinationEncodeOptions(const std::string& typeIdentifier,
                                                       const ns::Dict& properties, const ns::Dict& options,
                                                       pm::model::ImageMetadataRecord& metadata) {
  vxlib::imageio::EncodeOptions o;
  o.format = formatOf(typeIdentifier);

  const char* qualityKey = "kCGImageDestinationLossyCompressionQuality";
  const ns::Any* quality = properties.find(qualityKey);
  if (!quality) quality = options.find(qualityKey);
  if (quality && isNumber(*quality))
    o.quality = quality->doubleValue();
  else
    o.quality = o.format == EncodeFormat::heic ? kDefaultHeicQuality : kDefaultQuality;

  const ns::Any orientation = properties.get("Orientation");
  o.orientation = isNumber(orientation) ? int32_t(std::clamp<int64_t>(orientation.integerValue(), 1, 8)) : 1;

  const ns::Any compression = properties.get("{TIFF}").objectForKey("Compression");
  o.tiffCompression = kEncodeNone;
  if (isNumber(compression)) {
    const int64_t tag = compression.integerValue();
    if (tag == kTiffTagDeflate || tag == kTiffTagAdobeDeflate)
      o.tiffCompression = kEncodeZip;
    else if (tag == kTiffTagLzw)
      o.tiffCompression = kEncodeLzw;
  }

  metadata = pm::model::ImageMetadataRecord{};
  fillMetadata(properties, metadata);
  o.metadata = &metadata;
  o.bitDepth = 8;
  return o;
}
