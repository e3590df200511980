// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelet noise reduction's row kernels with Highway's run-time dispatch (SSE4, AVX2, AVX-512
// and the portable fallback), bit-identical to the scalar references in nr_rows.cpp: the same
// operations in the same order, each rounded as the scalar code rounds it (this file is compiled
// without contracting a multiply and an add into one), maxima written as the comparisons
// std::max makes, and binary16 rounded to nearest with ties to even (NaN payloads aside). This file includes
// itself once per target, so it stays out of unity batches (see CMakeLists.txt).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/nr_rows_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/nr_rows.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using NRF = hn::ScalableTag<float>;
using NRI = hn::RebindToSigned<NRF>;
using NRVF = hn::Vec<NRF>;
using NRVI = hn::Vec<NRI>;

// std::max(a, b): b when a < b, else a (a NaN a stays).
HWY_INLINE NRVF nrMaxStd(NRVF a, NRVF b) {
  return hn::IfThenElse(hn::Lt(a, b), b, a);
}

using NRDU16 = hn::Rebind<uint16_t, NRF>;
using NRVU16 = hn::Vec<NRDU16>;

// The x86 targets from AVX2 up convert binary16 in hardware (nearest with ties to even, subnormals
// and infinities exact); the others work it out on the bits. The two differ only in the payload a
// NaN carries, which the output below drops.
#undef PM_NR_HARDWARE_HALF
#if HWY_ARCH_X86 && HWY_TARGET < HWY_SSE4 && !defined(HWY_DISABLE_F16C)
#define PM_NR_HARDWARE_HALF 1
#else
#define PM_NR_HARDWARE_HALF 0
#endif

#if PM_NR_HARDWARE_HALF

HWY_INLINE NRVF nrQuantise(NRVF x) {
  const NRF df;
  const hn::Rebind<hwy::float16_t, NRF> dh;
  return hn::PromoteTo(df, hn::DemoteTo(dh, x));
}

HWY_INLINE NRVU16 nrHalfBits(NRVF x) {
  const NRF df;
  const NRI di;
  const NRDU16 du16;
  const hn::Rebind<hwy::float16_t, NRF> dh;
  // Every NaN as the quiet NaN without payload, sign kept: 0x7E00 or 0xFE00.
  const NRVI quiet =
      hn::Or(hn::And(hn::BitCast(di, x), hn::Set(di, int32_t(0x80000000u))), hn::Set(di, 0x7FC00000));
  const NRVF v = hn::IfThenElse(hn::IsNaN(x), hn::BitCast(df, quiet), x);
  return hn::BitCast(du16, hn::DemoteTo(dh, v));
}

HWY_INLINE NRVF nrFloatOfHalf(NRVU16 h) {
  const NRF df;
  const hn::Rebind<hwy::float16_t, NRF> dh;
  return hn::PromoteTo(df, hn::BitCast(dh, h));
}

#else

// x rounded through binary16, as JWQuantiseHalf does it.
HWY_INLINE NRVF nrQuantise(NRVF x) {
  const NRF df;
  const NRI di;
  const NRVI bits = hn::BitCast(di, x);
  const NRVI sign = hn::And(bits, hn::Set(di, int32_t(0x80000000u)));
  const NRVI mag = hn::And(bits, hn::Set(di, 0x7FFFFFFF));
  const NRVI normal =
      hn::And(hn::Add(hn::Add(mag, hn::Set(di, 0xFFF)), hn::And(hn::ShiftRight<13>(mag), hn::Set(di, 1))),
              hn::Set(di, ~0x1FFF));
  const NRVF half = hn::CopySign(hn::Set(df, 0.5f), x);
  const NRVI sub = hn::And(hn::BitCast(di, hn::Sub(hn::Add(x, half), half)), hn::Set(di, 0x7FFFFFFF));
  NRVI m = hn::IfThenElse(hn::Lt(mag, hn::Set(di, 0x38800000)), sub, normal);
  m = hn::IfThenElse(hn::Gt(mag, hn::Set(di, 0x477FEFFF)), hn::Set(di, 0x7F800000), m);
  m = hn::IfThenElse(hn::Gt(mag, hn::Set(di, 0x7F800000)), hn::Set(di, 0x7FC00000), m);
  return hn::BitCast(df, hn::Or(sign, m));
}

