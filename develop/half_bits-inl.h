// SPDX-License-Identifier: GPL-3.0-or-later
// The vector half conversions of the develop's kernels, included once per Highway target by the
// *_simd.cpp files after <hwy/highway.h>: the float-to-half rounding (nearest, a tie on the first
// dropped bit rounding up in magnitude, saturating at 65504, as floatToHalf in float_half.h does
// one value at a time) and an exact widening of halves.

// Per-target include guard (Highway's toggle): this header is read again for each target.
#if defined(PM_DEVELOP_HALF_BITS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PM_DEVELOP_HALF_BITS_INL_H_
#undef PM_DEVELOP_HALF_BITS_INL_H_
#else
#define PM_DEVELOP_HALF_BITS_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {

// Half bits of each float lane as int32. Non-positive and NaN lanes give 0; with keepNegative,
// negative lanes keep their sign (floatToHalfSigned) and NaN lanes still give 0.
template <class DI, class VF>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<DI> halfBitsOf(DI di, VF v, bool keepNegative) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::RebindToFloat<DI> df;
  const auto a = hn::And(hn::BitCast(di, v), hn::Set(di, 0x7FFFFFFF));
  // At least 2^-14: drop 13 mantissa bits after adding the first of them, rebias the exponent.
  const auto normal = hn::ShiftRight<13>(hn::Add(hn::Sub(a, hn::Set(di, 0x38000000)), hn::Set(di, 0x1000)));
  // Below: the 24-bit significand in units of 2^-24, the first dropped bit rounding up.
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

// The float value of each half (bits: a vector of uint16_t lanes, one per float lane of df),
// exact for every pattern. Where the CPU has no half conversions, Highway's widening reads the
// exponent of infinities and not-a-number as an ordinary one (+infinity became 65536): those lanes
// are put right here.
template <class DF, class VU16> HWY_INLINE hwy::HWY_NAMESPACE::Vec<DF> widenHalves(DF df, VU16 bits) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::Rebind<hwy::float16_t, DF> dh;
  const auto v = hn::PromoteTo(df, hn::BitCast(dh, bits));
#if HWY_TARGET >= HWY_SSE4
  const hn::RebindToUnsigned<DF> du;
  const auto wide = hn::PromoteTo(du, bits);
  const auto special = hn::Eq(hn::And(wide, hn::Set(du, 0x7C00u)), hn::Set(du, 0x7C00u));
  const auto exact =
      hn::Or(hn::Or(hn::ShiftLeft<16>(hn::And(wide, hn::Set(du, 0x8000u))), hn::Set(du, 0x7F800000u)),
             hn::ShiftLeft<13>(hn::And(wide, hn::Set(du, 0x3FFu))));
  return hn::IfThenElse(hn::RebindMask(df, special), hn::BitCast(df, exact), v);
#else
  return v;
#endif
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
