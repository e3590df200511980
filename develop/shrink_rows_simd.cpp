// SPDX-License-Identifier: GPL-3.0-or-later
// The across pass of the area shrink with Highway's run-time dispatch (SSE4, AVX2, AVX-512 and the
// portable fallback). This file includes itself once per target, so it stays out of unity batches
// (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/shrink_rows_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/half_bits-inl.h"
#include "develop/shrink_rows.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A pixel's channels side by side, as many as a vector of doubles holds up to four (all four on
// AVX2 and AVX-512, two on SSE4, one on the portable target): a lane's sum takes the same products
// and additions in the same order as the scalar loop.
void ShrinkRowAcrossSimd(const uint16_t* HWY_RESTRICT row, const int32_t* HWY_RESTRICT first,
                         const uint32_t* HWY_RESTRICT begin, const float* HWY_RESTRICT weights,
                         int32_t outputs, float* HWY_RESTRICT out) {
  const hn::CappedTag<double, 4> dd;
  const hn::Rebind<float, decltype(dd)> df;
  const hn::Rebind<uint16_t, decltype(dd)> du16;
  const size_t n = hn::Lanes(dd);
  for (int32_t o = 0; o < outputs; ++o) {
    const uint32_t b = begin[o], e = begin[o + 1];
    for (size_t c = 0; c < 4; c += n) {
      auto sum = hn::Zero(dd);
      const uint16_t* px = row + size_t(first[o]) * 4 + c;
      for (uint32_t k = b; k < e; ++k, px += 4) {
        const auto v = hn::PromoteTo(dd, widenHalves(df, hn::LoadU(du16, px)));
        sum = hn::Add(sum, hn::Mul(hn::Set(dd, double(weights[k])), v));
      }
      hn::StoreU(hn::DemoteTo(df, sum), df, out + size_t(o) * 4 + c);
    }
  }
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

HWY_EXPORT(ShrinkRowAcrossSimd);

void JWShrinkRowAcross(const uint16_t* row, const JWShrinkRuns& runs, float* out) {
  HWY_DYNAMIC_DISPATCH(ShrinkRowAcrossSimd)(row, runs.first, runs.begin, runs.weights, runs.outputs, out);
}

} // namespace pm::develop
#endif
