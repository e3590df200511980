// SPDX-License-Identifier: GPL-3.0-or-later
// Half-float test frames and the rendered-range measurement written out again in doubles.
#pragma once

#include "editor/panels/range_stats.h"
#include "foundation/imageio/pixel_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace range_stats_test {

struct Frame {
  int64_t width = 0, height = 0;
  std::vector<uint16_t> halves; // RGBA
  void fill(float r, float g, float b) {
    for (size_t i = 0; i < halves.size(); i += 4) set(i / 4, r, g, b);
  }
  void set(size_t pixel, float r, float g, float b) {
    halves[pixel * 4 + 0] = vxlib::imageio::pixel::halfFromFloat(r);
    halves[pixel * 4 + 1] = vxlib::imageio::pixel::halfFromFloat(g);
    halves[pixel * 4 + 2] = vxlib::imageio::pixel::halfFromFloat(b);
    halves[pixel * 4 + 3] = vxlib::imageio::pixel::halfFromFloat(1);
  }
};

inline Frame frame(int64_t w, int64_t h) {
  Frame f;
  f.width = w;
  f.height = h;
  f.halves.assign(size_t(w * h * 4), 0);
  return f;
}

// The measurement written out again in doubles, straight from its description.
inline double halfValue(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  const double sign = (h & 0x8000) ? -1 : 1;
  if (e == 31) return 0; // infinities and NaN count as 0
  if (e == 0) return sign * m * std::ldexp(1.0, -24);
  return sign * (1 + m / 1024.0) * std::ldexp(1.0, e - 15);
}
inline double decode(double v) {
  if (v <= 0) return 0;
  if (v <= 0.04045) return v / 12.92;
  return std::pow((v + 0.055) / 1.055, 2.4);
}
inline std::array<float, 10> reference(const Frame& f) {
  std::array<std::array<int64_t, 256>, 5> sdr{}, hdr{};
  const int64_t s = std::max<int64_t>(1, std::max(f.width, f.height) / 512);
  int64_t n = 0;
  const auto hbin = [](double d) { return int(std::clamp(std::trunc(32 * std::log2(d)), 0.0, 255.0)); };
  const auto sbin = [](double v) { return int(std::lround(255 * std::clamp(v, 0.0, 1.0))); };
  for (int64_t y = 0; y < f.height; y += s)
    for (int64_t x = 0; x < f.width; x += s) {
      const uint16_t* p = &f.halves[size_t((y * f.width + x) * 4)];
      const double r = halfValue(p[0]), g = halfValue(p[1]), b = halfValue(p[2]);
      const double v[4] = {0.2126 * r + 0.7152 * g + 0.0722 * b, r, g, b};
      for (int c = 0; c < 4; ++c) {
        if (v[c] > 1.0001)
          ++hdr[size_t(c)][size_t(hbin(decode(v[c])))];
        else
          ++sdr[size_t(c)][size_t(sbin(v[c]))];
      }
      const double Y = 0.22249317 * decode(r) + 0.716887 * decode(g) + 0.06061981 * decode(b);
      if (Y > 1.0001) {
        ++hdr[4][size_t(hbin(Y))];
      } else {
        const double fy = Y > 0.008856452 ? std::cbrt(Y) : 7.787037 * Y + 0.13793103;
        ++sdr[4][size_t(sbin((116 * fy - 16) / 100))];
      }
      ++n;
    }
  const int64_t t = std::max<int64_t>(1, n / 100000);
  std::array<float, 10> out{};
  for (size_t c = 0; c < 5; ++c) {
    int top = -1;
    for (int i = 255; i >= 0 && top < 0; --i)
      if (hdr[c][size_t(i)] >= t) top = i;
    if (top >= 0) {
      out[2 * c] = 1;
      out[2 * c + 1] = float(top + 1) / 32;
      continue;
    }
    for (int i = 255; i >= 0 && top < 0; --i)
      if (sdr[c][size_t(i)] >= t) top = i;
    if (top >= 0) out[2 * c] = float(top) / 255;
  }
  return out;
}

// The measure of a frame (every value poisoned first, so one left unwritten shows).
inline std::array<float, 10> measured(const Frame& f) {
  std::array<float, 10> out;
  out.fill(-7);
  EXPECT_TRUE(pme::measureRenderRange(f.halves.data(), f.width, f.height, out.data()));
  return out;
}

} // namespace range_stats_test
