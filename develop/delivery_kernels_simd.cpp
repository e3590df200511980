// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR clip and SDR delivery kernels with Highway's run-time dispatch: pixels de-interleaved
// into R, G, B vectors, the matrices as separate multiplies and adds (nothing fused: see
// CMakeLists.txt), the table read by gathers, so the results equal the scalar references bit for
// bit. The OpenFX kernels take their powers from Highway's exponential and logarithm, which differ
// from the C library's in the last bits of a float: a written half may lie one step from the scalar
// kernel's. This file includes itself once per target, so it stays out of unity batches.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/delivery_kernels_simd.cpp"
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

namespace {

template <class DF, class V> HWY_INLINE V mixRow(DF df, const float* m, V r, V g, V b) {
  return hn::Add(hn::Add(hn::Mul(hn::Set(df, m[0]), r), hn::Mul(hn::Set(df, m[1]), g)),
                 hn::Mul(hn::Set(df, m[2]), b));
}

// The table lookup of each lane, as the scalar JWShoulderLookup.
template <class DF, class V> HWY_INLINE V lookup(DF df, const float* HWY_RESTRICT table, V x) {
  const hn::RebindToSigned<DF> di;
  const auto zero = hn::Zero(df);
  const auto f = hn::Mul(x, hn::Set(df, 56987.83f));
  // Indices of lanes at or above the end (and of the lanes sent to entry 0) are kept in range.
  const auto fc = hn::Min(hn::IfThenElseZero(hn::Gt(x, zero), f), hn::Set(df, 65535.0f));
  const auto fi = hn::Floor(fc);
  const auto i = TruncateInRange(di, fi);
  // The table has one entry past the last index.
  hn::Vec<DF> lo, hi;
  TableEntryPairs(df, table, i, lo, hi);
  auto y = hn::Add(lo, hn::Mul(hn::Sub(hi, lo), hn::Sub(f, fi)));
  y = hn::IfThenElse(hn::Ge(f, hn::Set(df, 65536.0f)), hn::Set(df, table[65536]), y);
  // Not finite, or not above 0: entry 0 (NaN fails both comparisons).
  const auto usable = hn::And(hn::Gt(x, zero), hn::Le(x, hn::Set(df, hwy::HighestValue<float>())));
  return hn::IfThenElse(usable, y, hn::Set(df, table[0]));
}

template <class DF, class VF> HWY_INLINE auto toHalves(DF df, VF v, bool keepNegative) {
  const hn::RebindToSigned<DF> di;
  const hn::Rebind<uint16_t, DF> du16;
  // The bits, sign included, are below 65536: the saturating demotion keeps them.
  return hn::DemoteTo(du16, halfBitsOf(di, v, keepNegative));
}

template <class DF, class V> HWY_INLINE V powPositive(DF df, V x, float p) {
  return hn::Exp(df, hn::Mul(hn::Log(df, x), hn::Set(df, p)));
}

// The shoulder, the sRGB encoding and clamping, for lanes above 0 (others are masked by the caller).
template <class DF, class V> HWY_INLINE V ofxEncodeLane(DF df, V x) {
  const auto d = hn::Sub(hn::Set(df, 1.15f), hn::Min(x, hn::Set(df, 1.15f)));
  const auto bent = hn::Sub(hn::Set(df, 1.0f), hn::Mul(hn::Mul(d, d), hn::Set(df, 1.666667f)));
  const auto s = hn::IfThenElse(hn::Lt(x, hn::Set(df, 0.85f)), x, bent);
  const auto safe = hn::IfThenElse(hn::Gt(s, hn::Zero(df)), s, hn::Set(df, 1.0f));
  const auto curve =
      hn::Sub(hn::Mul(hn::Set(df, 1.055f), powPositive(df, safe, 0.41666666f)), hn::Set(df, 0.055f));
  const auto e = hn::IfThenElse(hn::Lt(s, hn::Set(df, 0.0031308f)), hn::Mul(hn::Set(df, 12.92f), s), curve);
  return hn::Min(hn::Max(e, hn::Zero(df)), hn::Set(df, 1.0f));
}

template <class DF, class V> HWY_INLINE V ofxDecodeLane(DF df, V y) {
  const auto v1 = hn::Min(y, hn::Set(df, 1.0f));
  const auto curve = powPositive(df, hn::Div(hn::Add(v1, hn::Set(df, 0.055f)), hn::Set(df, 1.055f)), 2.4f);
  const auto v = hn::IfThenElse(hn::Lt(v1, hn::Set(df, 0.04045f)), hn::Div(v1, hn::Set(df, 12.92f)), curve);
  const auto root =
      hn::Sqrt(hn::Mul(hn::Max(hn::Sub(hn::Set(df, 1.0f), v), hn::Zero(df)), hn::Set(df, 0.5999999f)));
  const auto bent = hn::Sub(hn::Set(df, 1.15f), root);
  const auto top = hn::IfThenElse(hn::Ge(v, hn::Set(df, 1.0f)), hn::Set(df, 1.15f), bent);
  return hn::IfThenElse(hn::Lt(v, hn::Set(df, 0.85f)), v, top);
}

} // namespace

