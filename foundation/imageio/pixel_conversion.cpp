// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion between the RGBA pixel layouts, straight-alpha copies and the fitting rule.
#include "foundation/imageio/pixel_conversion.h"

#include "foundation/imageio/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxlib::imageio {
namespace {

constexpr float kInv255 = 0.003921569f;      // 1/255 as the integer-to-float rule states it
constexpr float kInv65535 = 0.000015259022f; // 1/65535

bool knownFormat(PixelFormat f) {
  return f == PixelFormat::rgba8 || f == PixelFormat::rgba16 || f == PixelFormat::rgba16f ||
         f == PixelFormat::rgba32f;
}

// Clamps to 0..1 (NaN gives 0), scales and rounds half away from zero.
uint32_t toInteger(float v, float scale) {
  if (!(v > 0.0f)) return 0; // NaN and negatives
  if (v >= 1.0f) return static_cast<uint32_t>(scale);
  return static_cast<uint32_t>(v * scale + 0.5f);
}

} // namespace

namespace pixel {

float readChannel(const uint8_t* p, PixelFormat format, int channel) {
  switch (format) {
  case PixelFormat::rgba8:
    return static_cast<float>(p[channel]) * kInv255;
  case PixelFormat::rgba16: {
    const uint32_t v = p[channel * 2] | (static_cast<uint32_t>(p[channel * 2 + 1]) << 8);
    return static_cast<float>(v) * kInv65535;
  }
  case PixelFormat::rgba16f: {
    const uint16_t h = static_cast<uint16_t>(p[channel * 2] | (p[channel * 2 + 1] << 8));
    return floatFromHalf(h);
  }
  case PixelFormat::rgba32f: {
    float f = 0;
    std::memcpy(&f, p + channel * 4, 4);
    return f;
  }
  }
  return 0.0f;
}

namespace orient_detail {

// Copies one output row: n pixels of bpp bytes, the first at from, each next one step bytes on.
template <int kBpp>
void copyRow(uint8_t* out, const uint8_t* from, ptrdiff_t step, int n, int) {
  for (int x = 0; x < n; ++x) std::memcpy(out + ptrdiff_t(x) * kBpp, from + ptrdiff_t(x) * step, kBpp);
}

template <>
void copyRow<0>(uint8_t* out, const uint8_t* from, ptrdiff_t step, int n, int bpp) {
  for (int x = 0; x < n; ++x) std::memcpy(out + ptrdiff_t(x) * bpp, from + ptrdiff_t(x) * step, size_t(bpp));
}

} // namespace orient_detail

void orientPixels(const uint8_t* src, int width, int height, int bpp, int orientation,
                  std::vector<uint8_t>& dst, int& outWidth, int& outHeight) {
  const bool swap = orientation >= 5 && orientation <= 8;
  outWidth = swap ? height : width;
  outHeight = swap ? width : height;
  dst.resize(static_cast<size_t>(width) * height * bpp);
  if (width <= 0 || height <= 0 || bpp <= 0) return;
  // Output pixel (x, y) is the source pixel first + x·stepX + y·stepY bytes in. Each step is a
  // whole source pixel or row, either way; the walk starts at the source's right column when a step
  // goes left, at its bottom row when a step goes up.
  struct Walk {
    int8_t xPixels, xRows, yPixels, yRows; // the output's x step and y step in source pixels and rows
  };
  static constexpr Walk kWalks[9] = {{1, 0, 0, 1},  {1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                                     {0, 1, 1, 0},  {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};
  const Walk walk = kWalks[orientation >= 2 && orientation <= 8 ? orientation : 1];
  const ptrdiff_t row = ptrdiff_t(width) * bpp, px = bpp;
  const ptrdiff_t stepX = walk.xPixels * px + walk.xRows * row, stepY = walk.yPixels * px + walk.yRows * row;
  const int sx0 = walk.xPixels < 0 || walk.yPixels < 0 ? width - 1 : 0;
  const int sy0 = walk.xRows < 0 || walk.yRows < 0 ? height - 1 : 0;
  const uint8_t* first = src + ptrdiff_t(sy0) * row + ptrdiff_t(sx0) * px;
  auto copyRow = bpp == 8 ? &orient_detail::copyRow<8> : bpp == 4 ? &orient_detail::copyRow<4> : &orient_detail::copyRow<0>;
  for (int y = 0; y < outHeight; ++y)
    copyRow(dst.data() + static_cast<size_t>(y) * outWidth * bpp, first + ptrdiff_t(y) * stepY, stepX, outWidth, bpp);
}

} // namespace pixel

void setChannel(uint8_t* p, PixelFormat format, int channel, float value) {
  if (channel < 0 || channel > 3) return;
  switch (format) {
  case PixelFormat::rgba8:
    p[channel] = static_cast<uint8_t>(toInteger(value, 255.0f));
    return;
  case PixelFormat::rgba16: {
    const uint32_t v = toInteger(value, 65535.0f);
    p[channel * 2] = static_cast<uint8_t>(v & 0xFF);
    p[channel * 2 + 1] = static_cast<uint8_t>(v >> 8);
    return;
  }
  case PixelFormat::rgba16f: {
    const uint16_t h = pixel::halfFromFloat(value);
    p[channel * 2] = static_cast<uint8_t>(h & 0xFF);
    p[channel * 2 + 1] = static_cast<uint8_t>(h >> 8);
    return;
  }
  case PixelFormat::rgba32f:
    std::memcpy(p + channel * 4, &value, 4);
    return;
  }
}

void convertPixels(const uint8_t* src, size_t srcRowBytes, PixelFormat srcFormat, int width, int height,
                   PixelFormat dstFormat, bool premultiply, std::vector<uint8_t>& dst) {
  const int dstBpp = static_cast<int>(bytesPerPixel(dstFormat));
  const int srcBpp = static_cast<int>(bytesPerPixel(srcFormat));
  if (width <= 0 || height <= 0) {
    dst.clear();
    return;
  }
  const size_t dstRow = static_cast<size_t>(width) * static_cast<size_t>(dstBpp);
  if (srcFormat == dstFormat && !premultiply) {
    // Rows appended as they are: a large picture is not cleared first only to be overwritten.
    dst.clear();
    dst.reserve(dstRow * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = src + static_cast<size_t>(y) * srcRowBytes;
      dst.insert(dst.end(), s, s + dstRow);
    }
    return;
  }
  dst.assign(dstRow * static_cast<size_t>(height), 0);
  const bool srcKnown = knownFormat(srcFormat);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + y * srcRowBytes;
    uint8_t* d = dst.data() + y * dstRow;
    for (int x = 0; x < width; ++x, s += srcBpp, d += dstBpp) {
      float v[4] = {0, 0, 0, 0};
      if (srcKnown)
        for (int c = 0; c < 4; ++c) v[c] = pixel::readChannel(s, srcFormat, c);
      if (premultiply)
        for (int c = 0; c < 3; ++c) v[c] *= v[3];
      for (int c = 0; c < 4; ++c) setChannel(d, dstFormat, c, v[c]);
    }
  }
}

void straightAlphaCopy(const PixelView& view, PixelFormat dstFormat, std::vector<uint8_t>& dst) {
  if (!view.data || view.width <= 0 || view.height <= 0) {
    dst.clear();
    return;
  }
  convertPixels(view.data, static_cast<size_t>(view.rowBytes), view.pixelFormat, view.width, view.height,
                dstFormat, false, dst);
  if (view.hasAlpha && !view.premultiplied) return;
  const int bpp = static_cast<int>(bytesPerPixel(dstFormat));
  const size_t count = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
  if (!view.hasAlpha && dstFormat == PixelFormat::rgba8) {
    for (size_t i = 0; i < count; ++i) dst[i * 4 + 3] = 255; // opaque
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = dst.data() + i * bpp;
    if (!view.hasAlpha) {
      setChannel(p, dstFormat, 3, 1.0f);
      continue;
    }
    const float a = pixel::readChannel(p, dstFormat, 3);
    if (!(a > 0.0f && a < 1.0f)) continue;
    for (int c = 0; c < 3; ++c) setChannel(p, dstFormat, c, pixel::readChannel(p, dstFormat, c) / a);
  }
}

void fitSize(int width, int height, int limit, int& outWidth, int& outHeight) {
  outWidth = width;
  outHeight = height;
  if (limit < 1 || width < 1 || height < 1) return;
  const int longer = std::max(width, height);
  if (limit >= longer) return;
  const double scale = static_cast<double>(limit) / static_cast<double>(longer);
  int w = static_cast<int>(std::round(width * scale));
  int h = static_cast<int>(std::round(height * scale));
  w = std::max(1, w);
  h = std::max(1, h);
  if (width < height) {
    h = std::min(limit, h);
  } else {
    w = std::min(limit, w);
  }
  outWidth = w;
  outHeight = h;
}

bool reducePixels(std::vector<uint8_t>& pixels, int& width, int& height, PixelFormat format,
                  bool premultiplied, int limit) {
  int w = 0;
  int h = 0;
  fitSize(width, height, limit, w, h);
  if (w == width && h == height) return true;
  if (!knownFormat(format)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<int>(bytesPerPixel(format));
  if (pixels.size() < rowBytes * static_cast<size_t>(height)) return false;
  std::vector<uint8_t> out;
  // A straight-alpha buffer is filtered premultiplied so transparent colour does not bleed.
  if (!resampleMitchell(pixels.data(), rowBytes, width, height, format, !premultiplied, w, h, out))
    return false;
  pixels.swap(out);
  width = w;
  height = h;
  return true;
}

} // namespace vxlib::imageio
