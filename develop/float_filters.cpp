// SPDX-License-Identifier: GPL-3.0-or-later
// Three-box Gaussian blurs over float buffers, rows and 64-row bands of columns in parallel.
#include "develop/float_filters.h"

#include "develop/bands.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pm::develop {

std::array<int32_t, 3> JWGaussBoxRadii(float sigma) {
  const double a = 12.0 * double(sigma) * double(sigma);
  int64_t w = int64_t(std::floor(std::sqrt(a / 3.0 + 1.0)));
  if (w % 2 == 0) --w;
  const double wd = double(w);
  const double m = std::round((a - 3.0 * wd * wd - 12.0 * wd - 9.0) / (-4.0 * wd - 4.0));
  std::array<int32_t, 3> radii{};
  for (int32_t i = 0; i < 3; ++i) {
    const int64_t size = double(i) < m ? w : w + 2;
    const int64_t r = (size - 1) / 2;
    radii[size_t(i)] = r < 1 ? 0 : int32_t(r);
  }
  return radii;
}

namespace float_filters_detail {

// One sliding mean of width 2r + 1 along a row of n samples spaced `stride` apart, edge samples
// repeated. Sums run in double so long rows keep their precision.
void boxAlongRow(const float* in, float* out, int32_t n, int32_t stride, int32_t r) {
  const double scale = 1.0 / double(2 * r + 1);
  double sum = 0;
  for (int32_t i = -r; i <= r; ++i) sum += in[size_t(std::clamp(i, 0, n - 1)) * size_t(stride)];
  for (int32_t x = 0; x < n; ++x) {
    out[size_t(x) * size_t(stride)] = float(sum * scale);
    sum += double(in[size_t(std::min(x + r + 1, n - 1)) * size_t(stride)]) -
           double(in[size_t(std::max(x - r, 0)) * size_t(stride)]);
  }
}

// The same down every column of a `rowLength`-float wide plane, for the rows of one band; the
// band starts its sums afresh from its clamped window, which equals one running sum per column.
void boxDownColumns(const float* in, float* out, int32_t rowLength, int32_t height, int32_t r, int32_t y0,
                    int32_t y1) {
  const double scale = 1.0 / double(2 * r + 1);
  std::vector<double> sum(size_t(rowLength), 0.0);
  auto row = [&](int32_t y) { return in + size_t(std::clamp(y, 0, height - 1)) * size_t(rowLength); };
  for (int32_t i = y0 - r; i <= y0 + r; ++i) {
    const float* p = row(i);
    for (int32_t x = 0; x < rowLength; ++x) sum[size_t(x)] += p[x];
  }
  for (int32_t y = y0; y < y1; ++y) {
    float* o = out + size_t(y) * size_t(rowLength);
    const float* add = row(y + r + 1);
    const float* sub = row(y - r);
    for (int32_t x = 0; x < rowLength; ++x) {
      o[x] = float(sum[size_t(x)] * scale);
      sum[size_t(x)] += double(add[x]) - double(sub[x]);
    }
  }
}

std::vector<float> gaussianBlur(const std::vector<float>& buffer, int32_t width, int32_t height, float sigma,
                                int32_t channels) {
  if (!(sigma > 0.3f) || width < 1 || height < 1 ||
      buffer.size() / size_t(width) / size_t(channels) != size_t(height) ||
      buffer.size() != size_t(width) * size_t(height) * size_t(channels))
    return buffer;
  const std::array<int32_t, 3> radii = JWGaussBoxRadii(sigma);
  std::vector<float> a = buffer;
  std::vector<float> b(a.size());
  const int32_t rowLength = width * channels;
  // Horizontal: every pass per row, in place through a per-band scratch row.
  runBands(bandCount(height), [&](int32_t band) {
    std::vector<float> scratch(static_cast<size_t>(rowLength));
    const int32_t y1 = std::min(height, (band + 1) * kBandRows);
    for (int32_t y = band * kBandRows; y < y1; ++y) {
      float* row = a.data() + size_t(y) * size_t(rowLength);
      for (int32_t r : radii) {
        if (r <= 0) continue;
        for (int32_t c = 0; c < channels; ++c) boxAlongRow(row + c, scratch.data() + c, width, channels, r);
        std::copy(scratch.begin(), scratch.end(), row);
      }
    }
  });
  // Vertical: each pass over the whole plane, its bands in parallel.
  for (int32_t r : radii) {
    if (r <= 0) continue;
    runBands(bandCount(height), [&](int32_t band) {
      boxDownColumns(a.data(), b.data(), rowLength, height, r, band * kBandRows,
                     std::min(height, (band + 1) * kBandRows));
    });
    a.swap(b);
  }
  return a;
}

} // namespace float_filters_detail

void boxBlurColumns(const std::vector<float>& source, std::vector<float>& destination, uint64_t width,
                    uint64_t height, int32_t radius) {
  constexpr uint64_t kSide = uint64_t(INT32_MAX);
  if (width == 0 || height == 0 || width > kSide || height > kSide || radius < 0 || &source == &destination)
    return;
  const uint64_t count = width * height; // both below 2^31: no overflow
  if (source.size() < count || destination.size() < count) return;
  const int32_t w = int32_t(width), h = int32_t(height);
  runBands(bandCount(h), [&](int32_t band) {
    float_filters_detail::boxDownColumns(source.data(), destination.data(), w, h, radius, band * kBandRows,
                                         std::min(h, (band + 1) * kBandRows));
  });
}

std::vector<float> JWGaussianBlur1(const std::vector<float>& buffer, int32_t width, int32_t height,
                                   float sigma) {
  return float_filters_detail::gaussianBlur(buffer, width, height, sigma, 1);
}

std::vector<float> JWGaussianBlur3(const std::vector<float>& buffer, int32_t width, int32_t height,
                                   float sigma) {
  return float_filters_detail::gaussianBlur(buffer, width, height, sigma, 3);
}

} // namespace pm::develop
