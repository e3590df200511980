// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry resamplers' row kernel with Highway's run-time dispatch, stored with the develop's
// rounding (nearest, ties up in magnitude, saturating at 65504, signs kept). On 8-lane targets a
// group of eight pixels finds its positions and weights together, and two neighbouring tap columns
// share a vector: a row of taps is one or two contiguous loads of halves, widened. On 4-lane
// targets one RGBA pixel fills a vector and the taps come one at a time. Within float rounding of the scalar
// reference in image_geometry.cpp. This file includes itself once per target, so it stays out of unity
// batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/image_geometry_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/half_bits-inl.h"
#include "develop/image_geometry_taps.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR && HWY_CAP_GE256

// Taps columns x0 .. x0 + N − 1 of one source row, clamped to its edges: the row itself where
// they all lie inside it, else copied into `edge` (N pixels).
template <int N>
HWY_INLINE const uint16_t* tapColumns(const uint16_t* row, int32_t x0, int32_t lastX, uint16_t* edge) {
  if (x0 >= 0 && x0 + N - 1 <= lastX) return row + size_t(x0) * 4;
  for (int32_t i = 0; i < N; ++i)
    std::memcpy(edge + 4 * i, row + size_t(std::clamp(x0 + i, 0, lastX)) * 4, 8);
  return edge;
}

// Where the pixels x .. x + 7 of output row y read: the first tap column and row of each (x0 and
// y0 as in image_geometry_detail::tapsAt, kOutside where the pixel falls outside the picture) and
// the fractions between taps, four pixels at a time in double precision; for the cubic, the tap
// weights too.
constexpr int32_t kOutside = INT32_MIN;
constexpr int32_t kGroup = 8;

struct TapGroup {
  alignas(32) int32_t x0[kGroup], y0[kGroup];
  alignas(32) float tx[kGroup], ty[kGroup];
  // Mitchell weights of the four tap columns and rows at distances 1 + t, t, 1 − t, 2 − t.
  alignas(32) float wx[4][kGroup], wy[4][kGroup];
};

// The four Mitchell weights (B = C = 1/3) of each lane's fraction t, as mitchellWeights in
// image_geometry_taps.h makes them one pixel at a time.
template <class D, class V>
HWY_INLINE void mitchellLanes(D d, V t, float* w0, float* w1, float* w2, float* w3) {
  const auto one = hn::Set(d, 1.0f);
  const auto inner = [&](V x) {
    return hn::MulAdd(hn::MulSub(hn::Set(d, 7.0f / 6.0f), x, hn::Set(d, 2.0f)), hn::Mul(x, x),
                      hn::Set(d, 8.0f / 9.0f));
  };
  const auto outer = [&](V x) {
    const auto a = hn::MulAdd(hn::Set(d, -7.0f / 18.0f), x, hn::Set(d, 2.0f));
    return hn::MulAdd(hn::MulSub(a, x, hn::Set(d, 10.0f / 3.0f)), x, hn::Set(d, 16.0f / 9.0f));
  };
  hn::Store(outer(hn::Add(one, t)), d, w0);
  hn::Store(inner(t), d, w1);
  hn::Store(inner(hn::Sub(one, t)), d, w2);
  hn::Store(outer(hn::Sub(hn::Set(d, 2.0f), t)), d, w3);
}

