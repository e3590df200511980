// SPDX-License-Identifier: GPL-3.0-or-later
// Lanczos-3 resizing (float buffer, one weight table per axis, horizontal pass then vertical), the
// ladder of reduced sizes, and half floats. This scalar code is the reference for any vectorised
// kernel; large passes run in bands of rows on the loop pool, each row computed as it would be alone.
#include "foundation/dispatch.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace vxlib::imageio {

namespace image_resize_detail {

// Lanczos-3: three lobes each side.
constexpr double kLobes = 3.0;

double sincOf(double t) {
  if (t == 0.0) return 1.0;
  const double a = std::numbers::pi * t;
  return std::sin(a) / a;
}

uint16_t readU16(const uint8_t* p) {
  return uint16_t(p[0] | (uint16_t(p[1]) << 8));
}

void writeU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v & 0xFF);
  p[1] = uint8_t(v >> 8);
}

// Long-edge fitting of one ladder step: the long side becomes s, the short one truncated.
void ladderSize(int32_t width, int32_t height, int32_t s, int32_t& outWidth, int32_t& outHeight) {
  const double aspect = double(width) / double(height);
  if (aspect > 1) {
    outWidth = s;
    outHeight = int32_t(double(s) / aspect);
  } else {
    outWidth = int32_t(aspect * double(s));
    outHeight = s;
  }
  outWidth = std::max(outWidth, 1);
  outHeight = std::max(outHeight, 1);
}

// A pass over this many output values or more is cut into bands of rows for the loop pool: below
// it the hand-over costs more than the rows.
constexpr size_t kBandedValues = size_t(1) << 18;
constexpr int32_t kMinRowsPerBand = 16;

// Rows [0, rows) in bands on the loop pool, band(first, end, index) for each; one band on the
// caller's thread when the pass is small. Bands write disjoint rows and allocate nothing, so a
// banded pass gives the same values as one run row by row.
int32_t bandsFor(int32_t rows, size_t valuesPerRow) {
  if (rows <= 0 || size_t(rows) * valuesPerRow < kBandedValues) return 1;
  const int32_t byRows = std::max(rows / kMinRowsPerBand, 1);
  return std::clamp<int32_t>(int32_t(vxdispatch::hardwareThreads()), 1, byRows);
}

template <typename Band> void forBands(int32_t rows, int32_t bands, const Band& band) {
  auto run = [&](size_t index) {
    const int32_t first = int32_t(int64_t(rows) * int64_t(index) / bands);
    const int32_t end = int32_t(int64_t(rows) * int64_t(index + 1) / bands);
    band(first, end, index);
  };
  if (bands <= 1)
    run(0);
  else
    vxdispatch::dispatch_apply(size_t(bands), vxdispatch::dispatch_get_global_queue(), run);
}

// Row y of the image as premultiplied floats (A is 1 without alpha): 4 × width values.
void floatRow(const Image& image, int32_t y, float* o) {
  const uint8_t* row = image.pixels.data() + image.rowBytes * uint64_t(y);
  const size_t count = size_t(image.width) * 4;
  switch (image.format) {
  case PixelFormat::rgba8:
    for (size_t i = 0; i < count; ++i) o[i] = float(row[i]) * 0.003921569f;
    break;
  case PixelFormat::rgba16:
    for (size_t i = 0; i < count; ++i) o[i] = float(readU16(row + 2 * i)) * (1.0f / 65535.0f);
    break;
  case PixelFormat::rgba16f:
    for (size_t i = 0; i < count; ++i) o[i] = pixel::floatFromHalf(readU16(row + 2 * i));
    break;
  case PixelFormat::rgba32f:
    std::memcpy(o, row, count * sizeof(float));
    break;
  default:
    std::fill(o, o + count, 0.0f);
    break;
  }
  if (!image.hasAlpha) {
    for (size_t i = 3; i < count; i += 4) o[i] = 1.0f;
  } else if (!image.premultiplied) {
    for (size_t i = 0; i < count; i += 4)
      for (size_t c = 0; c < 3; ++c) o[i + c] *= o[i + 3];
  }
}

