// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing a level picture for its file: tone map of HDR pixels to 8-bit sRGB, and the crop.
#include "cache/level_preparation.h"

#include "decode/image_colour_class.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pm::cache {

namespace level_preparation_detail {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

float pqToLinear(float v) {
  if (!(v > 0.0f)) return 0.0f;
  float e = std::pow(std::min(v, 1.0f), 0.012683313f);
  float d = 18.8515625f - 18.6875f * e;
  if (d <= 0.0f) return 49.261086f;
  return std::pow(std::max(e - 0.8359375f, 0.0f) / d, 6.277395f) * 10000.0f / 203.0f;
}

float hlgToLinear(float v) {
  if (!(v > 0.0f)) return 0.0f;
  float e = v <= 0.5f ? v * v / 3.0f : (std::exp((v - 0.55991073f) / 0.17883277f) + 0.28466892f) / 12.0f;
  return std::pow(e, 1.2f) * 4.926f;
}

float srgbEncode(float x) {
  if (x <= 0.0f) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

uint8_t toByte(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return static_cast<uint8_t>(std::round(x * 255.0f));
}

bool isHdrTransfer(ColorSpaceKind kind) {
  return kind == ColorSpaceKind::bt2100PQ || kind == ColorSpaceKind::bt2100HLG;
}

// Integer pixels widened to half floats with the same meaning (code value / maximum), so that a
// PQ or HLG picture stored in integers can be tone-mapped like a floating-point one.
Image widenToHalf(const Image& image) {
  Image out = vxlib::imageio::describedLike(image);
  out.format = PixelFormat::rgba16f;
  out.rowBytes = static_cast<uint64_t>(image.width) * 8;
  out.bitsPerComponent = 16;
  out.pixels.resize(out.rowBytes * image.height);
  const bool sixteen = image.format == PixelFormat::rgba16;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + image.rowBytes * y;
    uint8_t* dst = out.pixels.data() + out.rowBytes * y;
    for (int32_t x = 0; x < image.width * 4; ++x) {
      float v;
      if (sixteen) {
        uint16_t s;
        std::memcpy(&s, row + x * 2, 2);
        v = s / 65535.0f;
      } else {
        v = row[x] / 255.0f;
      }
      uint16_t h = vxlib::imageio::pixel::halfFromFloat(v);
      std::memcpy(dst + x * 2, &h, 2);
    }
  }
  return out;
}

} // namespace level_preparation_detail

HdrPixelReader::HdrPixelReader(const vxlib::imageio::Image& image) : image_(image) {
  using vxlib::imageio::ColorSpaceKind;
  switch (image.colorSpace) {
  case ColorSpaceKind::bt2100PQ:
    transfer_ = Transfer::pq;
    bt2020_ = true;
    break;
  case ColorSpaceKind::bt2100HLG:
    transfer_ = Transfer::hlg;
    bt2020_ = true;
    break;
  case ColorSpaceKind::bt2020:
    bt2020_ = true;
    break;
  default:
    break;
  }
}

void HdrPixelReader::read(int32_t row, int32_t column, float rgba[4]) const {
  const uint8_t* p = image_.pixels.data() + image_.rowBytes * row;
  if (image_.format == vxlib::imageio::PixelFormat::rgba16f) {
    p += static_cast<size_t>(column) * 8;
    for (int c = 0; c < 4; ++c) {
      uint16_t h;
      std::memcpy(&h, p + c * 2, 2);
      rgba[c] = vxlib::imageio::pixel::floatFromHalf(h);
    }
  } else {
    std::memcpy(rgba, p + static_cast<size_t>(column) * 16, 16);
  }
  if (image_.hasAlpha)
    rgba[3] = std::clamp(rgba[3], 0.0f, 1.0f);
  else
    rgba[3] = 1.0f;
  if (image_.hasAlpha && image_.premultiplied && rgba[3] > 0.0f)
    for (int c = 0; c < 3; ++c) rgba[c] /= rgba[3];
  if (transfer_ == Transfer::pq)
    for (int c = 0; c < 3; ++c) rgba[c] = level_preparation_detail::pqToLinear(rgba[c]);
  else if (transfer_ == Transfer::hlg)
    for (int c = 0; c < 3; ++c) rgba[c] = level_preparation_detail::hlgToLinear(rgba[c]);
  if (bt2020_) {
    float r = rgba[0], g = rgba[1], b = rgba[2];
    rgba[0] = 1.6605f * r - 0.5876f * g - 0.0728f * b;
    rgba[1] = -0.1246f * r + 1.1329f * g - 0.0083f * b;
    rgba[2] = -0.0182f * r - 0.1006f * g + 1.1187f * b;
  }
}