HWY_INLINE void locateGroup(const JWGeometryResample& job, bool affine, bool cubic, int32_t x, double oy,
                            TapGroup& g) {
  const hn::Full256<double> dd;
  const hn::Full128<float> d4;
  const hn::Full128<int32_t> di4;
  const JWMatrix3& m = job.inverse;
  const auto half = hn::Set(dd, 0.5);
  const auto rowW = hn::Set(dd, m[7] * oy + m[8]);
  const auto rowX = hn::Set(dd, m[1] * oy + m[2]), rowY = hn::Set(dd, m[4] * oy + m[5]);
  const auto limitX = hn::Set(dd, double(job.sourceWidth)), limitY = hn::Set(dd, double(job.sourceHeight));
  const auto zero = hn::Zero(dd);
  for (int32_t k = 0; k < kGroup; k += 4) {
    const auto ox = hn::Add(hn::Iota(dd, double(x + k)), half);
    auto sx = hn::MulAdd(hn::Set(dd, m[0]), ox, rowX);
    auto sy = hn::MulAdd(hn::Set(dd, m[3]), ox, rowY);
    auto inside = hn::Eq(zero, zero);
    if (!affine) {
      const auto w = hn::MulAdd(hn::Set(dd, m[6]), ox, rowW);
      inside = hn::Gt(w, hn::Set(dd, 1e-9));
      sx = hn::Div(sx, w), sy = hn::Div(sy, w);
    }
    // Comparisons with NaN are false, so a NaN position falls outside too.
    inside = hn::And(inside, hn::And(hn::And(hn::Ge(sx, zero), hn::Lt(sx, limitX)),
                                     hn::And(hn::Ge(sy, zero), hn::Lt(sy, limitY))));
    const auto fx = hn::IfThenElseZero(inside, hn::Sub(sx, half));
    const auto fy = hn::IfThenElseZero(inside, hn::Sub(sy, half));
    const auto ix = hn::Floor(fx), iy = hn::Floor(fy);
    const auto outside = hn::Set(dd, double(kOutside));
    hn::Store(hn::DemoteTo(di4, hn::IfThenElse(inside, ix, outside)), di4, g.x0 + k);
    hn::Store(hn::DemoteTo(di4, iy), di4, g.y0 + k);
    hn::Store(hn::DemoteTo(d4, hn::Sub(fx, ix)), d4, g.tx + k);
    hn::Store(hn::DemoteTo(d4, hn::Sub(fy, iy)), d4, g.ty + k);
  }
  if (cubic) {
    const hn::Full256<float> d8;
    mitchellLanes(d8, hn::Load(d8, g.tx), g.wx[0], g.wx[1], g.wx[2], g.wx[3]);
    mitchellLanes(d8, hn::Load(d8, g.ty), g.wy[0], g.wy[1], g.wy[2], g.wy[3]);
  }
}