size_t OfxSimd(uint16_t* HWY_RESTRICT px, size_t first, size_t end, bool decode) {
#if HWY_TARGET == HWY_SCALAR
  (void)px, (void)end, (void)decode;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> c16[3], a16;
    hn::LoadInterleaved4(du16, px + i * 4, c16[0], c16[1], c16[2], a16);
    for (auto& c : c16) {
      const auto v = widenHalves(df, c);
      const auto positive = hn::Gt(v, hn::Zero(df)); // NaN fails it
      const auto safe = hn::IfThenElse(positive, v, hn::Set(df, 0.5f));
      const auto out = decode ? ofxDecodeLane(df, safe) : ofxEncodeLane(df, safe);
      c = toHalves(df, hn::IfThenElseZero(positive, out), false);
    }
    hn::StoreInterleaved4(c16[0], c16[1], c16[2], a16, du16, px + i * 4);
  }
  return i;
#endif
}

// src may be dst: each vector is loaded before it is stored, so nothing is marked restrict.
size_t HdrClipSimd(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const float* m1,
                   const float* m2) {
#if HWY_TARGET == HWY_SCALAR
  (void)src, (void)dst, (void)end, (void)m1, (void)m2;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  const auto zero = hn::Zero(df);
  const auto big = hn::Set(df, hwy::HighestValue<float>());
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du16, src + i * 4, r16, g16, b16, a16);
    const auto r = widenHalves(df, r16), g = widenHalves(df, g16), b = widenHalves(df, b16);
    auto clip = [&](auto v) {
      // Keeps lanes at or above 0 that are finite: negatives, infinities and NaN become 0.
      return hn::IfThenElseZero(hn::And(hn::Ge(v, zero), hn::Le(v, big)), v);
    };
    const auto r1 = clip(mixRow(df, m1, r, g, b)), g1 = clip(mixRow(df, m1 + 3, r, g, b)),
               b1 = clip(mixRow(df, m1 + 6, r, g, b));
    auto finite = [&](auto v) { return hn::IfThenElseZero(hn::Le(hn::Abs(v), big), v); };
    const auto r2 = finite(mixRow(df, m2, r1, g1, b1)), g2 = finite(mixRow(df, m2 + 3, r1, g1, b1)),
               b2 = finite(mixRow(df, m2 + 6, r1, g1, b1));
    hn::StoreInterleaved4(toHalves(df, r2, true), toHalves(df, g2, true), toHalves(df, b2, true), a16, du16,
                          dst + i * 4);
  }
  return i;
#endif
}

size_t SdrSimd(const uint16_t* HWY_RESTRICT src, uint16_t* HWY_RESTRICT dst, size_t first, size_t end,
               const float* m, const float* HWY_RESTRICT table, bool toHalf) {
#if HWY_TARGET == HWY_SCALAR
  (void)src, (void)dst, (void)end, (void)m, (void)table, (void)toHalf;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  const auto alpha = hn::Set(du16, uint16_t(toHalf ? 0x3C00 : 65535));
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du16, src + i * 4, r16, g16, b16, a16);
    const auto r = widenHalves(df, r16), g = widenHalves(df, g16), b = widenHalves(df, b16);
    const auto lr = lookup(df, table, mixRow(df, m, r, g, b));
    const auto lg = lookup(df, table, mixRow(df, m + 3, r, g, b));
    const auto lb = lookup(df, table, mixRow(df, m + 6, r, g, b));
    if (toHalf) {
      hn::StoreInterleaved4(toHalves(df, lr, false), toHalves(df, lg, false), toHalves(df, lb, false), alpha,
                            du16, dst + i * 4);
    } else {
      auto q = [&](auto v) {
        const auto w = TruncateInRange(di, hn::Add(hn::Mul(v, hn::Set(df, 65535.0f)), hn::Set(df, 0.5f)));
        return hn::DemoteTo(du16, w);
      };
      hn::StoreInterleaved4(q(lr), q(lg), q(lb), alpha, du16, dst + i * 4);
    }
  }
  return i;
