// SPDX-License-Identifier: GPL-3.0-or-later
// Guided-filter luminance base on a small proxy.
#include "develop/highlight_base.h"

#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/raster_memo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pm::develop {

// Smooths a picture's luminance into a regional base with a self-guided filter on a small proxy,
// and keeps the result per picture. Both public entry points go through one memo, and a base that
// has to be made runs through makeHighlightBase. That function takes box means of luminance and
// its square, turns them into a per-pixel line a·lum + b, then blurs a and b before applying it.
// The box blur costs the same per pixel at any radius because it slides running sums, kept in
// double to limit drift.
void JWBoxBlurPlane(float* plane, float* scratch, int32_t width, int32_t height, int32_t radius) {
  if (radius <= 0 || width <= 0 || height <= 0) return;
  const double scale = 1.0 / double(2 * radius + 1);
  for (int32_t y = 0; y < height; ++y) {
    const float* in = plane + size_t(y) * size_t(width);
    float* out = scratch + size_t(y) * size_t(width);
    double sum = 0;
    for (int32_t i = -radius; i <= radius; ++i) sum += in[std::clamp(i, 0, width - 1)];
    for (int32_t x = 0; x < width; ++x) {
      out[x] = float(sum * scale);
      sum += double(in[std::min(x + radius + 1, width - 1)]) - double(in[std::max(x - radius, 0)]);
    }
  }
  std::vector<double> sums(static_cast<size_t>(width), 0.0);
  auto row = [&](int32_t y) { return scratch + size_t(std::clamp(y, 0, height - 1)) * size_t(width); };
  // Starts each column's sum with the window around row 0, where rows above the picture repeat row
  // 0.
  for (int32_t i = -radius; i <= radius; ++i) {
    const float* p = row(i);
    for (int32_t x = 0; x < width; ++x) sums[size_t(x)] += p[x];
  }
  // Reads only scratch, so overwriting plane row by row never disturbs a row still to be
  // subtracted.
  for (int32_t y = 0; y < height; ++y) {
    float* out = plane + size_t(y) * size_t(width);
    const float* add = row(y + radius + 1);
    const float* sub = row(y - radius);
    for (int32_t x = 0; x < width; ++x) {
      out[x] = float(sums[size_t(x)] * scale);
      sums[size_t(x)] += double(add[x]) - double(sub[x]);
    }
  }
}

int32_t JWHighlightBaseRadius(int32_t width, int32_t height) {
  // A 256-pixel longer side gives 16; a 40-pixel one gives lround(2.5) = 3, raised to 4.
  return std::max<int32_t>(4, int32_t(std::lround(double(std::max(width, height)) * 0.0625)));
}

namespace {

RasterRef makeHighlightBase(const RasterRef& proxy) {
  if (!proxy || !proxy->isHalf()) return nullptr;
  const int32_t w = proxy->width();
  const int32_t h = proxy->height();
  const size_t n = size_t(w) * size_t(h);
  std::vector<float> lum(n), mean(n), meanSq(n), scratch(n);
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* p = proxy->halfRow(y);
    for (int32_t x = 0; x < w; ++x, p += 4) {
      const float l = 0.2126f * halfToFloat(p[0]) + 0.7152f * halfToFloat(p[1]) + 0.0722f * halfToFloat(p[2]);
      lum[size_t(y) * size_t(w) + size_t(x)] = std::max(l, 0.0f);
    }
  }
  const int32_t r = JWHighlightBaseRadius(w, h);
  for (size_t i = 0; i < n; ++i) {
    mean[i] = lum[i];
    meanSq[i] = lum[i] * lum[i];
  }
  JWBoxBlurPlane(mean.data(), scratch.data(), w, h, r);
  JWBoxBlurPlane(meanSq.data(), scratch.data(), w, h, r);
  // Reuse the two planes for a and b.
  for (size_t i = 0; i < n; ++i) {
    // Rounding can take the difference slightly below zero in flat areas.
    const float var = std::max(meanSq[i] - mean[i] * mean[i], 0.0f);
    // Zero variance gives a = 0, leaving the local mean; 0.01 gives 0.5 and 0.09 gives 0.9,
    // keeping more of the pixel's own luminance.
    const float a = var / (var + 0.01f);
    // b needs the mean, so it is stored before a overwrites that plane.
    meanSq[i] = (1.0f - a) * mean[i];
    mean[i] = a;
  }
  JWBoxBlurPlane(mean.data(), scratch.data(), w, h, r);
  JWBoxBlurPlane(meanSq.data(), scratch.data(), w, h, r);
  std::vector<uint16_t> px(n * 4);
  for (size_t i = 0; i < n; ++i) {
    // The guide here is the unblurred luminance, which is what carries the edges through.
    const uint16_t q = floatToHalfSigned(mean[i] * lum[i] + meanSq[i]);
    px[i * 4 + 0] = q;
    px[i * 4 + 1] = q;
    px[i * 4 + 2] = q;
    px[i * 4 + 3] = 0x3C00;
  }
  return Raster::makeHalf(w, h, std::move(px));
}

// The base depends on the picture alone: a slider's drag develops the same one again.
RasterMemo& bases() {
  static RasterMemo* memo = new RasterMemo(8ull << 20); // lives for the process
  return *memo;
}

} // namespace

RasterRef JWHighlightBase(const RasterRef& image) {
  return bases().get(image, 0,
                     [&] { return makeHighlightBase(JWImageFittingSide(image, kHighlightBaseSide)); });
}

// Uses the same key as JWHighlightBase, so the proxy must match the one made there: either
// function may be handed the other's result.
RasterRef JWHighlightBaseFromProxy(const RasterRef& image, const RasterRef& proxy) {
  return bases().get(image, 0, [&] { return makeHighlightBase(proxy); });
}

} // namespace pm::develop