// Half bits of x, nearest with ties to even: NaN 0x7E00 and infinity 0x7C00 with the sign, as
// halfFromFloat gives them.
HWY_INLINE NRVU16 nrHalfBits(NRVF x) {
  const NRF df;
  const NRI di;
  const NRDU16 du16;
  const NRVF q = nrQuantise(x); // a binary16 value, infinity or NaN
  const NRVI bits = hn::BitCast(di, q);
  const NRVI sign = hn::And(hn::ShiftRight<16>(bits), hn::Set(di, 0x8000));
  const NRVI mag = hn::And(bits, hn::Set(di, 0x7FFFFFFF));
  const NRVI normal = hn::Sub(hn::ShiftRight<13>(mag), hn::Set(di, 0x1C000));
  // Subnormal halves count units of 2^-24; other lanes are not converted (NaN has no integer).
  const auto isSub = hn::Lt(mag, hn::Set(di, 0x38800000));
  const NRVF subUnits =
      hn::Mul(hn::IfThenElseZero(hn::RebindMask(df, isSub), hn::Abs(q)), hn::Set(df, 16777216.0f));
  NRVI h = hn::IfThenElse(isSub, hn::ConvertTo(di, subUnits), normal);
  h = hn::IfThenElse(hn::Eq(mag, hn::Set(di, 0x7F800000)), hn::Set(di, 0x7C00), h);
  h = hn::IfThenElse(hn::Gt(mag, hn::Set(di, 0x7F800000)), hn::Set(di, 0x7E00), h);
  return hn::DemoteTo(du16, hn::Or(h, sign));
}

// The float a half stands for, exactly as floatFromHalf reads it.
HWY_INLINE NRVF nrFloatOfHalf(NRVU16 half) {
  const NRF df;
  const NRI di;
  const hn::RebindToUnsigned<NRI> du32;
  const NRVI h = hn::BitCast(di, hn::PromoteTo(du32, half));
  const NRVI sign = hn::ShiftLeft<16>(hn::And(h, hn::Set(di, 0x8000)));
  const NRVI exponent = hn::And(hn::ShiftRight<10>(h), hn::Set(di, 0x1F));
  const NRVI mantissa = hn::And(h, hn::Set(di, 0x3FF));
  const NRVI shifted = hn::ShiftLeft<13>(mantissa);
  const NRVI normal = hn::Or(hn::ShiftLeft<23>(hn::Add(exponent, hn::Set(di, 112))), shifted);
  const NRVI special = hn::Or(hn::Set(di, 0x7F800000), shifted);
  const NRVI sub = hn::BitCast(di, hn::Mul(hn::ConvertTo(df, mantissa), hn::Set(df, 0x1p-24f)));
  NRVI m = hn::IfThenElse(hn::Eq(exponent, hn::Set(di, 31)), special, normal);
  m = hn::IfThenElse(hn::Eq(exponent, hn::Zero(di)), sub, m);
  return hn::BitCast(df, hn::Or(sign, m));
}

#endif

// Every kernel below covers a row of at least one vector whole: the vectors from its start, then
// one more ending at its end, overlapping the last of them. The overlapped values are computed
// again from the same inputs (the shrink reads its tail's inputs before the row is written over).

int32_t NRSplitRowSimd(const uint16_t* HWY_RESTRICT pixels, float* HWY_RESTRICT y, float* HWY_RESTRICT cb,
                       float* HWY_RESTRICT cr, int32_t n, bool quantise) {
  const NRF df;
  const NRDU16 du16;
  const int32_t lanes = int32_t(hn::Lanes(df));
  if (n < lanes) return 0;
  const NRVF kr = hn::Set(df, 0.2126f), kg = hn::Set(df, 0.7152f), kb = hn::Set(df, 0.0722f);
  auto one = [&](int32_t i) HWY_ATTR {
    NRVU16 hr, hg, hb, ha;
    hn::LoadInterleaved4(du16, pixels + size_t(i) * 4, hr, hg, hb, ha);
    const NRVF r = nrFloatOfHalf(hr), g = nrFloatOfHalf(hg), b = nrFloatOfHalf(hb);
    NRVF Y = hn::Add(hn::Add(hn::Mul(kg, g), hn::Mul(kr, r)), hn::Mul(kb, b));
    NRVF Cb = hn::Sub(b, Y), Cr = hn::Sub(r, Y);
    if (quantise) {
      Y = nrQuantise(Y);
      Cb = nrQuantise(Cb);
      Cr = nrQuantise(Cr);
    }
    hn::StoreU(Y, df, y + i);
    hn::StoreU(Cb, df, cb + i);
    hn::StoreU(Cr, df, cr + i);
  };
  int32_t i = 0;
  for (; i + lanes <= n; i += lanes) one(i);
  if (i < n) one(n - lanes);
  return n;
}