bool toneMapToSRGB8(const vxlib::imageio::Image& image, vxlib::imageio::Image& output, std::string* error) {
  using vxlib::imageio::PixelFormat;
  if (image.width < 1 || image.height < 1 || image.pixels.empty()) {
    if (error) *error = "empty image";
    return false;
  }
  if (image.format != PixelFormat::rgba16f && image.format != PixelFormat::rgba32f) {
    if (error) *error = "the image is not half float / float";
    return false;
  }
  uint64_t needed = image.rowBytes * (image.height - 1) +
                    static_cast<uint64_t>(image.width) * vxlib::imageio::bytesPerPixel(image.format);
  if (image.rowBytes < static_cast<uint64_t>(image.width) * vxlib::imageio::bytesPerPixel(image.format) ||
      image.pixels.size() < needed) {
    if (error) *error = "empty image";
    return false;
  }
  HdrPixelReader reader(image);
  vxlib::imageio::Image out;
  out.width = image.width;
  out.height = image.height;
  out.format = PixelFormat::rgba8;
  out.rowBytes = static_cast<uint64_t>(image.width) * 4;
  out.hasAlpha = image.hasAlpha;
  out.premultiplied = image.premultiplied;
  out.reduced = image.reduced;
  out.sourceWidth = image.sourceWidth;
  out.sourceHeight = image.sourceHeight;
  out.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  out.bitsPerComponent = 8;
  out.orientation = 1;
  out.fromEmbeddedPreview = false;
  out.pixels.resize(out.rowBytes * image.height);

  float peak = 0.0f;
  float px[4];
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      reader.read(y, x, px);
      for (int c = 0; c < 3; ++c)
        if (std::isfinite(px[c]) && px[c] > peak) peak = px[c];
    }
  const float p = std::min(std::max(peak, 1.0f), 64.0f);
  const bool curve = p > 1.0001f;
  const float u = (p - 0.8f) / 0.2f;
  const float k = curve ? 1.0f / (u * u) : 0.0f;
  const bool multiplyAlpha = image.hasAlpha && image.premultiplied;

  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* dst = out.pixels.data() + out.rowBytes * y;
    for (int32_t x = 0; x < image.width; ++x) {
      reader.read(y, x, px);
      for (int c = 0; c < 3; ++c)
        if (!std::isfinite(px[c]) || px[c] < 0.0f) px[c] = 0.0f;
      if (curve) {
        float n = std::max({px[0], px[1], px[2]});
        if (n > 0.8f) {
          float t = (n - 0.8f) / 0.2f;
          float q = t * (1.0f + k * t) / (1.0f + t);
          float s = (0.8f + std::min(q, 1.0f) * 0.2f) / n;
          for (int c = 0; c < 3; ++c) px[c] *= s;
        }
      }
      for (int c = 0; c < 3; ++c) {
        float e = level_preparation_detail::srgbEncode(px[c]);
        if (multiplyAlpha) e *= px[3];
        dst[x * 4 + c] = level_preparation_detail::toByte(e);
      }
      dst[x * 4 + 3] = level_preparation_detail::toByte(px[3]);
    }
  }
  output = std::move(out);
  return true;
}

