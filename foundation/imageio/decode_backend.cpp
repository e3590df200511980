// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the decoder back ends: error texts, the checked pixel allocation, the scan of
// an EXIF block for orientation and thumbnail, and Little CMS conversion of CMYK and grey.
#include "foundation/imageio/decode_backend.h"

#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"

#include <lcms2.h>

#include <cstdio>
#include <new>

namespace vxlib::imageio::backend {
namespace {

// Error texts are short sentences; longer library details are cut.
constexpr size_t kErrorTextLimit = 160;
// An EXIF block holds a few IFDs; more entries than this in one IFD means a corrupt block.
constexpr uint32_t kMaxIfdEntries = 1024;

// Bounds-checked big/little-endian reads over one block; every read past the end yields 0 and
// marks the reader bad.
class TiffBytes {
public:
  TiffBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool littleEndian = true;
  bool ok(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
  uint16_t u16(size_t offset) const {
    if (!ok(offset, 2)) return 0;
    const uint8_t* p = data_ + offset;
    return littleEndian ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                        : static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint32_t u32(size_t offset) const {
    if (!ok(offset, 4)) return 0;
    const uint8_t* p = data_ + offset;
    return littleEndian
               ? (uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24))
               : ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]});
  }
  size_t size() const { return size_; }

private:
  const uint8_t* data_;
  size_t size_;
};

struct IfdValue {
  bool found = false;
  uint32_t value = 0;
};

// A SHORT or LONG value of `tag` in the IFD at `ifd` (the first count-1 value only).
IfdValue ifdValue(const TiffBytes& t, size_t ifd, uint16_t tag) {
  const uint16_t count = t.u16(ifd);
  if (count > kMaxIfdEntries || !t.ok(ifd + 2, size_t{count} * 12)) return {};
  for (uint16_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + size_t{i} * 12;
    if (t.u16(e) != tag) continue;
    const uint16_t type = t.u16(e + 2);
    if (type == 3) return {true, t.u16(e + 8)};
    if (type == 4) return {true, t.u32(e + 8)};
    return {};
  }
  return {};
}

} // namespace

std::string codecErrorText(const char* codec, const char* step, const std::string& detail) {
  char text[kErrorTextLimit];
  std::snprintf(text, sizeof text, "%s %s failed (%s)", codec, step, detail.c_str());
  return text;
}

std::string noFrameText(int index, int count) {
  if (count <= 0) return "the file has no image";
  return "the file has no image " + std::to_string(index);
}

bool allocatePixels(Frame& frame, int width, int height, PixelFormat format, std::string& error) {
  if (width <= 0 || height <= 0) {
    error = "the image has no size";
    return false;
  }
  const int bpp = static_cast<int>(bytesPerPixel(format));
  if (!pixelBufferAllowed(width, height, bpp, &error)) return false;
  try {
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

ExifFacts scanExif(const uint8_t* tiff, size_t size) {
  ExifFacts facts;
  TiffBytes t(tiff, size);
  if (size < 8) return facts;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    t.littleEndian = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    t.littleEndian = false;
  } else {
    return facts;
  }
  if (t.u16(2) != 42) return facts;
  const size_t ifd0 = t.u32(4);
  if (!t.ok(ifd0, 2)) return facts;
  const IfdValue orientation = ifdValue(t, ifd0, 0x0112);
  if (orientation.found && orientation.value >= 1 && orientation.value <= 8)
    facts.orientation = static_cast<int>(orientation.value);
  const IfdValue exifIfd = ifdValue(t, ifd0, 0x8769);
  if (exifIfd.found && t.ok(exifIfd.value, 2)) {
    const IfdValue colorSpace = ifdValue(t, exifIfd.value, 0xA001);
    if (colorSpace.found && colorSpace.value == 1) facts.colorSpace = 1;
  }
  const uint16_t count = t.u16(ifd0);
  const size_t nextAt = ifd0 + 2 + size_t{count} * 12;
  const size_t ifd1 = t.u32(nextAt);
  if (ifd1 != 0 && ifd1 != ifd0 && t.ok(ifd1, 2)) {
    const IfdValue offset = ifdValue(t, ifd1, 0x0201);
    const IfdValue length = ifdValue(t, ifd1, 0x0202);
    if (offset.found && length.found && length.value > 0 && t.ok(offset.value, length.value)) {
      facts.thumbnailOffset = offset.value;
      facts.thumbnailLength = length.value;
    }
  }
  return facts;
}

void applyExif(const uint8_t* base, const uint8_t* block, size_t size, Frame& frame) {
  const ExifFacts facts = scanExif(block, size);
  frame.orientation = facts.orientation;
  if (frame.colorSpace == 0 && frame.iccProfile.empty()) frame.colorSpace = facts.colorSpace;
  if (facts.thumbnailLength > 0) {
    frame.thumbnailOffset = static_cast<size_t>(block - base) + facts.thumbnailOffset;
    frame.thumbnailLength = facts.thumbnailLength;
  }
}

uint32_t iccColorSpace(const std::vector<uint8_t>& icc) {
  if (icc.size() < 132) return 0;
  return (uint32_t{icc[16]} << 24) | (uint32_t{icc[17]} << 16) | (uint32_t{icc[18]} << 8) | uint32_t{icc[19]};
}

ProfileTransform::~ProfileTransform() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

bool ProfileTransform::open(const std::vector<uint8_t>& icc, int channels, bool inverted) {
  if (transform_ || icc.empty() || (channels != 1 && channels != 4)) return false;
  cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!source) return false;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number inFormat = channels == 1 ? TYPE_GRAY_8 : (inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
  const cmsColorSpaceSignature expected = channels == 1 ? cmsSigGrayData : cmsSigCmykData;
  if (srgb && cmsGetColorSpace(source) == expected)
    transform_ = cmsCreateTransform(source, inFormat, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(source);
  if (srgb) cmsCloseProfile(srgb);
  return transform_ != nullptr;
}

void ProfileTransform::run(const uint8_t* input, uint8_t* rgbaOut, uint32_t count) const {
  if (!transform_) return;
  // TYPE_RGBA_8 output leaves alpha as it finds it: make it opaque first.
  for (uint32_t i = 0; i < count; ++i) rgbaOut[size_t{i} * 4 + 3] = 255;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), input, rgbaOut, count);
}

} // namespace vxlib::imageio::backend
