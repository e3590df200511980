// SPDX-License-Identifier: GPL-3.0-or-later
// The Lab-curve loops with Highway's run-time dispatch: pixels de-interleaved into R, G, B vectors,
// the matrices and look-ups as the scalar loops do them (separate multiplies and adds, gathers).
// The cube roots come from Newton steps without a division (see cbrtPositive), the sRGB
// encoding's power from that root and two square roots, and the sRGB decoding of a half from a
// table the scalar decoding filled. The roots differ from the C library's powers in the last bit
// of a float at times, so a written half may lie one step from the scalar loop's; everything else
// is the same arithmetic. This file includes itself once per target, so it stays out of unity
// batches.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/lab_curves_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "develop/half_bits-inl.h"
#include "develop/table_pairs-inl.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The scalar target has no vector loop (and no halves of vectors to split).
#if HWY_TARGET != HWY_SCALAR
namespace {

template <class DF, class V> HWY_INLINE V mixRow(DF df, const float* m, V r, V g, V b) {
  return hn::Add(hn::Add(hn::Mul(hn::Set(df, m[0]), r), hn::Mul(hn::Set(df, m[1]), g)),
                 hn::Mul(hn::Set(df, m[2]), b));
}

// x^(1/3) times 1 + bias ln x, for x above 0 (other lanes are the caller's to mask); the bias
// gives the scalar loops' powers, whose exponents are the floats nearest to a third and to 5/12.
// Without a division: the inverse cube root r guessed from the float's bits (3.5 % off at most)
// and two Newton steps (each squaring the error, to about 1e-5), then one Newton step on x r^2
// with its residual taken exactly (fused multiplies where the CPU has them, else double
// precision), which leaves about 1e-9: the float written is the nearest to the root in nearly
// every lane. Infinity stays infinity, as the C library's power gives it.
template <class DF, class V> HWY_INLINE V cbrtPositive(DF df, V x, float bias) {
  const hn::RebindToSigned<DF> di;
  const auto bits = hn::ConvertTo(df, hn::BitCast(di, x));
  auto r = hn::BitCast(
      df, hn::Sub(hn::Set(di, 0x54A21D2A), hn::ConvertTo(di, hn::Mul(bits, hn::Set(df, 1.0f / 3.0f)))));
  for (int step = 0; step < 2; ++step) {
    const auto r3 = hn::Mul(hn::Mul(r, r), r);
    r = hn::Mul(r, hn::Mul(hn::Sub(hn::Set(df, 4.0f), hn::Mul(x, r3)), hn::Set(df, 1.0f / 3.0f)));
  }
  // ln x read off the bits: off by at most 0.06, far below what a bias of 1e-8 can show.
  const auto lnx = hn::Mul(hn::Sub(hn::Mul(bits, hn::Set(df, 1.0f / 8388608.0f)), hn::Set(df, 127.0f)),
                           hn::Set(df, 0.6931472f));
  const auto tilt = hn::Mul(lnx, hn::Set(df, bias));
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  // Fused multiplies: x - y^3 nearly exactly in float (y^2 split into its rounded value and the
  // rest), so the step, with the tilt added to it before the one rounding, lands as the double does.
  const auto r2 = hn::Mul(r, r); // 1 / y^2 to float precision, plenty for the step
  const auto y = hn::Mul(x, r2);
  const auto yy = hn::Mul(y, y);
  const auto yyRest = hn::MulSub(y, y, yy);
  const auto residual = hn::Sub(hn::NegMulAdd(y, yy, x), hn::Mul(y, yyRest));
  const auto step = hn::Mul(hn::Mul(residual, r2), hn::Set(df, 1.0f / 3.0f));
  const auto root = hn::Add(y, hn::Add(step, hn::Mul(y, tilt)));
#else
  const hn::Half<DF> dh;
  const hn::Rebind<double, decltype(dh)> dd;
  auto polish = [&](auto xd, auto rd, auto td) {
    const auto r2 = hn::Mul(rd, rd); // 1 / y^2 to float precision, plenty for the step
    const auto y = hn::Mul(xd, r2);
    const auto step = hn::Mul(hn::Mul(hn::Sub(xd, hn::Mul(hn::Mul(y, y), y)), r2), hn::Set(dd, 1.0 / 3.0));
    const auto root = hn::Add(y, step);
    return hn::DemoteTo(dh, hn::Add(root, hn::Mul(root, td)));
  };
  const auto lo = polish(hn::PromoteTo(dd, hn::LowerHalf(dh, x)), hn::PromoteTo(dd, hn::LowerHalf(dh, r)),
                         hn::PromoteTo(dd, hn::LowerHalf(dh, tilt)));
  const auto hi = polish(hn::PromoteTo(dd, hn::UpperHalf(dh, x)), hn::PromoteTo(dd, hn::UpperHalf(dh, r)),
                         hn::PromoteTo(dd, hn::UpperHalf(dh, tilt)));
  const auto root = hn::Combine(df, hi, lo);
#endif
  return hn::IfThenElse(hn::Gt(x, hn::Set(df, hwy::HighestValue<float>())), x, root);
}

// 0.33333334f - 1/3, and (0.41666666f - 5/12) / 1.25 for a root raised to 5/4.
constexpr float kThirdBias = 9.934107e-9f, kFiveTwelfthsBias = -7.947286e-9f;

// Dividing by 256 and multiplying by its inverse round alike: the inverse is a power of two.
constexpr float kOver256 = 1.0f / 256.0f;

template <class DF, class V> HWY_INLINE V labF(DF df, V t) {
  const auto linear = hn::Add(hn::Mul(hn::Set(df, 7.787037f), t), hn::Set(df, 0.13793103f));
  const auto big = hn::Gt(t, hn::Set(df, 0.008856452f));
  return hn::IfThenElse(big, cbrtPositive(df, hn::IfThenElse(big, t, hn::Set(df, 1.0f)), kThirdBias), linear);
}

template <class DF, class V> HWY_INLINE V labFInverse(DF df, V t) {
  const auto t3 = hn::Mul(hn::Mul(t, t), t);
  const auto cubed = hn::Gt(t3, hn::Set(df, 0.008856452f));
  if (hn::AllTrue(df, cubed)) return t3; // no lane as dark as the linear piece: spare its division
  const auto linear =
      hn::Div(hn::Sub(hn::Mul(hn::Set(df, 116.0f), t), hn::Set(df, 16.0f)), hn::Set(df, 903.2963f));
  return hn::IfThenElse(cubed, t3, linear);
}

// JWLabCurveLookup per lane.
template <class DF, class V> HWY_INLINE V lookup(DF df, const float* HWY_RESTRICT table, V x) {
  const hn::RebindToSigned<DF> di;
  const auto isNumber = hn::Eq(x, x);
  const auto a = hn::IfThenElseZero(isNumber, hn::Min(hn::Max(x, hn::Zero(df)), hn::Set(df, 1.0f)));
  const auto scaled = hn::Mul(a, hn::Set(df, 1023.0f));
  const auto k = hn::Min(TruncateInRange(di, hn::Floor(scaled)), hn::Set(di, 1022));
  V lo, hi;
  TableEntryPairs(df, table, k, lo, hi);
  const auto y = hn::Add(lo, hn::Mul(hn::Sub(hi, lo), hn::Sub(scaled, hn::ConvertTo(df, k))));
  return hn::IfThenElse(isNumber, hn::Add(y, hn::Sub(x, a)), x);
}

// IEEE half bits, round to nearest even (as pixel::halfFromFloat): NaN as 0x7E00 with its sign,
// 65520 and above infinity, below 2^-25 zero, subnormals rounded.
template <class DF, class V> HWY_INLINE auto halfNearestEven(DF df, V v) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  // The CPU's conversion rounds to nearest even too (Highway's emulation on older targets
  // truncates, so those keep the integer road below); only a NaN's payload is put right.
  const hn::Rebind<uint16_t, DF> du16;
  const hn::Rebind<hwy::float16_t, DF> df16;
  (void)df;
  const auto h = hn::BitCast(du16, hn::DemoteTo(df16, v));
  const auto magnitude = hn::And(h, hn::Set(du16, 0x7FFF));
  const auto nan = hn::Or(hn::Set(du16, 0x7E00), hn::And(h, hn::Set(du16, 0x8000)));
  return hn::IfThenElse(hn::Gt(magnitude, hn::Set(du16, 0x7C00)), nan, h);
#else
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
#endif
}

