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

// 2 x 2 boxes of C bytes a pixel (both sides even): each value the rounded mean of four.
template <int C> void halvePairs(const uint8_t* src, int w, int h, uint8_t* out) {
  const int ow = w / 2, oh = h / 2;
  const size_t stride = static_cast<size_t>(w) * C;
  for (int y = 0; y < oh; ++y) {
    const uint8_t* top = src + static_cast<size_t>(y) * 2 * stride;
    const uint8_t* bottom = top + stride;
    uint8_t* to = out + static_cast<size_t>(y) * ow * C;
    for (int x = 0; x < ow; ++x, top += 2 * C, bottom += 2 * C, to += C)
      for (int c = 0; c < C; ++c)
        to[c] = static_cast<uint8_t>((unsigned(top[c]) + top[c + C] + bottom[c] + bottom[c + C] + 2) >> 2);
  }
}

// The common case of halveBytes: each side even or 1, so every destination pixel is the mean of
// a 2 x 2, 2 x 1 or 1 x 1 box, summed in integers and rounded half up as the weighted sum is.
void halveBoxes(const uint8_t* src, int w, int h, int channels, uint8_t* out) {
  if (w > 1 && h > 1 && channels == 4) return halvePairs<4>(src, w, h, out);
  if (w > 1 && h > 1 && channels == 1) return halvePairs<1>(src, w, h, out);
  const int ow = nextSide(w), oh = nextSide(h);
  const size_t stride = static_cast<size_t>(w) * channels;
  const size_t down = h > 1 ? stride : 0, across = w > 1 ? static_cast<size_t>(channels) : 0;
  const int shift = (w > 1) + (h > 1);
  const unsigned half = (1u << shift) >> 1;
  for (int y = 0; y < oh; ++y) {
    const uint8_t* top = src + static_cast<size_t>(y) * (h > 1 ? 2 : 1) * stride;
    uint8_t* to = out + static_cast<size_t>(y) * ow * channels;
    for (int x = 0; x < ow; ++x) {
      const uint8_t* p = top + static_cast<size_t>(x) * (w > 1 ? 2 : 1) * channels;
      for (int c = 0; c < channels; ++c) {
        const unsigned sum = unsigned(p[c]) + (across ? p[c + across] : 0) + (down ? p[c + down] : 0) +
                             (across && down ? p[c + down + across] : 0);
        *to++ = static_cast<uint8_t>((sum + half) >> shift);
      }
    }
  }
}

// One destination row from a row of column sums: each pixel the weighted sum of the (at most
// three) columns it covers, rounded half up. C is the channels a pixel, 0 for `channels`.
template <int C>
void halveRowAcross(const float* __restrict sum, const std::vector<Taps>& cols, uint8_t* __restrict to,
                    int channels = C) {
  const int n = C ? C : channels;
  for (const Taps& cx : cols) {
    const float* at = sum + static_cast<size_t>(cx.first) * n;
    for (int c = 0; c < n; ++c) {
      float v = cx.weight[0] * at[c];
      for (int i = 1; i < cx.count; ++i) v += cx.weight[i] * at[i * n + c];
      to[c] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
    to += n;
  }
}

// Bytes with an odd side, in two passes: each destination row is first the weighted sum of the
// (at most three) source rows it covers, then each pixel the weighted sum of that row's columns.
// The same area mean as halve(), for one multiply and add per source value and tap instead of one
// per value and pair of taps: a 512 × 341 thumbnail's level below in a fifth of the time.
void halveBytesSeparable(const uint8_t* src, int w, int h, int channels, uint8_t* out) {
  const int ow = nextSide(w), oh = nextSide(h);
  const std::vector<Taps> cols = tapsFor(w, ow), rows = tapsFor(h, oh);
  const size_t stride = static_cast<size_t>(w) * channels;
  std::vector<float> row(stride);
  for (int y = 0; y < oh; ++y) {
    const Taps& ry = rows[static_cast<size_t>(y)];
    float* __restrict sum = row.data();
    const uint8_t* __restrict a = src + static_cast<size_t>(ry.first) * stride;
    const float wa = ry.weight[0];
    if (ry.count == 1) {
      for (size_t k = 0; k < stride; ++k) sum[k] = wa * static_cast<float>(a[k]);
    } else {
      const uint8_t* __restrict b = a + stride;
      const float wb = ry.weight[1];
      if (ry.count == 2) {
        for (size_t k = 0; k < stride; ++k)
          sum[k] = wa * static_cast<float>(a[k]) + wb * static_cast<float>(b[k]);
      } else {
        const uint8_t* __restrict c = b + stride;
        const float wc = ry.weight[2];
        for (size_t k = 0; k < stride; ++k)
          sum[k] =
              wa * static_cast<float>(a[k]) + wb * static_cast<float>(b[k]) + wc * static_cast<float>(c[k]);
      }
    }
    uint8_t* __restrict to = out + static_cast<size_t>(y) * ow * channels;
    if (channels == 4)
      halveRowAcross<4>(sum, cols, to);
    else if (channels == 1)
      halveRowAcross<1>(sum, cols, to);
    else
      halveRowAcross<0>(sum, cols, to, channels);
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
  if ((w % 2 == 0 || w == 1) && (h % 2 == 0 || h == 1)) {
    halveBoxes(src, w, h, channels, out.data());
    return;
  }
  halveBytesSeparable(src, w, h, channels, out.data());
}

std::vector<std::vector<uint8_t>> byteLevelsBelow(const uint8_t* src, int w, int h, int channels) {
  std::vector<std::vector<uint8_t>> levels(static_cast<size_t>(levelsBelow(w, h)));
  for (std::vector<uint8_t>& level : levels) {
    halveBytes(src, w, h, channels, level);
    src = level.data();
    w = nextSide(w);
    h = nextSide(h);
  }
  return levels;
}

void halveHalves(const uint16_t* src, int w, int h, std::vector<uint16_t>& out) {
  out.assign(static_cast<size_t>(nextSide(w)) * nextSide(h) * 4, 0);
  halve(
      w, h, 4, [src](size_t i) { return vxlib::imageio::pixel::floatFromHalf(src[i]); },
      [&out](size_t i, float v) { out[i] = vxlib::imageio::pixel::halfFromFloat(v); });
}

} // namespace vg::mip