// One output row with N × N taps (2: bilinear, 4: Mitchell), in groups of eight pixels: their
// positions found together, each pixel's taps summed in an 8-lane vector (two tap columns side
// by side), and the sums rounded to halves a whole vector at a time.
template <int N>
void resampleRowWide(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  const hn::Full256<float> d8;
  const hn::Full128<float> d4;
  const hn::Rebind<uint16_t, decltype(d8)> du8;
  const hn::ScalableTag<float> dr; // the rounding: 8 or 16 lanes
  const hn::RebindToSigned<decltype(dr)> dri;
  const hn::Rebind<uint16_t, decltype(dr)> dru;
  const JWMatrix3& m = job.inverse;
  // Dividing by a w of exactly 1 changes nothing, so an affine matrix skips it.
  const bool affine = m[6] == 0.0 && m[7] == 0.0 && m[8] == 1.0;
  const uint16_t* src = job.source;
  const size_t stride = size_t(job.sourceWidth) * 4;
  const int32_t lastX = job.sourceWidth - 1, lastY = job.sourceHeight - 1;
  const double oy = double(y) + 0.5;
  // The bilinear column weights of a pixel: 1 − tx in lanes 0..3, tx in 4..7, as tx·sign + offset.
  alignas(32) static constexpr float kSign[8] = {-1, -1, -1, -1, 1, 1, 1, 1};
  alignas(32) static constexpr float kOffset[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  const auto sign = hn::Load(d8, kSign);
  const auto offset = hn::Load(d8, kOffset);
  uint16_t edge[16];
  TapGroup g;
  alignas(64) float sums[kGroup * 4] = {}; // a short last group rounds lanes it does not store
  alignas(64) uint16_t halves[kGroup * 4];
  for (int32_t x = 0; x < width; x += kGroup) {
    const int32_t count = std::min(kGroup, width - x);
    locateGroup(job, affine, N == 4, x, oy, g);
    for (int32_t k = 0; k < count; ++k) {
      float* sum = sums + 4 * k;
      const int32_t x0 = g.x0[k], y0 = g.y0[k];
      if (x0 == kOutside) {
        hn::Store(hn::Zero(d4), d4, sum);
        continue;
      }
      decltype(hn::Zero(d8)) acc;
      if constexpr (N == 4) {
        // Each pair of tap columns summed down the four rows, then weighted by column.
        auto sum01 = hn::Zero(d8), sum23 = hn::Zero(d8);
        for (int32_t j = 0; j < 4; ++j) {
          const uint16_t* row = src + size_t(std::clamp(y0 - 1 + j, 0, lastY)) * stride;
          const uint16_t* p = tapColumns<4>(row, x0 - 1, lastX, edge);
          const auto wy = hn::Set(d8, g.wy[j][k]);
          sum01 = hn::MulAdd(wy, widenHalves(d8, hn::LoadU(du8, p)), sum01);
          sum23 = hn::MulAdd(wy, widenHalves(d8, hn::LoadU(du8, p + 8)), sum23);
        }
        const auto w01 = hn::Combine(d8, hn::Set(d4, g.wx[1][k]), hn::Set(d4, g.wx[0][k]));
        const auto w23 = hn::Combine(d8, hn::Set(d4, g.wx[3][k]), hn::Set(d4, g.wx[2][k]));
        acc = hn::MulAdd(w23, sum23, hn::Mul(w01, sum01));
      } else {
        const float ty = g.ty[k];
        const auto wx = hn::MulAdd(hn::Set(d8, g.tx[k]), sign, offset);
        const uint16_t* row0 = src + size_t(std::clamp(y0, 0, lastY)) * stride;
        const uint16_t* row1 = src + size_t(std::clamp(y0 + 1, 0, lastY)) * stride;
        const uint16_t* p0 = tapColumns<2>(row0, x0, lastX, edge);
        const auto line0 = hn::Mul(wx, widenHalves(d8, hn::LoadU(du8, p0)));
        const uint16_t* p1 = tapColumns<2>(row1, x0, lastX, edge + 8);
        const auto line1 = hn::Mul(wx, widenHalves(d8, hn::LoadU(du8, p1)));
        acc = hn::MulAdd(hn::Set(d8, ty), line1, hn::Mul(hn::Set(d8, 1.0f - ty), line0));
      }
      hn::Store(hn::Add(hn::LowerHalf(d4, acc), hn::UpperHalf(d4, acc)), d4, sum);
    }
    const size_t values = size_t(count) * 4;
    uint16_t* o = out + size_t(x) * 4;
    uint16_t* to = values == kGroup * 4 ? o : halves;
    for (size_t i = 0; i < values; i += hn::Lanes(dr))
      hn::StoreU(hn::DemoteTo(dru, halfBitsOf(dri, hn::Load(dr, sums + i), true)), dru, to + i);
    if (to == halves) std::memcpy(o, halves, values * sizeof(uint16_t));
  }
}

void GeometryResampleRowSimd(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  if (job.cubic)
    resampleRowWide<4>(job, y, width, out);
  else
    resampleRowWide<2>(job, y, width, out);
}

#elif HWY_TARGET != HWY_SCALAR

void GeometryResampleRowSimd(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  namespace d = image_geometry_detail;
  const hn::Full128<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const uint16_t* src = job.source;
  const size_t stride = size_t(job.sourceWidth) * 4;
  for (int32_t x = 0; x < width; ++x) {
    uint16_t* o = out + size_t(x) * 4;
    const d::Taps t = d::tapsAt(job, x, y);
    if (t.count == 0) {
      std::memset(o, 0, 8);
      continue;
    }
    auto acc = hn::Zero(df);
    for (int32_t j = 0; j < t.count; ++j) {
      const uint16_t* row = src + size_t(t.ys[j]) * stride;
      auto line = hn::Zero(df);
      for (int32_t i = 0; i < t.count; ++i) {
        const auto halves = widenHalves(df, hn::LoadU(du16, row + size_t(t.xs[i]) * 4));
        line = hn::MulAdd(hn::Set(df, t.wx[i]), halves, line);
      }
      acc = hn::MulAdd(hn::Set(df, t.wy[j]), line, acc);
    }
    hn::StoreU(hn::DemoteTo(du16, halfBitsOf(di, acc, true)), du16, o);
  }
}

#else

void GeometryResampleRowSimd(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  JWGeometryResampleRowScalar(job, y, width, out);
}

#endif

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

HWY_EXPORT(GeometryResampleRowSimd);

void JWGeometryResampleRow(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  HWY_DYNAMIC_DISPATCH(GeometryResampleRowSimd)(job, y, width, out);
}

} // namespace pm::develop
#endif
