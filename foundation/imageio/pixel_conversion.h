// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel operations the codecs share: conversion between the four RGBA layouts (optionally
// premultiplying), straight-alpha copies, writing one channel, and the longer-side fitting rule
// with the reduction that uses it. All functions are pure and callable from any thread.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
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
// IEEE binary16 from binary32, round to nearest even; NaN keeps its sign as 0x7E00.
uint16_t halfFromFloat(float value);
// IEEE binary16 widened exactly.
float floatFromHalf(uint16_t half);
// Channel `channel` of the pixel at `pixel` as a float (0 for unknown formats).
float readChannel(const uint8_t* pixel, PixelFormat format, int channel);
// Turns tightly packed pixels of bytesPerPixel bytes upright by an EXIF orientation (2 to 8; any
// other value copies): orientations 5 to 8 exchange width and height.
void orientPixels(const uint8_t* src, int width, int height, int bytesPerPixel, int orientation,
                  std::vector<uint8_t>& dst, int& outWidth, int& outHeight);
} // namespace pixel

} // namespace vxlib::imageio
