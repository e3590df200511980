// SPDX-License-Identifier: GPL-3.0-or-later
// The colour class of an image and its displayable copy.
#include "decode/image_colour_class.h"

#include "decode/colour_services.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_operations.h"

namespace vxlib::imageio {

ColorClass colorClassOf(const Image& image) {
  if (image.format == PixelFormat::rgba16f || image.format == PixelFormat::rgba32f) return ColorClass::hdr;
  pm::model::ImageMetadataRecord properties;
  properties.iccProfile = image.iccProfile;
  properties.colorSpaceCode = int32_t(image.colorSpace);
  properties.colorModel = "RGB";
  const auto description = pm::decode::colour::describeImageColor(properties, std::string());
  if (!description) return ColorClass::standard;
  if (description->hdrTransfer) return ColorClass::hdr;
  if (description->wideGamut) return ColorClass::wideGamut;
  return ColorClass::standard;
}

Image displayableCopy(const Image& image, bool keepWide) {
  if (keepWide && colorClassOf(image) != ColorClass::standard) return image;
  Image converted;
  if (convertToSRGB(image, converted)) return converted;
  return image;
}

void makeDisplayable(Image& image, bool keepWide) {
  if (keepWide && colorClassOf(image) != ColorClass::standard) return;
  convertToSRGBInPlace(image); // a failure leaves the image as it was, as displayableCopy does
}

} // namespace vxlib::imageio