int32_t NRHorizontalRowSimd(const float* HWY_RESTRICT row, int32_t first, int32_t n, int32_t step,
                            float* HWY_RESTRICT out) {
  const NRF df;
  const int32_t lanes = int32_t(hn::Lanes(df));
  if (n < lanes) return 0;
  const NRVF w0 = hn::Set(df, 0.0625f), w1 = hn::Set(df, 0.25f), w2 = hn::Set(df, 0.375f);
  const float* base = row + first;
  const size_t s = size_t(step);
  auto one = [&](int32_t i) HWY_ATTR {
    const float* p = base + i;
    NRVF v = hn::Mul(w0, hn::LoadU(df, p - 2 * s));
    v = hn::Add(v, hn::Mul(w1, hn::LoadU(df, p - s)));
    v = hn::Add(v, hn::Mul(w2, hn::LoadU(df, p)));
    v = hn::Add(v, hn::Mul(w1, hn::LoadU(df, p + s)));
    v = hn::Add(v, hn::Mul(w0, hn::LoadU(df, p + 2 * s)));
    hn::StoreU(v, df, out + i);
  };
  int32_t i = 0;
  for (; i + lanes <= n; i += lanes) one(i);
  if (i < n) one(n - lanes);
  return n;
}

int32_t NRVerticalRowSimd(const float* const* rows, int32_t n, bool quantise, float* HWY_RESTRICT out) {
  const NRF df;
  const int32_t lanes = int32_t(hn::Lanes(df));
  if (n < lanes) return 0;
  const NRVF w0 = hn::Set(df, 0.0625f), w1 = hn::Set(df, 0.25f), w2 = hn::Set(df, 0.375f);
  const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
  auto one = [&](int32_t i) HWY_ATTR {
    NRVF v = hn::Mul(w0, hn::LoadU(df, r0 + i));
    v = hn::Add(v, hn::Mul(w1, hn::LoadU(df, r1 + i)));
    v = hn::Add(v, hn::Mul(w2, hn::LoadU(df, r2 + i)));
    v = hn::Add(v, hn::Mul(w1, hn::LoadU(df, r3 + i)));
    v = hn::Add(v, hn::Mul(w0, hn::LoadU(df, r4 + i)));
    hn::StoreU(quantise ? nrQuantise(v) : v, df, out + i);
  };
  int32_t i = 0;
  for (; i + lanes <= n; i += lanes) one(i);
  if (i < n) one(n - lanes);
  return n;
}