// The horizontal pass over source rows that rowAt(y, scratch) supplies as floats: new width ×
// source height. The buffer is not cleared first: the bands write every value of it, and the
// pages are first touched there, on the loop pool, not by one thread before the pass.
template <typename RowAt>
std::unique_ptr<float[]> horizontalPass(int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                                        RowAt rowAt) {
  const ResampleWeights weights = lanczosWeights(sourceWidth, width);
  auto across = std::make_unique_for_overwrite<float[]>(size_t(width) * size_t(sourceHeight) * 4);
  const int32_t bands = bandsFor(sourceHeight, size_t(width) * 4);
  // One scratch row per band, made here: a band that ran out of memory would leave rows unset.
  std::vector<std::vector<float>> scratch(size_t(bands), std::vector<float>(size_t(sourceWidth) * 4));
  forBands(sourceHeight, bands, [&](int32_t firstRow, int32_t endRow, size_t band) {
    for (int32_t y = firstRow; y < endRow; ++y) {
      const float* in = rowAt(y, scratch[band].data());
      float* o = across.get() + size_t(y) * size_t(width) * 4;
      for (int32_t x = 0; x < width; ++x, o += 4) {
        const float* w = weights.weights.data() + weights.offset[size_t(x)];
        const float* taps = in + size_t(weights.first[size_t(x)]) * 4;
        float r = 0, g = 0, b = 0, a = 0;
        for (int32_t k = 0; k < weights.count[size_t(x)]; ++k, taps += 4) {
          const float wk = w[k];
          r += wk * taps[0];
          g += wk * taps[1];
          b += wk * taps[2];
          a += wk * taps[3];
        }
        o[0] = r;
        o[1] = g;
        o[2] = b;
        o[3] = a;
      }
    }
  });
  return across;
}

// Row y of the vertical pass: a weighted sum of whole rows of the horizontal pass, taps in order.
void verticalRow(const float* across, const ResampleWeights& weights, int32_t y, size_t rowFloats, float* o) {
  std::fill(o, o + rowFloats, 0.0f);
  const float* w = weights.weights.data() + weights.offset[size_t(y)];
  for (int32_t k = 0; k < weights.count[size_t(y)]; ++k) {
    const float wk = w[k];
    const float* in = across + size_t(weights.first[size_t(y)] + k) * rowFloats;
    for (size_t i = 0; i < rowFloats; ++i) o[i] += wk * in[i];
  }
}

// The vertical pass into a float image.
FloatImage verticalPass(const float* across, int32_t sourceHeight, int32_t width, int32_t height) {
  const ResampleWeights weights = lanczosWeights(sourceHeight, height);
  FloatImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * size_t(height) * 4);
  const size_t rowFloats = size_t(width) * 4;
  forBands(height, bandsFor(height, rowFloats), [&](int32_t firstRow, int32_t endRow, size_t) {
    for (int32_t y = firstRow; y < endRow; ++y)
      verticalRow(across, weights, y, rowFloats, out.pixels.data() + size_t(y) * rowFloats);
  });
  return out;
}

// The image that resized pixels of `source` become: its format (rgba32f becoming rgba16f) and
// colour fields, premultiplied when it has alpha, reduced; rows allocated, not yet written.
Image resizedShape(const Image& source, int32_t width, int32_t height) {
  Image result = describedLike(source);
  result.width = width;
  result.height = height;
  result.format = source.format == PixelFormat::rgba32f ? PixelFormat::rgba16f : source.format;
  result.rowBytes = uint64_t(width) * bytesPerPixel(result.format);
  result.pixels.resize(size_t(result.rowBytes) * size_t(height));
  result.premultiplied = source.hasAlpha;
  result.reduced = true;
  return result;
}

