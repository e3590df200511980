// SPDX-License-Identifier: GPL-3.0-or-later
// The RGB float to RGBA half row kernel with Highway's run-time dispatch (SSE4, AVX2, AVX-512 and
// the portable fallback), bit-identical to the scalar reference in half_rows.cpp, which also
// converts the tail of each row. This file includes itself once per target, so it stays out of
// unity batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/half_rows_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Half bits of each lane, as int32: nearest, ties up in magnitude, saturating at 65504;
// non-positive and NaN lanes 0, or with keepNegative the sign of negative lanes kept.
template <class DI, class VF> HWY_INLINE hn::Vec<DI> halfBits(DI di, VF v, bool keepNegative) {
  const hn::RebindToFloat<DI> df;
  const auto bits = hn::BitCast(di, v);
  const auto a = hn::And(bits, hn::Set(di, 0x7FFFFFFF));
  // Normal halves: drop 13 mantissa bits after adding the round bit, rebias the exponent.
  const auto normal = hn::ShiftRight<13>(hn::Add(hn::Sub(a, hn::Set(di, 0x38000000)), hn::Set(di, 0x1000)));
  // Subnormal halves: the 24-bit significand shifted into units of 2^-24, rounding half up.
  const auto exponent = hn::ShiftRight<23>(a);
  const auto shift = hn::Min(hn::Max(hn::Sub(hn::Set(di, 126), exponent), hn::Set(di, 1)), hn::Set(di, 31));
  const auto full = hn::Or(hn::And(a, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x800000));
  const auto roundBit = hn::Shl(hn::Set(di, 1), hn::Sub(shift, hn::Set(di, 1)));
  auto sub = hn::Shr(hn::Add(full, roundBit), shift);
  sub = hn::IfThenZeroElse(hn::Lt(exponent, hn::Set(di, 102)), sub); // below 2^-25
  auto m = hn::IfThenElse(hn::Gt(a, hn::Set(di, 0x387FFFFF)), normal, sub);
  m = hn::IfThenElse(hn::Gt(a, hn::Set(di, 0x477FE000)), hn::Set(di, 0x7BFF), m); // above 65504
  const auto zero = hn::Zero(df);
  if (!keepNegative) return hn::IfThenElseZero(hn::RebindMask(di, hn::Gt(v, zero)), m);
  const auto negative = hn::And(hn::RebindMask(di, hn::Lt(v, zero)), hn::Ne(m, hn::Zero(di)));
  m = hn::IfThenElse(negative, hn::Or(m, hn::Set(di, 0x8000)), m);
  return hn::IfThenZeroElse(hn::Gt(a, hn::Set(di, 0x7F800000)), m); // NaN
}

// Converts the first `count` pixels that fill whole vectors; returns how many it converted.
int32_t RGBFloatToHalfRowSimd(const float* HWY_RESTRICT in, uint16_t* HWY_RESTRICT out, int32_t width,
                              bool keepNegative) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const int32_t n = int32_t(hn::Lanes(df));
  const auto alpha = hn::Set(du16, uint16_t(0x3C00));
  int32_t x = 0;
  for (; x + n <= width; x += n) {
    hn::Vec<decltype(df)> r, g, b;
    hn::LoadInterleaved3(df, in + size_t(x) * 3, r, g, b);
    const auto hr = hn::DemoteTo(du16, halfBits(di, r, keepNegative));
    const auto hg = hn::DemoteTo(du16, halfBits(di, g, keepNegative));
    const auto hb = hn::DemoteTo(du16, halfBits(di, b, keepNegative));
    hn::StoreInterleaved4(hr, hg, hb, alpha, du16, out + size_t(x) * 4);
  }
  return x;
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "develop/half_rows.h"

namespace pm::develop {

HWY_EXPORT(RGBFloatToHalfRowSimd);

int32_t rgbFloatToHalfRowVectors(const float* in, uint16_t* out, int32_t width, bool keepNegative) {
  return HWY_DYNAMIC_DISPATCH(RGBFloatToHalfRowSimd)(in, out, width, keepNegative);
}

std::vector<std::string> JWHalfRowTargetsForTest(const std::function<void()>& body) {
  std::vector<std::string> names;
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    names.emplace_back(hwy::TargetName(target));
    body();
  }
  hwy::SetSupportedTargetsForTest(0);
  return names;
}

} // namespace pm::develop
#endif
