// SPDX-License-Identifier: GPL-3.0-or-later
// The RGB float to RGBA half row kernel with Highway's run-time dispatch (SSE4, AVX2, AVX-512 and
// the portable fallback), bit-identical to the scalar reference in half_rows.cpp, which also
// converts the tail of each row. This file includes itself once per target, so it stays out of
// unity batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/half_rows_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/half_bits-inl.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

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
    const auto hr = hn::DemoteTo(du16, halfBitsOf(di, r, keepNegative));
    const auto hg = hn::DemoteTo(du16, halfBitsOf(di, g, keepNegative));
    const auto hb = hn::DemoteTo(du16, halfBitsOf(di, b, keepNegative));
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