// Stores `count` float pixels (premultiplied RGBA) into result's format at out.
void storeResizedPixels(const float* in, size_t count, bool sourceAlpha, const Image& result, uint8_t* out) {
  const uint32_t bpp = bytesPerPixel(result.format);
  const bool integer = result.format == PixelFormat::rgba8 || result.format == PixelFormat::rgba16;
  const float maximum = result.format == PixelFormat::rgba16 ? 65535.0f : 255.0f;
  for (size_t i = 0; i < count; ++i, in += 4) {
    uint8_t* p = out + i * bpp;
    const float alpha = sourceAlpha ? in[3] : 1.0f;
    if (integer) {
      const float a = std::clamp(alpha, 0.0f, 1.0f);
      float values[4];
      for (int c = 0; c < 3; ++c) values[c] = std::min(std::clamp(in[c], 0.0f, 1.0f), a);
      values[3] = a;
      for (int c = 0; c < 4; ++c) {
        const uint32_t stored = uint32_t(values[c] * maximum + 0.5f);
        if (result.format == PixelFormat::rgba8)
          p[c] = uint8_t(stored);
        else
          writeU16(p + 2 * c, uint16_t(stored));
      }
    } else if (result.format == PixelFormat::rgba16f) {
      for (int c = 0; c < 4; ++c) writeU16(p + 2 * c, floatToHalf(c == 3 ? alpha : in[c]));
    } else {
      // Formats outside the enumeration count as 4 bytes and are left zero.
    }
  }
}

// Resizing straight from the image: each source row is converted to floats only while the
// horizontal pass reads it, and each output row is summed in a scratch row of its band and stored
// in the output's format at once, so neither a float copy of the source nor one of the result is
// made. The same values as resampleFloat(toFloatImage(image), ...).writeTo(image, ...).
void resampleInto(const Image& image, int32_t width, int32_t height, Image& output) {
  const auto across = horizontalPass(image.width, image.height, width, [&](int32_t y, float* scratch) {
    floatRow(image, y, scratch);
    return static_cast<const float*>(scratch);
  });
  const ResampleWeights weights = lanczosWeights(image.height, height);
  Image result = resizedShape(image, width, height);
  const size_t rowFloats = size_t(width) * 4;
  const int32_t bands = bandsFor(height, rowFloats);
  std::vector<std::vector<float>> scratch(static_cast<size_t>(bands), std::vector<float>(rowFloats));
  forBands(height, bands, [&](int32_t firstRow, int32_t endRow, size_t band) {
    float* row = scratch[band].data();
    for (int32_t y = firstRow; y < endRow; ++y) {
      verticalRow(across.get(), weights, y, rowFloats, row);
      storeResizedPixels(row, size_t(width), image.hasAlpha, result,
                         result.pixels.data() + result.rowBytes * uint64_t(y));
    }
  });
  output = std::move(result);
}

void setResizeError(std::string* error, const char* text) {
  if (error) *error = text;
}

} // namespace image_resize_detail

uint16_t floatToHalf(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0xFF) return uint16_t(sign | (mantissa != 0 ? 0x7E00u : 0x7C00u));
  const int32_t e = int32_t(exponent) - 127 + 15;
  if (e >= 31) return uint16_t(sign | 0x7C00u);
  if (e >= 1) {
    uint32_t half = (uint32_t(e) << 10) | (mantissa >> 13);
    // Ties and above round up in magnitude; a carry into the exponent is the right answer.
    if (mantissa & 0x1000u) ++half;
    return uint16_t(sign | half);
  }
  if (e >= -10) {
    const uint32_t full = mantissa | 0x800000u;
    const int32_t shift = 14 - e;
    uint32_t half = full >> shift;
    if ((full >> (shift - 1)) & 1u) ++half;
    return uint16_t(sign | half);
  }
  return sign;
}

FloatImage toFloatImage(const Image& image) {
  FloatImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(size_t(image.width) * size_t(image.height) * 4);
  for (int32_t y = 0; y < image.height; ++y)
    image_resize_detail::floatRow(image, y, out.pixels.data() + size_t(y) * size_t(image.width) * 4);
  return out;
}

