// SPDX-License-Identifier: GPL-3.0-or-later
// The decode cache's half conversions with Highway's run-time dispatch (SSE4, AVX2, AVX-512 and the
// portable fallback), bit-identical to the scalar references in raw_cache_halves.cpp. This file
// includes itself once per target, so it stays out of unity batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/raw_cache_halves_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/half_bits-inl.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t RawCacheHalvesFromFloatsSimd(const float* HWY_RESTRICT in, uint16_t* HWY_RESTRICT out, size_t count,
                                    bool wide) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  size_t i = 0;
  for (; i + n <= count; i += n) {
    const auto bits = halfBitsOf(di, hn::LoadU(df, in + i), wide);
    hn::StoreU(hn::DemoteTo(du16, bits), du16, out + i);
  }
  return i;
}

size_t RawCacheFloatsFromHalvesSimd(const uint16_t* HWY_RESTRICT in, float* HWY_RESTRICT out, size_t count) {
  const hn::ScalableTag<float> df;
  const hn::RebindToUnsigned<decltype(df)> du;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  size_t i = 0;
  for (; i + n <= count; i += n) {
    const auto h = hn::PromoteTo(du, hn::LoadU(du16, in + i));
    const auto sign = hn::ShiftLeft<16>(hn::And(h, hn::Set(du, 0x8000u)));
    auto o = hn::ShiftLeft<13>(hn::And(h, hn::Set(du, 0x7FFFu)));
    const auto e = hn::And(o, hn::Set(du, 0x0F800000u));
    o = hn::Add(o, hn::Set(du, 0x38000000u)); // rebias the exponent
    // Infinity and NaN: the exponent goes to all ones.
    o = hn::IfThenElse(hn::Eq(e, hn::Set(du, 0x0F800000u)), hn::Add(o, hn::Set(du, 0x38000000u)), o);
    // Zero and subnormals: (2^-14 + m × 2^-24) − 2^-14 is exact.
    const auto tiny =
        hn::Sub(hn::BitCast(df, hn::Add(o, hn::Set(du, 0x00800000u))), hn::Set(df, 6.103515625e-05f));
    o = hn::IfThenElse(hn::Eq(e, hn::Zero(du)), hn::BitCast(du, tiny), o);
    hn::StoreU(hn::BitCast(df, hn::Or(o, sign)), df, out + i);
  }
  return i;
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "develop/raw_cache_halves.h"

namespace pm::develop {

HWY_EXPORT(RawCacheHalvesFromFloatsSimd);
HWY_EXPORT(RawCacheFloatsFromHalvesSimd);

size_t rawCacheHalvesFromFloatsVectors(const float* in, uint16_t* out, size_t count, bool wide) {
  return HWY_DYNAMIC_DISPATCH(RawCacheHalvesFromFloatsSimd)(in, out, count, wide);
}

size_t rawCacheFloatsFromHalvesVectors(const uint16_t* in, float* out, size_t count) {
  return HWY_DYNAMIC_DISPATCH(RawCacheFloatsFromHalvesSimd)(in, out, count);
}

std::vector<std::string> JWRawCacheHalfTargetsForTest(const std::function<void()>& body) {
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
