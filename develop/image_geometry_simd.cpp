// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry resamplers' row kernel with Highway's run-time dispatch: one RGBA pixel per 4-lane
// vector, taps read as four halves and widened, weighted, and stored with the develop's rounding
// (nearest, ties up in magnitude, saturating at 65504, signs kept). Within float rounding of the
// scalar reference in image_geometry.cpp. This file includes itself once per target, so it stays
// out of unity batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/image_geometry_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/half_bits-inl.h"
#include "develop/image_geometry_taps.h"

#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

void GeometryResampleRowSimd(const JWGeometryResample& job, int32_t y, int32_t width, uint16_t* out) {
  namespace d = image_geometry_detail;
  const hn::Full128<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const hn::Rebind<hwy::float16_t, decltype(df)> dh;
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
        const auto halves = hn::BitCast(dh, hn::LoadU(du16, row + size_t(t.xs[i]) * 4));
        line = hn::MulAdd(hn::Set(df, t.wx[i]), hn::PromoteTo(df, halves), line);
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