ResampleWeights lanczosWeights(int32_t sourceLength, int32_t destinationLength) {
  ResampleWeights w;
  const int32_t n = sourceLength;
  const int32_t m = destinationLength;
  if (n < 1 || m < 1) return w;
  const double scale = double(n) / double(m);
  const double support = std::max(scale, 1.0);
  const double radius = image_resize_detail::kLobes * support;
  w.first.resize(size_t(m));
  w.count.resize(size_t(m));
  w.offset.resize(size_t(m));
  w.weights.reserve(size_t(m) * size_t(std::ceil(2 * radius + 2)));
  for (int32_t i = 0; i < m; ++i) {
    const double centre = (i + 0.5) * scale;
    const int32_t first = std::max(0, int32_t(std::floor(centre - radius)));
    const int32_t last = std::min(n - 1, int32_t(std::ceil(centre + radius)));
    const size_t start = w.weights.size();
    double sum = 0;
    for (int32_t j = first; j <= last; ++j) {
      const double x = (j + 0.5 - centre) / support;
      double value = 0;
      if (x > -image_resize_detail::kLobes && x < image_resize_detail::kLobes)
        value = image_resize_detail::sincOf(x) * image_resize_detail::sincOf(x / image_resize_detail::kLobes);
      const float stored = float(value);
      w.weights.push_back(stored);
      sum += stored;
    }
    if (sum != 0)
      for (size_t k = start; k < w.weights.size(); ++k) w.weights[k] = float(double(w.weights[k]) / sum);
    w.first[size_t(i)] = first;
    w.count[size_t(i)] = std::max(0, last - first + 1);
    w.offset[size_t(i)] = int32_t(start);
  }
  return w;
}

FloatImage resampleFloat(const FloatImage& image, int32_t width, int32_t height) {
  if (width < 1 || height < 1 || image.width < 1 || image.height < 1) return {};
  const auto across =
      image_resize_detail::horizontalPass(image.width, image.height, width, [&](int32_t y, float*) {
        return image.pixels.data() + size_t(y) * size_t(image.width) * 4;
      });
  return image_resize_detail::verticalPass(across.get(), image.height, width, height);
}

void FloatImage::writeTo(const Image& source, Image& output) const {
  Image result = image_resize_detail::resizedShape(source, width, height);
  const size_t rowPixels = size_t(width);
  image_resize_detail::forBands(height, image_resize_detail::bandsFor(height, rowPixels * 4),
                                [&](int32_t firstRow, int32_t endRow, size_t) {
                                  const size_t first = size_t(firstRow) * rowPixels;
                                  image_resize_detail::storeResizedPixels(
                                      pixels.data() + first * 4, size_t(endRow - firstRow) * rowPixels,
                                      source.hasAlpha, result,
                                      result.pixels.data() + first * bytesPerPixel(result.format));
                                });
  output = std::move(result);
}

bool resize(const Image& image, int32_t width, int32_t height, Image& output, std::string* error) {
  if (width < 1 || height < 1) {
    image_resize_detail::setResizeError(error, "the requested size is empty");
    return false;
  }
  if (!checkImage(image, error)) return false;
  image_resize_detail::resampleInto(image, width, height, output);
  return true;
}

std::vector<std::pair<int32_t, Image>> buildSizeLadder(const Image& image, const std::vector<int32_t>& sizes,
                                                       bool sharpenResults) {
  std::vector<std::pair<int32_t, Image>> ladder;
  if (image.width <= 0 || image.height <= 0) return ladder;
  std::vector<int32_t> order = sizes;
  std::sort(order.begin(), order.end(), std::greater<>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  const int32_t longEdge = std::max(image.width, image.height);
  // Each step reads the previous (unsharpened) reduction: the input at first, then the last
  // reduction, kept here when the ladder holds a sharpened copy of it, else read in the ladder
  // itself. No copy of the input is made.
  ladder.reserve(order.size());
  const Image* current = &image;
  Image lastReduced;
  for (const int32_t s : order) {
    if (s <= 0 || s > longEdge) continue;
    if (s >= std::max(current->width, current->height)) {
      ladder.emplace_back(s, *current);
      continue;
    }
    if (!checkImage(*current)) continue;
    int32_t width = 0;
    int32_t height = 0;
    image_resize_detail::ladderSize(current->width, current->height, s, width, height);
    Image reduced;
    image_resize_detail::resampleInto(*current, width, height, reduced);
    Image sharpened;
    if (sharpenResults && sharpen(reduced, sharpened)) {
      ladder.emplace_back(s, std::move(sharpened));
      lastReduced = std::move(reduced);
      current = &lastReduced;
    } else {
      ladder.emplace_back(s, std::move(reduced));
      current = &ladder.back().second;
    }
  }
  return ladder;
}

} // namespace vxlib::imageio
