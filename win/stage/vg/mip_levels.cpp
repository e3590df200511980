// SPDX-License-Identifier: GPL-3.0-or-later
// Mipmap levels made on the CPU: area-weighted halving of byte and half-float pictures.
#include "win/stage/vg/mip_levels.h"

#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cmath>

namespace vg::mip {
namespace {

// The source columns (or rows) one destination pixel covers, with their shares of it.
struct Taps {
  int first = 0;
  int count = 0;
  float weight[3] = {0, 0, 0};
};

// A destination of side m over a source of side n (m = nextSide(n)): pixel i covers the source
// interval [i·n/m, (i+1)·n/m), at most three source pixels.
std::vector<Taps> tapsFor(int n, int m) {
  std::vector<Taps> taps(static_cast<size_t>(m));
  const double scale = static_cast<double>(n) / m;
  for (int i = 0; i < m; ++i) {
    const double a = i * scale, b = (i + 1) * scale;
    Taps& t = taps[static_cast<size_t>(i)];
    t.first = static_cast<int>(std::floor(a));
    for (int s = t.first; s < n && s < b && t.count < 3; ++s) {
      const double covered = std::min<double>(b, s + 1) - std::max<double>(a, s);
      t.weight[t.count++] = static_cast<float>(covered / scale);
    }
  }
  return taps;
}

// Halves a picture of `channels` values a pixel, reading and writing each value through get/put.
template <typename Get, typename Put> void halve(int w, int h, int channels, Get get, Put put) {
  const int ow = nextSide(w), oh = nextSide(h);
  const std::vector<Taps> cols = tapsFor(w, ow), rows = tapsFor(h, oh);
  std::vector<float> sum(static_cast<size_t>(channels));
  for (int y = 0; y < oh; ++y) {
    const Taps& ry = rows[static_cast<size_t>(y)];
    for (int x = 0; x < ow; ++x) {
      const Taps& cx = cols[static_cast<size_t>(x)];
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int j = 0; j < ry.count; ++j)
        for (int i = 0; i < cx.count; ++i) {
          const float share = ry.weight[j] * cx.weight[i];
          const size_t at = (static_cast<size_t>(ry.first + j) * w + (cx.first + i)) * channels;
          for (int c = 0; c < channels; ++c) sum[static_cast<size_t>(c)] += share * get(at + c);
        }
      const size_t to = (static_cast<size_t>(y) * ow + x) * channels;
      for (int c = 0; c < channels; ++c) put(to + c, sum[static_cast<size_t>(c)]);
    }
  }
}

} // namespace

int levelsBelow(int w, int h) {
  int levels = 0;
  while (w > 1 || h > 1) {
    w = nextSide(w);
    h = nextSide(h);
    ++levels;
  }
  return levels;
}

void halveBytes(const uint8_t* src, int w, int h, int channels, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(nextSide(w)) * nextSide(h) * channels, 0);
  halve(
      w, h, channels, [src](size_t i) { return static_cast<float>(src[i]); },
      [&out](size_t i, float v) { out[i] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); });
}

void halveHalves(const uint16_t* src, int w, int h, std::vector<uint16_t>& out) {
  out.assign(static_cast<size_t>(nextSide(w)) * nextSide(h) * 4, 0);
  halve(
      w, h, 4, [src](size_t i) { return vxlib::imageio::pixel::floatFromHalf(src[i]); },
      [&out](size_t i, float v) { out[i] = vxlib::imageio::pixel::halfFromFloat(v); });
}

} // namespace vg::mip