// The decoded value of each half, from the table of all 65536 (0 for negatives and NaN).
template <class DF, class VU16>
HWY_INLINE hn::Vec<DF> srgbDecodeHalves(DF df, const float* HWY_RESTRICT table, VU16 bits) {
  const hn::RebindToUnsigned<DF> du;
  const hn::RebindToSigned<DF> di;
  return hn::GatherIndex(df, table, hn::BitCast(di, hn::PromoteTo(du, bits)));
}

// x^0.41666666f for x above 0: its cube root times that root's fourth root.
template <class DF, class V> HWY_INLINE V fiveTwelfths(DF df, V x) {
  const auto c = cbrtPositive(df, x, kFiveTwelfthsBias);
  return hn::Mul(c, hn::Sqrt(hn::Sqrt(c)));
}

template <class DF, class V> HWY_INLINE V srgbEncodeClamped(DF df, V v) {
  const auto positive = hn::Gt(v, hn::Zero(df));
  const auto safe = hn::IfThenElse(positive, v, hn::Set(df, 1.0f));
  const auto curve = hn::Sub(hn::Mul(hn::Set(df, 1.055f), fiveTwelfths(df, safe)), hn::Set(df, 0.055f));
  const auto linear = hn::Mul(hn::Set(df, 12.92f), safe);
  const auto e =
      hn::Min(hn::IfThenElse(hn::Lt(safe, hn::Set(df, 0.0031308f)), linear, curve), hn::Set(df, 1.0f));
  return hn::IfThenElseZero(positive, e);
}

} // namespace
#endif