int32_t NRShrinkRowSimd(const float* cur, const float* next, const float* coarseY, const float* sum,
                        float* out, int32_t n, float k, float a, float b, float shape, bool last) {
  const NRF df;
  const int32_t lanes = int32_t(hn::Lanes(df));
  if (n < lanes) return 0;
  const NRVF vk = hn::Set(df, k), va = hn::Set(df, a), vb = hn::Set(df, b), vshape = hn::Set(df, shape);
  const NRVF zero = hn::Zero(df), one = hn::Set(df, 1.0f), tiny = hn::Set(df, 1e-30f);
  auto compute = [&](int32_t i, NRVF nx, NRVF previous) HWY_ATTR {
    const NRVF level = nrMaxStd(hn::Add(hn::Mul(va, nrMaxStd(hn::LoadU(df, coarseY + i), zero)), vb), zero);
    const NRVF t = hn::Mul(vk, hn::Sqrt(level));
    const NRVF w = hn::Sub(hn::LoadU(df, cur + i), nx);
    const NRVF aw = hn::Abs(w);
    const NRVF inv = hn::Div(one, nrMaxStd(aw, tiny));
    const NRVF soft = hn::Sub(one, hn::Mul(t, inv));
    const NRVF garrote = hn::Sub(one, hn::Mul(hn::Mul(hn::Mul(t, t), inv), inv));
    const NRVF f = hn::Add(soft, hn::Mul(hn::Sub(garrote, soft), vshape));
    const NRVF kept = hn::Add(hn::IfThenElseZero(hn::Gt(aw, t), hn::Mul(w, f)), previous);
    hn::StoreU(last ? hn::Add(kept, nx) : nrQuantise(kept), df, out + i);
  };
  // `out` may be `sum` or `next`: the last vector's inputs are read before anything is written.
  const int32_t tail = n - lanes;
  const NRVF tailNext = hn::LoadU(df, next + tail);
  const NRVF tailSum = sum ? hn::LoadU(df, sum + tail) : zero;
  int32_t i = 0;
  for (; i + lanes <= n; i += lanes) compute(i, hn::LoadU(df, next + i), sum ? hn::LoadU(df, sum + i) : zero);
  if (i < n) compute(tail, tailNext, tailSum);
  return n;
}

int32_t NROutputRowSimd(const float* HWY_RESTRICT y, const float* HWY_RESTRICT cb,
                        const float* HWY_RESTRICT cr, uint16_t* HWY_RESTRICT pixels, int32_t n) {
  const NRF df;
  const NRDU16 du16;
  const int32_t lanes = int32_t(hn::Lanes(df));
  if (n < lanes) return 0;
  const NRVF kr = hn::Set(df, 0.2126f), kb = hn::Set(df, 0.0722f), inv = hn::Set(df, 1.3982103f);
  const NRVU16 alpha = hn::Set(du16, uint16_t(0x3C00));
  auto one = [&](int32_t i) HWY_ATTR {
    const NRVF Y = hn::LoadU(df, y + i);
    const NRVF R = hn::Add(Y, hn::LoadU(df, cr + i)), B = hn::Add(Y, hn::LoadU(df, cb + i));
    const NRVF G = hn::Mul(hn::Sub(hn::Sub(Y, hn::Mul(kr, R)), hn::Mul(kb, B)), inv);
    hn::StoreInterleaved4(nrHalfBits(R), nrHalfBits(G), nrHalfBits(B), alpha, du16, pixels + size_t(i) * 4);
  };
  int32_t i = 0;
  for (; i + lanes <= n; i += lanes) one(i);
  if (i < n) one(n - lanes);
  return n;
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

HWY_EXPORT(NRSplitRowSimd);
HWY_EXPORT(NRHorizontalRowSimd);
HWY_EXPORT(NRVerticalRowSimd);
HWY_EXPORT(NRShrinkRowSimd);
HWY_EXPORT(NROutputRowSimd);

int32_t nrSplitRowVectors(const uint16_t* pixels, float* y, float* cb, float* cr, int32_t n, bool quantise) {
  return HWY_DYNAMIC_DISPATCH(NRSplitRowSimd)(pixels, y, cb, cr, n, quantise);
}

int32_t nrHorizontalRowVectors(const float* row, int32_t first, int32_t n, int32_t step, float* out) {
  return HWY_DYNAMIC_DISPATCH(NRHorizontalRowSimd)(row, first, n, step, out);
}

int32_t nrVerticalRowVectors(const float* const rows[5], int32_t n, bool quantise, float* out) {
  return HWY_DYNAMIC_DISPATCH(NRVerticalRowSimd)(rows, n, quantise, out);
}

int32_t nrShrinkRowVectors(const float* cur, const float* next, const float* coarseY, const float* sum,
                           float* out, int32_t n, const JWNRShrinkRowParams& params, bool last) {
  return HWY_DYNAMIC_DISPATCH(NRShrinkRowSimd)(cur, next, coarseY, sum, out, n, params.k, params.a, params.b,
                                               params.shape, last);
}

int32_t nrOutputRowVectors(const float* y, const float* cb, const float* cr, uint16_t* pixels, int32_t n) {
  return HWY_DYNAMIC_DISPATCH(NROutputRowSimd)(y, cb, cr, pixels, n);
}

} // namespace pm::develop
#endif
