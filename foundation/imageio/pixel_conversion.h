// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel operations the codecs share: conversion between the four RGBA layouts (optionally
// premultiplying), straight-alpha copies, writing one channel, and the longer-side fitting rule
// with the reduction that uses it. All functions are pure and callable from any thread.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vxlib::imageio {

// A non-owning view of tightly or loosely packed RGBA rows, valid while its pixels live.
struct PixelView {
  const uint8_t* data = nullptr; // first row
  int64_t rowBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat pixelFormat = PixelFormat::rgba8;
  bool hasAlpha = false;
  bool premultiplied = false;
};

// The view of a decoded image's pixels, valid while the image lives.
inline PixelView viewOf(const Image& image) {
  return PixelView{image.pixels.data(), static_cast<int64_t>(image.rowBytes),
                   image.width,         image.height,
                   image.format,        image.hasAlpha,
                   image.premultiplied};
}

// Converts width × height pixels (rows srcRowBytes apart) into dst, resized to tightly packed
// rows of the destination format; colour is multiplied by alpha when premultiply is set.
void convertPixels(const uint8_t* src, size_t srcRowBytes, PixelFormat srcFormat, int width, int height,
                   PixelFormat dstFormat, bool premultiply, std::vector<uint8_t>& dst);

// The view's pixels in dstFormat with straight alpha (alpha 1.0 when the view has none).
void straightAlphaCopy(const PixelView& view, PixelFormat dstFormat, std::vector<uint8_t>& dst);

// Writes one channel (0 red … 3 alpha) of the pixel at `pixel` with the conversion rules.
void setChannel(uint8_t* pixel, PixelFormat format, int channel, float value);

// The size that fits width × height within `limit` on its longer side (never enlarged).
void fitSize(int width, int height, int limit, int& outWidth, int& outHeight);

// Scales tightly packed pixels down to fitSize(limit) with a Mitchell-Netravali filter (B = C =
// 1/3). True when the buffer already fits or was scaled; false leaves buffer and size unchanged.
bool reducePixels(std::vector<uint8_t>& pixels, int& width, int& height, PixelFormat format,
                  bool premultiplied, int limit);

namespace pixel {
// IEEE binary16 from binary32, round to nearest even (65520 and above become infinity); NaN keeps
// its sign as 0x7E00. Inline so that loops over planes vectorise.
inline uint16_t halfFromFloat(float value) {
  uint32_t x = 0;
  std::memcpy(&x, &value, 4);
  const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
  const uint32_t ax = x & 0x7FFFFFFFu;
  if (ax > 0x7F800000u) return sign | 0x7E00u;  // NaN
  if (ax >= 0x477FF000u) return sign | 0x7C00u; // 65520 and above, infinity
  if (ax < 0x33000000u) return sign;            // below 2^-25
  if (ax < 0x38800000u) {                       // half subnormal range
    const uint32_t exponent = ax >> 23;
    const uint32_t mantissa = (ax & 0x7FFFFFu) | 0x800000u;
    const uint32_t shift = 126u - exponent; // 14..24
    uint32_t result = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (result & 1u))) ++result;
    return static_cast<uint16_t>(sign | result);
  }
  const uint32_t rebased = ax - 0x38000000u; // exponent bias 127 → 15
  const uint32_t rounded = rebased + 0xFFFu + ((rebased >> 13) & 1u);
  return static_cast<uint16_t>(sign | (rounded >> 13));
}
// IEEE binary16 widened exactly: subnormals as mantissa × 2^-24, exponent 31 as infinity or NaN.
inline float floatFromHalf(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu, mantissa = half & 0x3FFu;
  if (exponent == 0) {
    const float v = static_cast<float>(mantissa) * 0x1p-24f;
    return sign ? -v : v;
  }
  const uint32_t bits =
      sign | (exponent == 31 ? 0x7F800000u | (mantissa << 13) : ((exponent + 112u) << 23) | (mantissa << 13));
  float f = 0;
  std::memcpy(&f, &bits, 4);
  return f;
}
// Channel `channel` of the pixel at `pixel` as a float (0 for unknown formats).
float readChannel(const uint8_t* pixel, PixelFormat format, int channel);
// Turns tightly packed pixels of bytesPerPixel bytes upright by an EXIF orientation (2 to 8; any
// other value copies): orientations 5 to 8 exchange width and height.
void orientPixels(const uint8_t* src, int width, int height, int bytesPerPixel, int orientation,
                  std::vector<uint8_t>& dst, int& outWidth, int& outHeight);
} // namespace pixel

} // namespace vxlib::imageio