#endif
}

// SDR as the 8-bit frame: SdrSimd's 16-bit integers, each then turned into its byte as
// byteOfUnit16 does (the same single-precision steps, so the same byte). A pixel's four bytes are
// put together in one 32-bit lane and stored whole, R first in memory (little-endian only; a
// big-endian target leaves the pixels to the scalar form).
size_t SdrBytesSimd(const uint16_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, size_t first, size_t end,
                    const float* m, const float* HWY_RESTRICT table) {
#if HWY_TARGET == HWY_SCALAR || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
  (void)src, (void)dst, (void)end, (void)m, (void)table;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::RebindToUnsigned<decltype(df)> du;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  const auto zero = hn::Zero(df), one = hn::Set(df, 1.0f);
  auto q = [&](auto v) {
    // The 16-bit integer, kept to 0..65535 as the demotion of SdrSimd keeps it.
    const auto w =
        hn::Min(hn::Max(hn::ConvertTo(di, hn::Add(hn::Mul(v, hn::Set(df, 65535.0f)), hn::Set(df, 0.5f))),
                        hn::Zero(di)),
                hn::Set(di, 65535));
    const auto unit = hn::Mul(hn::ConvertTo(df, w), hn::Set(df, 1.0f / 65535.0f));
    const auto rounded = hn::ConvertTo(di, hn::Add(hn::Mul(unit, hn::Set(df, 255.0f)), hn::Set(df, 0.5f)));
    const auto byte = hn::IfThenElse(hn::RebindMask(di, hn::Ge(unit, one)), hn::Set(di, 255), rounded);
    return hn::BitCast(du, hn::IfThenElseZero(hn::RebindMask(di, hn::Gt(unit, zero)), byte));
  };
  const auto filler = hn::Set(du, 0xFF000000u);
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du16, src + i * 4, r16, g16, b16, a16);
    const auto r = widenHalves(df, r16), g = widenHalves(df, g16), b = widenHalves(df, b16);
    const auto lr = q(lookup(df, table, mixRow(df, m, r, g, b)));
    const auto lg = q(lookup(df, table, mixRow(df, m + 3, r, g, b)));
    const auto lb = q(lookup(df, table, mixRow(df, m + 6, r, g, b)));
    const auto words = hn::Or(hn::Or(lr, hn::ShiftLeft<8>(lg)), hn::Or(hn::ShiftLeft<16>(lb), filler));
    hn::StoreU(words, du, reinterpret_cast<uint32_t*>(dst + i * 4));
  }
  return i;
#endif
}

// Half floats to 16-bit integers: each colour channel clamped to 0..1 (NaN 0), times 65535, plus
// one half, truncated; alpha 65535.
// src may be dst: each vector of pixels is read whole before it is written.
size_t Unit16Simd(const uint16_t* src, uint16_t* dst, size_t first, size_t end) {
#if HWY_TARGET == HWY_SCALAR
  (void)src, (void)dst, (void)end;
  return first;
#else
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const size_t n = hn::Lanes(df);
  const auto alpha = hn::Set(du16, uint16_t(65535));
  auto q = [&](auto c16) {
    const auto v = widenHalves(df, c16);
    const auto unit = hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), hn::Min(v, hn::Set(df, 1.0f)));
    return hn::DemoteTo(du16,
                        hn::ConvertTo(di, hn::Add(hn::Mul(unit, hn::Set(df, 65535.0f)), hn::Set(df, 0.5f))));
  };
  size_t i = first;
  for (; i + n <= end; i += n) {
    hn::Vec<decltype(du16)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du16, src + i * 4, r16, g16, b16, a16);
    hn::StoreInterleaved4(q(r16), q(g16), q(b16), alpha, du16, dst + i * 4);
  }
  return i;
