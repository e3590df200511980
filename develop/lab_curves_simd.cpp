// SPDX-License-Identifier: GPL-3.0-or-later
// The Lab-curve loops with Highway's run-time dispatch: pixels de-interleaved into R, G, B vectors,
// the matrices and look-ups as the scalar loops do them (separate multiplies and adds, gathers),
// the powers through Highway's exponential and logarithm. Those differ from the C library's in
// the last bits of a float, so a written half may lie one step from the scalar loop's; everything
// else is the same arithmetic. This file includes itself once per target, so it stays out of unity
// batches.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/lab_curves_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "develop/half_bits-inl.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

template <class DF, class V> HWY_INLINE V mixRow(DF df, const float* m, V r, V g, V b) {
  return hn::Add(hn::Add(hn::Mul(hn::Set(df, m[0]), r), hn::Mul(hn::Set(df, m[1]), g)),
                 hn::Mul(hn::Set(df, m[2]), b));
}

// x^p for x above 0 (other lanes are the caller's to mask).
template <class DF, class V> HWY_INLINE V powPositive(DF df, V x, float p) {
  return hn::Exp(df, hn::Mul(hn::Log(df, x), hn::Set(df, p)));
}

template <class DF, class V> HWY_INLINE V labF(DF df, V t) {
  const auto linear = hn::Add(hn::Mul(hn::Set(df, 7.787037f), t), hn::Set(df, 0.13793103f));
  const auto big = hn::Gt(t, hn::Set(df, 0.008856452f));
  return hn::IfThenElse(big, powPositive(df, hn::IfThenElse(big, t, hn::Set(df, 1.0f)), 0.33333334f), linear);
}

template <class DF, class V> HWY_INLINE V labFInverse(DF df, V t) {
  const auto t3 = hn::Mul(hn::Mul(t, t), t);
  const auto linear =
      hn::Div(hn::Sub(hn::Mul(hn::Set(df, 116.0f), t), hn::Set(df, 16.0f)), hn::Set(df, 903.2963f));
  return hn::IfThenElse(hn::Gt(t3, hn::Set(df, 0.008856452f)), t3, linear);
}

// JWLabCurveLookup per lane.
template <class DF, class V> HWY_INLINE V lookup(DF df, const float* HWY_RESTRICT curve, V x) {
  const hn::RebindToSigned<DF> di;
  const auto isNumber = hn::Eq(x, x);
  const auto a = hn::IfThenElseZero(isNumber, hn::Min(hn::Max(x, hn::Zero(df)), hn::Set(df, 1.0f)));
  const auto scaled = hn::Mul(a, hn::Set(df, 1023.0f));
  const auto k = hn::Min(hn::ConvertTo(di, hn::Floor(scaled)), hn::Set(di, 1022));
  const auto lo = hn::GatherIndex(df, curve, k);
  const auto hi = hn::GatherIndex(df, curve, hn::Add(k, hn::Set(di, 1)));
  const auto y = hn::Add(lo, hn::Mul(hn::Sub(hi, lo), hn::Sub(scaled, hn::ConvertTo(df, k))));
  return hn::IfThenElse(isNumber, hn::Add(y, hn::Sub(x, a)), x);
}

// IEEE half bits, round to nearest even (as pixel::halfFromFloat): NaN as 0x7E00 with its sign,
// 65520 and above infinity, below 2^-25 zero, subnormals rounded.
template <class DF, class V> HWY_INLINE auto halfNearestEven(DF df, V v) {
  // Signed lanes: every magnitude below is under 2^31, and the comparisons need signed types.
  const hn::RebindToSigned<DF> di;
  const hn::Rebind<uint16_t, DF> du16;
  const auto bits = hn::BitCast(di, v);
  const auto sign = hn::And(hn::ShiftRight<16>(bits), hn::Set(di, 0x8000));
  const auto ax = hn::And(bits, hn::Set(di, 0x7FFFFFFF));
  const auto rebased = hn::Sub(ax, hn::Set(di, 0x38000000));
  const auto normal = hn::ShiftRight<13>(
      hn::Add(hn::Add(rebased, hn::Set(di, 0xFFF)), hn::And(hn::ShiftRight<13>(rebased), hn::Set(di, 1))));
  const auto exponent = hn::ShiftRight<23>(ax);
  const auto mantissa = hn::Or(hn::And(ax, hn::Set(di, 0x7FFFFF)), hn::Set(di, 0x800000));
  // Shifts 14..24 in the subnormal range; kept in 1..31 elsewhere, where the lane is not used.
  const auto shift = hn::Min(hn::Max(hn::Sub(hn::Set(di, 126), exponent), hn::Set(di, 1)), hn::Set(di, 31));
  const auto one = hn::Set(di, 1);
  auto sub = hn::Shr(mantissa, shift);
  const auto rest = hn::And(mantissa, hn::Sub(hn::Shl(one, shift), one));
  const auto halfway = hn::Shl(one, hn::Sub(shift, one));
  const auto up =
      hn::Or(hn::Gt(rest, halfway), hn::And(hn::Eq(rest, halfway), hn::Eq(hn::And(sub, one), one)));
  sub = hn::IfThenElse(up, hn::Add(sub, one), sub);
  auto m = hn::IfThenElse(hn::Lt(ax, hn::Set(di, 0x38800000)), sub, normal);
  m = hn::IfThenZeroElse(hn::Lt(ax, hn::Set(di, 0x33000000)), m);
  m = hn::IfThenElse(hn::Gt(ax, hn::Set(di, 0x477FEFFF)), hn::Set(di, 0x7C00), m);
  m = hn::IfThenElse(hn::Gt(ax, hn::Set(di, 0x7F800000)), hn::Set(di, 0x7E00), m);
  (void)df;
  return hn::DemoteTo(du16, hn::Or(m, sign));
}

