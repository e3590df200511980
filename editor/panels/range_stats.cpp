// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered-range statistics of half-float frames (see the header).
#include "editor/panels/range_stats.h"

#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
  std::array<std::array<uint32_t, 256>, 5> sdr{}, hdr{};
  const int64_t step = std::max<int64_t>(1, std::max(width, height) / kSamplesAlongSide);
  int64_t visited = 0;
  for (int64_t y = 0; y < height; y += step) {
    const uint8_t* row = static_cast<const uint8_t*>(pixels) + size_t(y) * size_t(width) * 8;
    for (int64_t x = 0; x < width; x += step) {
      uint16_t p[4];
      std::memcpy(p, row + size_t(x) * 8, sizeof p);
      const float r = value[p[0]], g = value[p[1]], b = value[p[2]];
      const float rd = decoded[p[0]], gd = decoded[p[1]], bd = decoded[p[2]];
      const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      const float encoded[4] = {luma, r, g, b};
      const float linear[4] = {0, rd, gd, bd};
      for (int c = 0; c < 4; ++c) {
        const float v = encoded[c];
        if (v > kHeadroomStart)
          ++hdr[size_t(c)][size_t(hdrBin(c == 0 ? srgbDecode(v) : linear[c]))];
        else
          ++sdr[size_t(c)][size_t(sdrBin(v))];
      }
      const float Y = 0.22249317f * rd + 0.716887f * gd + 0.06061981f * bd;
      if (Y > kHeadroomStart) {
        ++hdr[4][size_t(hdrBin(Y))];
      } else {
        const float f = Y > 0.008856452f ? std::cbrt(Y) : 7.787037f * Y + 0.13793103f;
        ++sdr[4][size_t(sdrBin((116.0f * f - 16.0f) / 100.0f))];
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