namespace level_preparation_detail {

// Integer pixels with an HDR transfer and no profile: the level writer takes only 8-bit SDR,
// so they are widened and mapped like float pixels rather than handed on unchanged.
bool isIntegerHdr(const vxlib::imageio::Image& image) {
  const bool floating = image.format == vxlib::imageio::PixelFormat::rgba16f ||
                        image.format == vxlib::imageio::PixelFormat::rgba32f;
  return !floating && image.iccProfile.empty() && isHdrTransfer(image.colorSpace) && image.width >= 1 &&
         image.height >= 1 &&
         image.rowBytes >= static_cast<uint64_t>(image.width) * vxlib::imageio::bytesPerPixel(image.format) &&
         image.pixels.size() >= image.rowBytes * image.height;
}

} // namespace level_preparation_detail

bool levelImageNeedsPreparation(const vxlib::imageio::Image& image) {
  return level_preparation_detail::isIntegerHdr(image) ||
         vxlib::imageio::colorClassOf(image) == vxlib::imageio::ColorClass::hdr;
}

vxlib::imageio::Image prepareLevelImage(const vxlib::imageio::Image& image) {
  vxlib::imageio::Image mapped;
  if (level_preparation_detail::isIntegerHdr(image)) {
    if (toneMapToSRGB8(level_preparation_detail::widenToHalf(image), mapped)) return mapped;
    return image;
  }
  if (vxlib::imageio::colorClassOf(image) != vxlib::imageio::ColorClass::hdr) return image;
  if (toneMapToSRGB8(image, mapped)) return mapped;
  return image;
}

std::array<int32_t, 4> cropRectPixels(int32_t width, int32_t height, double top, double left, double bottom,
                                      double right, pm::PictureSize most) {
  auto edge = [](double fraction, int32_t length) {
    double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    double v = std::round(f * length); // half away from zero
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(length)));
  };
  const int32_t x0 = edge(left, width), y0 = edge(top, height);
  int32_t x1 = edge(right, width), y1 = edge(bottom, height);
  if (most.width > 0) x1 = std::min(x1, x0 + most.width);
  if (most.height > 0) y1 = std::min(y1, y0 + most.height);
  return {x0, y0, x1, y1};
}

bool cropToRect(const vxlib::imageio::Image& image, double top, double left, double bottom, double right,
                vxlib::imageio::Image& output, pm::PictureSize most) {
  if (image.width < 1 || image.height < 1) return false;
  const auto [x0, y0, x1, y1] = cropRectPixels(image.width, image.height, top, left, bottom, right, most);
  if (x1 - x0 < 1 || y1 - y0 < 1) return false;
  const uint32_t bpp = vxlib::imageio::bytesPerPixel(image.format);
  if (image.rowBytes < static_cast<uint64_t>(image.width) * bpp ||
      image.pixels.size() < image.rowBytes * (image.height - 1) + static_cast<uint64_t>(image.width) * bpp)
    return false;
  vxlib::imageio::Image out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.format = image.format;
  out.rowBytes = static_cast<uint64_t>(out.width) * bpp;
  out.hasAlpha = image.hasAlpha;
  out.premultiplied = image.premultiplied;
  out.iccProfile = image.iccProfile;
  out.colorSpace = image.colorSpace;
  out.bitsPerComponent = image.bitsPerComponent;
  out.reduced = image.reduced;
  out.sourceWidth = image.sourceWidth;
  out.sourceHeight = image.sourceHeight;
  out.orientation = 1;
  out.pixels.resize(out.rowBytes * out.height);
  for (int32_t y = y0; y < y1; ++y)
    std::memcpy(out.pixels.data() + out.rowBytes * (y - y0),
                image.pixels.data() + image.rowBytes * y + x0 * bpp, out.rowBytes);
  output = std::move(out);
  return true;
}

} // namespace pm::cache
