// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of a delivered image into premultiplied 8-bit RGBA for the grid's textures.
#include "browser/grid/grid_pixels.h"

#include "win/stage/vg/mip_levels.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace grid_pixels_detail {

using vxlib::imageio::PixelFormat;

// A half float widened: subnormals exactly, infinities kept, not-a-number as a zero of its sign.
float halfToFloat(uint16_t h) {
  const bool negative = (h & 0x8000u) != 0;
  const uint32_t exponent = (h >> 10) & 0x1Fu;
  const uint32_t mantissa = h & 0x3FFu;
  float v;
  if (exponent == 0)
    v = std::ldexp(float(mantissa), -24);
  else if (exponent == 31)
    v = mantissa ? 0.0f : std::numeric_limits<float>::infinity();
  else
    v = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
  return negative ? -v : v;
}

uint16_t le16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}

// 0 unless above 0, 255 from 1 on, else rounded to the nearest byte; not-a-number gives 0.
uint8_t unitToByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

void readPixel(const uint8_t* p, PixelFormat format, float c[4]) {
  switch (format) {
  case PixelFormat::rgba16:
    for (int i = 0; i < 4; i++) c[i] = float(le16(p + 2 * i)) / 65535.0f;
    return;
  case PixelFormat::rgba16f:
    for (int i = 0; i < 4; i++) c[i] = halfToFloat(le16(p + 2 * i));
    return;
  case PixelFormat::rgba32f:
    std::memcpy(c, p, 16);
    return;
  default:
    c[0] = c[1] = c[2] = 0;
    c[3] = 1;
    return;
  }
}

void convertRow8(const uint8_t* src, uint8_t* dst, size_t width, bool hasAlpha, bool premultiplied) {
  if (hasAlpha && premultiplied) {
    std::memcpy(dst, src, width * 4);
    return;
  }
  for (size_t x = 0; x < width; x++, src += 4, dst += 4) {
    if (!hasAlpha) {
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
      continue;
    }
    const unsigned a = src[3];
    for (int i = 0; i < 3; i++) dst[i] = uint8_t((src[i] * a + 127) / 255);
    dst[3] = uint8_t(a);
  }
}

void convertRowWide(const uint8_t* src, uint8_t* dst, size_t width, size_t bpp, PixelFormat format,
                    bool hasAlpha, bool premultiplied) {
  for (size_t x = 0; x < width; x++, src += bpp, dst += 4) {
    float c[4];
    readPixel(src, format, c);
    if (!hasAlpha) c[3] = 1;
    float a = c[3];
    if (!(a > 0)) a = 0; // not-a-number too
    if (a > 1) a = 1;
    const float k = hasAlpha && !premultiplied ? a : 1.0f;
    for (int i = 0; i < 3; i++) dst[i] = unitToByte(k * c[i]);
    dst[3] = unitToByte(a);
  }
}

} // namespace grid_pixels_detail

namespace pmg {

std::shared_ptr<const Pixels> makePixels(const vxlib::imageio::Image& image) {
  namespace d = grid_pixels_detail;
  const int32_t fmt = int32_t(image.format);
  const uint64_t bpp = fmt == 1 || fmt == 2 ? 8 : fmt == 3 ? 16 : 4;
  if (image.width <= 0 || image.height <= 0) return nullptr;
  const uint64_t width = uint64_t(image.width), height = uint64_t(image.height);
  const uint64_t rowLength = width * bpp; // below 2^35: no overflow
  const uint64_t rowBytes = image.rowBytes ? image.rowBytes : rowLength;
  if (rowBytes < rowLength) return nullptr;
  // rowLength + rowBytes × (height − 1), checked against the bytes without overflowing.
  const uint64_t available = image.pixels.size();
  if (available < rowLength) return nullptr;
  if (height > 1 && (available - rowLength) / rowBytes < height - 1) return nullptr;
  // width × height × 4 stays below 2^64: each factor is below 2^31.
  std::shared_ptr<Pixels> pixels;
  try {
    pixels = std::make_shared<Pixels>();
    pixels->rgba.resize(size_t(width * height * 4));
  } catch (const std::exception&) { // the buffer cannot be had: no pixels, and the gate is signalled
    return nullptr;
  }
  pixels->width = image.width;
  pixels->height = image.height;
  const uint8_t* src = image.pixels.data();
  uint8_t* dst = pixels->rgba.data();
  for (uint64_t y = 0; y < height; y++) {
    const uint8_t* row = src + y * rowBytes;
    uint8_t* out = dst + y * width * 4;
    if (fmt == 0)
      d::convertRow8(row, out, size_t(width), image.hasAlpha, image.premultiplied);
    else
      d::convertRowWide(row, out, size_t(width), size_t(bpp), image.format, image.hasAlpha,
                        image.premultiplied);
  }
  try {
    pixels->levels = vg::mip::byteLevelsBelow(dst, image.width, image.height, 4);
  } catch (const std::exception&) { // the UI thread makes them when it uploads the pixels
    pixels->levels.clear();
  }
  return pixels;
}

} // namespace pmg