template <class DF, class V> HWY_INLINE V srgbDecodeClamped(DF df, V v) {
  const auto positive = hn::Gt(v, hn::Zero(df));
  const auto safe = hn::IfThenElse(positive, v, hn::Set(df, 1.0f));
  const auto curve = powPositive(df, hn::Div(hn::Add(safe, hn::Set(df, 0.055f)), hn::Set(df, 1.055f)), 2.4f);
  const auto linear = hn::Div(safe, hn::Set(df, 12.92f));
  return hn::IfThenElseZero(positive, hn::IfThenElse(hn::Lt(safe, hn::Set(df, 0.04045f)), linear, curve));
}

template <class DF, class V> HWY_INLINE V srgbEncodeClamped(DF df, V v) {
  const auto positive = hn::Gt(v, hn::Zero(df));
  const auto safe = hn::IfThenElse(positive, v, hn::Set(df, 1.0f));
  const auto curve =
      hn::Sub(hn::Mul(hn::Set(df, 1.055f), powPositive(df, safe, 0.41666666f)), hn::Set(df, 0.055f));
  const auto linear = hn::Mul(hn::Set(df, 12.92f), safe);
  const auto e =
      hn::Min(hn::IfThenElse(hn::Lt(safe, hn::Set(df, 0.0031308f)), linear, curve), hn::Set(df, 1.0f));
  return hn::IfThenElseZero(positive, e);
}

} // namespace

size_t LabRangeSimd(const float* HWY_RESTRICT lut, const float* toXYZ, const float* fromXYZ,
                    uint16_t* HWY_RESTRICT px, size_t first, size_t end, bool encoded) {
#if HWY_TARGET == HWY_SCALAR
  (void)lut, (void)toXYZ, (void)fromXYZ, (void)px, (void)end, (void)encoded;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du16, px + i * 4, r16, g16, b16, a16);
    auto r = widenHalves(df, r16), g = widenHalves(df, g16), b = widenHalves(df, b16);
    if (encoded) r = srgbDecodeClamped(df, r), g = srgbDecodeClamped(df, g), b = srgbDecodeClamped(df, b);
    const auto fx = labF(df, mixRow(df, toXYZ, r, g, b));
    const auto fy = labF(df, mixRow(df, toXYZ + 3, r, g, b));
    const auto fz = labF(df, mixRow(df, toXYZ + 6, r, g, b));
    const auto L = lookup(
        df, lut, hn::Div(hn::Sub(hn::Mul(hn::Set(df, 116.0f), fy), hn::Set(df, 16.0f)), hn::Set(df, 100.0f)));
    const auto A = lookup(df, lut + 1024,
                          hn::Add(hn::Div(hn::Mul(hn::Sub(fx, fy), hn::Set(df, 500.0f)), hn::Set(df, 256.0f)),
                                  hn::Set(df, 0.5f)));
    const auto B = lookup(df, lut + 2048,
                          hn::Add(hn::Div(hn::Mul(hn::Sub(fy, fz), hn::Set(df, 200.0f)), hn::Set(df, 256.0f)),
                                  hn::Set(df, 0.5f)));
    const auto fy2 =
        hn::Div(hn::Add(hn::Mul(hn::Set(df, 100.0f), L), hn::Set(df, 16.0f)), hn::Set(df, 116.0f));
    const auto fx2 = hn::Add(
        hn::Div(hn::Mul(hn::Sub(A, hn::Set(df, 0.5f)), hn::Set(df, 256.0f)), hn::Set(df, 500.0f)), fy2);
    const auto fz2 = hn::Sub(
        fy2, hn::Div(hn::Mul(hn::Sub(B, hn::Set(df, 0.5f)), hn::Set(df, 256.0f)), hn::Set(df, 200.0f)));
    const auto X = labFInverse(df, fx2), Y = labFInverse(df, fy2), Z = labFInverse(df, fz2);
    r = mixRow(df, fromXYZ, X, Y, Z), g = mixRow(df, fromXYZ + 3, X, Y, Z),
    b = mixRow(df, fromXYZ + 6, X, Y, Z);
    if (encoded) r = srgbEncodeClamped(df, r), g = srgbEncodeClamped(df, g), b = srgbEncodeClamped(df, b);
    hn::StoreInterleaved4(halfNearestEven(df, r), halfNearestEven(df, g), halfNearestEven(df, b), a16, du16,
                          px + i * 4);
  }
  return i;
#endif
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "develop/lab_curves.h"

namespace pm::develop {

HWY_EXPORT(LabRangeSimd);

size_t labCurvesVectorRange(const JWLabCurves& record, uint16_t* pixels, size_t first, size_t end,
                            bool encoded) {
  return HWY_DYNAMIC_DISPATCH(LabRangeSimd)(record.floatLut.data(), record.toXYZ.data(),
                                            record.fromXYZ.data(), pixels, first, end, encoded);
}

} // namespace pm::develop
#endif
