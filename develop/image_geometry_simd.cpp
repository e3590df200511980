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

#include "develop/image_geometry_taps.h"

#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// Half bits of each lane as int32, the sign kept; NaN lanes 0.
template <class DI, class VF> HWY_INLINE hn::Vec<DI> geometryHalfBits(DI di, VF v) {
  const hn::RebindToFloat<DI> df;
  const auto bits = hn::BitCast(di, v);
  const auto a = hn::And(bits, hn::Set(di, 0x7FFFFFFF));
  const auto normal = hn::ShiftRight<13>(hn::Add(hn::Sub(a, hn::Set(di, 0x38000000)), hn::Set(di, 0x1000)));
  const auto exponent = hn::ShiftRight<23>(a);
  const auto shift = hn::Min(hn::Max(hn::Sub(hn::Set(di, 126), exponent), hn::Set(di, 1)), hn::Set(di, 31));
  const auto full = hn::Or(hn::And(a, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x800000));
  const auto roundBit = hn::Shl(hn::Set(di, 1), hn::Sub(shift, hn::Set(di, 1)));
  auto sub = hn::Shr(hn::Add(full, roundBit), shift);
  sub = hn::IfThenZeroElse(hn::Lt(exponent, hn::Set(di, 102)), sub); // below 2^-25
  auto m = hn::IfThenElse(hn::Gt(a, hn::Set(di, 0x387FFFFF)), normal, sub);
  m = hn::IfThenElse(hn::Gt(a, hn::Set(di, 0x477FE000)), hn::Set(di, 0x7BFF), m); // above 65504
  const auto negative = hn::And(hn::RebindMask(di, hn::Lt(v, hn::Zero(df))), hn::Ne(m, hn::Zero(di)));
  m = hn::IfThenElse(negative, hn::Or(m, hn::Set(di, 0x8000)), m);
  return hn::IfThenZeroElse(hn::Gt(a, hn::Set(di, 0x7F800000)), m);
}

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
    hn::StoreU(hn::DemoteTo(du16, geometryHalfBits(di, acc)), du16, o);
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