#endif
}

// Half floats to bytes, every value alike: clamped to 0..1 (NaN 0), rounded to 255ths (a half
// times 255 is exact in a float, so adding one half and truncating rounds as lround does).
size_t UnitBytesSimd(const uint16_t* HWY_RESTRICT src, uint8_t* HWY_RESTRICT dst, size_t count) {
#if HWY_TARGET == HWY_SCALAR
  (void)src, (void)dst, (void)count;
  return 0;
#else
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const hn::Rebind<uint8_t, decltype(df)> du8;
  const size_t n = hn::Lanes(df);
  size_t i = 0;
  for (; i + n <= count; i += n) {
    const auto v = widenHalves(df, hn::LoadU(du16, src + i));
    const auto unit = hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), hn::Min(v, hn::Set(df, 1.0f)));
    const auto q = hn::ConvertTo(di, hn::Add(hn::Mul(unit, hn::Set(df, 255.0f)), hn::Set(df, 0.5f)));
    hn::StoreU(hn::DemoteTo(du8, q), du8, dst + i);
  }
  return i;
#endif
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "develop/delivery_kernels.h"

namespace pm::develop {

HWY_EXPORT(HdrClipSimd);
HWY_EXPORT(OfxSimd);

void ofxEncodeRange(uint16_t* pixels, size_t first, size_t end) {
  delivery_scalar::ofxEncode(pixels, HWY_DYNAMIC_DISPATCH(OfxSimd)(pixels, first, end, false), end);
}

void ofxDecodeRange(uint16_t* pixels, size_t first, size_t end) {
  delivery_scalar::ofxDecode(pixels, HWY_DYNAMIC_DISPATCH(OfxSimd)(pixels, first, end, true), end);
}
HWY_EXPORT(SdrSimd);
HWY_EXPORT(SdrBytesSimd);
HWY_EXPORT(Unit16Simd);
HWY_EXPORT(UnitBytesSimd);

void unitBytes(const uint16_t* src, uint8_t* dst, size_t count) {
  const size_t done = HWY_DYNAMIC_DISPATCH(UnitBytesSimd)(src, dst, count);
  delivery_scalar::unitBytes(src + done, dst + done, count - done);
}

void unit16Range(const uint16_t* src, uint16_t* dst, size_t first, size_t end) {
  delivery_scalar::unit16(src, dst, HWY_DYNAMIC_DISPATCH(Unit16Simd)(src, dst, first, end), end);
}

void hdrClipRange(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m1,
                  const Matrix3f& m2) {
  const size_t done = HWY_DYNAMIC_DISPATCH(HdrClipSimd)(src, dst, first, end, m1.data(), m2.data());
  delivery_scalar::hdrClip(src, dst, done, end, m1, m2);
}

void hdrClipRange(uint16_t* pixels, size_t first, size_t end, const Matrix3f& m1, const Matrix3f& m2) {
  hdrClipRange(pixels, pixels, first, end, m1, m2);
}

void sdrToU16Range(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
                   const float* table) {
  const size_t done = HWY_DYNAMIC_DISPATCH(SdrSimd)(src, dst, first, end, m.data(), table, false);
  delivery_scalar::sdrToU16(src, dst, done, end, m, table);
}

void sdrToBytesRange(const uint16_t* src, uint8_t* dst, size_t first, size_t end, const Matrix3f& m,
                     const float* table) {
  const size_t done = HWY_DYNAMIC_DISPATCH(SdrBytesSimd)(src, dst, first, end, m.data(), table);
  delivery_scalar::sdrToBytes(src, dst, done, end, m, table);
}

void sdrToHalfRange(const uint16_t* src, uint16_t* dst, size_t first, size_t end, const Matrix3f& m,
                    const float* table) {
  const size_t done = HWY_DYNAMIC_DISPATCH(SdrSimd)(src, dst, first, end, m.data(), table, true);
  delivery_scalar::sdrToHalf(src, dst, done, end, m, table);
}

} // namespace pm::develop
#endif
