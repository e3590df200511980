// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered-range statistics of half-float frames (see the header).
#include "editor/panels/range_stats.h"

#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace pme {

namespace range_stats_detail {

constexpr size_t kHalfCount = 65536;
// About 512 samples along the longer side keep the measurement cheap on every delivered frame.
constexpr int64_t kSamplesAlongSide = 512;
// A level counts when at least one sample in this many reaches it (never fewer than one sample).
constexpr int64_t kShareDivisor = 100000;
constexpr float kHeadroomStart = 1.0001f;
constexpr int64_t kPrefetchAhead = 8;

float srgbDecode(float v) {
  if (v <= 0) return 0;
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

int sdrBin(float v) {
  return int(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f)));
}

int hdrBin(float d) {
  return int(std::clamp(std::trunc(32.0f * std::log2(d)), 0.0f, 255.0f));
}

// The histogram bin of each half value as a red, green or blue level, which depends on that one
// half only: 0..255 a display-range bin, 256 + n headroom bin n.
const std::vector<uint16_t>& channelBins() {
  static std::once_flag once;
  static std::vector<uint16_t> bins;
  std::call_once(once, [] {
    const float* value = halfFloatTables();
    bins.resize(kHalfCount);
    for (size_t h = 0; h < kHalfCount; ++h)
      bins[h] = value[h] > kHeadroomStart ? uint16_t(256 + hdrBin(value[kHalfCount + h]))
                                          : uint16_t(sdrBin(value[h]));
  });
  return bins;
}

float lightnessOf(float Y) {
  const float f = Y > 0.008856452f ? std::cbrt(Y) : 7.787037f * Y + 0.13793103f;
  return (116.0f * f - 16.0f) / 100.0f;
}

float floatOfBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The lightness bin is a non-decreasing step function of the luminance, so the smallest luminance
// of each bin, found once by bisecting the float bit patterns with the same formula, gives the
// same bin as the formula without a cube root per pixel. Entry b is where bin b starts (entry 0
// unused); bins no luminance of the display range reaches start at infinity.
const std::array<float, 256>& lightnessSteps() {
  static std::once_flag once;
  static std::array<float, 256> steps;
  std::call_once(once, [] {
    uint32_t top;
    std::memcpy(&top, &kHeadroomStart, 4);
    for (int b = 1; b < 256; ++b) {
      uint32_t lo = 0, hi = top + 1; // the answer lies in lo..hi; hi means none
      while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (sdrBin(lightnessOf(floatOfBits(mid))) >= b)
          hi = mid;
        else
          lo = mid + 1;
      }
      steps[size_t(b)] = lo > top ? std::numeric_limits<float>::infinity() : floatOfBits(lo);
    }
  });
  return steps;
}

} // namespace range_stats_detail
using namespace range_stats_detail;

const float* halfFloatTables() {
  static std::once_flag once;
  static std::vector<float> tables;
  std::call_once(once, [] {
    tables.resize(2 * kHalfCount);
    for (size_t h = 0; h < kHalfCount; ++h) {
      const float f = vxlib::imageio::pixel::floatFromHalf(uint16_t(h));
      tables[h] = std::isfinite(f) ? f : 0.0f;
      tables[kHalfCount + h] = srgbDecode(tables[h]);
    }
  });
  return tables.data();
}

bool measureRenderRange(const void* pixels, int64_t width, int64_t height, float* result) {
  if (!pixels || !result || width < 2 || height < 2) return false;
  const float* value = halfFloatTables();
  const float* decoded = value + kHalfCount;
  const uint16_t* bins = channelBins().data();
  const float* steps = lightnessSteps().data();
  std::array<std::array<uint32_t, 256>, 5> sdr{}, hdr{};
  const int64_t step = std::max<int64_t>(1, std::max(width, height) / kSamplesAlongSide);
  int64_t visited = 0;
  for (int64_t y = 0; y < height; y += step) {
    const uint8_t* row = static_cast<const uint8_t*>(pixels) + size_t(y) * size_t(width) * 8;
    for (int64_t x = 0; x < width; x += step) {
      // The samples lie far apart: ask for one a few steps ahead while this one is counted.
      if (x + kPrefetchAhead * step < width) __builtin_prefetch(row + size_t(x + kPrefetchAhead * step) * 8);
      uint16_t p[4];
      std::memcpy(p, row + size_t(x) * 8, sizeof p);
      const float r = value[p[0]], g = value[p[1]], b = value[p[2]];
      const float rd = decoded[p[0]], gd = decoded[p[1]], bd = decoded[p[2]];
      const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      if (luma > kHeadroomStart)
        ++hdr[0][size_t(hdrBin(srgbDecode(luma)))];
      else
        ++sdr[0][size_t(sdrBin(luma))];
      for (size_t c = 1; c < 4; ++c) {
        const uint16_t bin = bins[p[c - 1]];
        if (bin >= 256)
          ++hdr[c][bin - 256u];
        else
          ++sdr[c][bin];
      }
      const float Y = 0.22249317f * rd + 0.716887f * gd + 0.06061981f * bd;
      if (Y > kHeadroomStart) {
        ++hdr[4][size_t(hdrBin(Y))];
      } else {
        ++sdr[4][size_t(std::upper_bound(steps + 1, steps + 256, Y) - (steps + 1))];
      }
      ++visited;
    }
  }
  const uint32_t threshold = uint32_t(std::max<int64_t>(1, visited / kShareDivisor));
  for (size_t c = 0; c < 5; ++c) {
    float level = 0, stops = 0;
    int found = -1;
    for (int i = 255; i >= 0 && found < 0; --i)
      if (hdr[c][size_t(i)] >= threshold) found = i;
    if (found >= 0) {
      level = 1.0f;
      stops = float(found + 1) / 32.0f;
    } else {
      for (int i = 255; i >= 0 && found < 0; --i)
        if (sdr[c][size_t(i)] >= threshold) found = i;
      if (found >= 0) level = float(found) / 255.0f;
    }
    result[2 * c] = level;
    result[2 * c + 1] = stops;
  }
  return true;
}

} // namespace pme
