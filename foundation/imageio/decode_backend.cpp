// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the decoder back ends: error texts, the checked pixel allocation, the scan of
// an EXIF block for orientation and thumbnail, and Little CMS conversion of CMYK and grey.
#include "foundation/imageio/decode_backend.h"

#include "foundation/imageio/exif_reader.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"

#include <lcms2.h>

#include <cstdio>
#include <new>

namespace vxlib::imageio::backend {
namespace {

// Error texts are short sentences; longer library details are cut.
constexpr size_t kErrorTextLimit = 160;

} // namespace

// snprintf cuts the text to fit and still terminates it, so a long library message cannot overrun
// the buffer. For example "BMP", "decode" and "the file is truncated" give "BMP decode failed (the
// file is truncated)".
std::string codecErrorText(const char* codec, const char* step, const std::string& detail) {
  char text[kErrorTextLimit];
  std::snprintf(text, sizeof text, "%s %s failed (%s)", codec, step, detail.c_str());
  return text;
}

// The index is printed as passed, counting from 0.
std::string noFrameText(int index, int count) {
  if (count <= 0) return "the file has no image";
  return "the file has no image " + std::to_string(index);
}

// The pixels are zero-filled. Size and format are set only after the allocation succeeded, so on
// failure those fields keep their former values.
bool allocatePixels(Frame& frame, int width, int height, PixelFormat format, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "the image has no size";
    return false;
  }
  const int bpp = static_cast<int>(bytesPerPixel(format));
  // The limit is checked before any memory is requested, and the check itself supplies the error
  // text.
  if (!pixelBufferAllowed(width, height, bpp, &error)) return false;
  try {
    // Widening the sides first keeps the product out of int: 50000 × 50000 × 4 is 10,000,000,000
    // bytes.
    frame.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * bpp, 0);
  } catch (const std::bad_alloc&) {
    frame.pixels.clear();
    error = notEnoughMemoryText(width, height);
    return false;
  }
  frame.width = width;
  frame.height = height;
  frame.format = format;
  return true;
}

// A block that cannot be parsed gives the defaults (orientation 1, no colour space, no thumbnail)
// rather than an error, so damaged EXIF does not stop a decode.
ExifFacts scanExif(const uint8_t* tiff, size_t size) {
  ExifFacts facts;
  pm::model::ImageMetadataRecord record;
  if (!parseExifBlock(tiff, size, record)) return facts;
  if (record.tiff.orientation && *record.tiff.orientation >= 1 && *record.tiff.orientation <= 8)
    facts.orientation = *record.tiff.orientation;
  if (record.exif.colorSpace && *record.exif.colorSpace == 1) facts.colorSpace = 1;
  if (const auto thumbnail = findExifThumbnail(tiff, size)) {
    facts.thumbnailOffset = thumbnail->offset;
    facts.thumbnailLength = thumbnail->length;
  }
  return facts;
}

// `block` must point into the buffer that starts at `base`, since the two are subtracted. Set the
// frame's profile and colour space before calling, because both take precedence over the EXIF
// value. Orientation is always overwritten.
void applyExif(const uint8_t* base, const uint8_t* block, size_t size, Frame& frame) {
  const ExifFacts facts = scanExif(block, size);
  frame.orientation = facts.orientation;
  if (frame.colorSpace == 0 && frame.iccProfile.empty()) frame.colorSpace = facts.colorSpace;
  if (facts.thumbnailLength > 0) {
    // The offset is rebased from the block to the file: a block at byte 30 with its thumbnail at
    // 500 gives 530.
    frame.thumbnailOffset = static_cast<size_t>(block - base) + facts.thumbnailOffset;
    frame.thumbnailLength = facts.thumbnailLength;
  }
}

// Bytes 16 to 19 of an ICC header hold the colour space signature, most significant byte first, so
// 'GRAY' gives 0x47524159.
uint32_t iccColorSpace(const std::vector<uint8_t>& icc) {
  if (icc.size() < 132) return 0;
  return (uint32_t{icc[16]} << 24) | (uint32_t{icc[17]} << 16) | (uint32_t{icc[18]} << 8) | uint32_t{icc[19]};
}

ProfileTransform::~ProfileTransform() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// An object opens at most one transform; a further call after success returns false and leaves the
// first in place. `inverted` has no effect on grey.
bool ProfileTransform::open(const std::vector<uint8_t>& icc, int channels, bool inverted) {
  if (transform_ || icc.empty() || (channels != 1 && channels != 4)) return false;
  cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!source) return false;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number inFormat = channels == 1 ? TYPE_GRAY_8 : (inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
  const cmsColorSpaceSignature expected = channels == 1 ? cmsSigGrayData : cmsSigCmykData;
  // The profile's colour space must match the channel count, or the transform would read the
  // samples with the wrong layout.
  if (srgb && cmsGetColorSpace(source) == expected)
    transform_ = cmsCreateTransform(source, inFormat, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
  // The finished transform does not need the profiles, so both are closed here whether or not it
  // was created.
  cmsCloseProfile(source);
  if (srgb) cmsCloseProfile(srgb);
  return transform_ != nullptr;
}

// Without an open transform the output is left untouched. `rgbaOut` needs room for 4 × count
// bytes.
void ProfileTransform::run(const uint8_t* input, uint8_t* rgbaOut, uint32_t count) const {
  if (!transform_) return;
  // TYPE_RGBA_8 output leaves alpha as it finds it: make it opaque first.
  for (uint32_t i = 0; i < count; ++i) rgbaOut[size_t{i} * 4 + 3] = 255;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), input, rgbaOut, count);
}

} // namespace vxlib::imageio::backend