size_t LabRangeSimd(const float* HWY_RESTRICT curves, const float* toXYZ, const float* fromXYZ,
                    const float* HWY_RESTRICT decodeTable, uint16_t* HWY_RESTRICT px, size_t first,
                    size_t end, bool encoded) {
#if HWY_TARGET == HWY_SCALAR
  (void)curves, (void)toXYZ, (void)fromXYZ, (void)decodeTable, (void)px, (void)end, (void)encoded;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du16, px + i * 4, r16, g16, b16, a16);
    hn::Vec<decltype(df)> r, g, b;
    if (encoded) {
      r = srgbDecodeHalves(df, decodeTable, r16), g = srgbDecodeHalves(df, decodeTable, g16),
      b = srgbDecodeHalves(df, decodeTable, b16);
    } else {
      r = widenHalves(df, r16), g = widenHalves(df, g16), b = widenHalves(df, b16);
    }
    const auto fx = labF(df, mixRow(df, toXYZ, r, g, b));
    const auto fy = labF(df, mixRow(df, toXYZ + 3, r, g, b));
    const auto fz = labF(df, mixRow(df, toXYZ + 6, r, g, b));
    const auto L =
        lookup(df, curves,
               hn::Div(hn::Sub(hn::Mul(hn::Set(df, 116.0f), fy), hn::Set(df, 16.0f)), hn::Set(df, 100.0f)));
    const auto A =
        lookup(df, curves + 1024,
               hn::Add(hn::Mul(hn::Mul(hn::Sub(fx, fy), hn::Set(df, 500.0f)), hn::Set(df, kOver256)),
                       hn::Set(df, 0.5f)));
    const auto B =
        lookup(df, curves + 2048,
               hn::Add(hn::Mul(hn::Mul(hn::Sub(fy, fz), hn::Set(df, 200.0f)), hn::Set(df, kOver256)),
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
                                            record.fromXYZ.data(), encoded ? labSRGBDecodeTable() : nullptr,
                                            pixels, first, end, encoded);
}

} // namespace pm::develop
#endif
