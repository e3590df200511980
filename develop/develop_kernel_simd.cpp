// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel over lanes of destination pixels: Highway kernel (SSE4, AVX2, AVX-512 and the
// portable fallback, chosen at run time) beside the scalar reference developRowsScalar.
// This file includes itself once per target, so it stays out of unity batches (the build's rule
// for *_simd.cpp files, which also limits the targets).
//
// Index: lane sampling; vector helpers (transfers, steps, powers); the source luma taps of the
// detail signals (the luma plane's rows, the reduced levels' rings); the linear stages; the
// looks; the row driver; the reduced levels' build; the dispatch entries.
//
// The detail signals' form differs from the scalar rows' in one place: clarity's (and a wide
// texture's) rings read a reduced level of the whole picture (DevelopLumaLevels), so their cost
// does not grow with the radius; a test bounds that difference on real-looking pictures. The
// other taps read the planar rows as the scalar taps read the source, a tap on a texel taking
// the row's perceptual luma plane (its gamma paid once per texel), a tap between texels of a
// smooth area that luma times a short power of the luminance's ratio to its nearest texel. With
// `detailFullTaps` every ring is taken at full resolution, as the scalar rows take it.
//
// The vector path runs the same stages in the same order with the same skip tests as the scalar
// kernel; powers go through short log2 and exp2 polynomials (Highway's Exp and Log where a lane
// leaves their range). Vectorised: the input, white balance to density, the ceilings without a
// regional base, the output encodings, the master tone curve, the detail taps (read from planar
// source rows when `src` is under the identity matrix), sharpening applied, the one clamp and the
// outputs, the look, the colour wheels, the colour-by-hue steps (the black-and-white mix, colour
// grading, desaturated whites and the HSL curves) and the channel curves with their 1024-wide
// strips read as tables of texel centres by gathers, and the creative LUT with its nodes gathered
// from its atlas. Stages that read other strips or a hash, or branch per pixel in ways that do
// not vectorise (CIELAB saturation and grey desaturation, the ceilings with a regional base, the
// print layer, print blend, CMYK, vignette, grain; the strip steps with strips of another form,
// a LUT atlas of another form) run per lane through the scalar
// stage functions themselves, so they stay the reference's arithmetic; grain in particular hashes
// through sin and must match bit for bit. The node prelude (`uNodeOn`) runs on lanes too: the
// source into the node's channels, the detail taps' luma of node channels (the luma plane and the
// reduced levels made from them), the tone curve's node mask and the way back at the output.
// A tap on a texel reads the luma plane's node luma; a tap between texels converts its
// interpolated colour, as the scalar taps do. The key mix runs on lanes (the key read by gathers
// from its plane). With the local adjustment maps on, the exposure gain and the tone bands' top
// become lanes, and the maps' own passes run per lane through the scalar stage functions where a
// map is not at rest.
//
// Beyond the scalar kernel's skip tests, a whole vector leaves out a power that would not change
// its lanes: the highlights' and whites' gains below their bands, the contrast's luminance power
// with every lane in the shadows.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/develop_kernel_simd.cpp"
// clang-format off
// The order matters: the per-target passes first, then the ops and the math on top of them.
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "develop/bands.h"
#include "develop/develop_kernel.h"
#include "develop/develop_kernel_taps.h"
#include "develop/develop_node_prelude_inl.h"
#include "develop/develop_output_encoding.h"
#include "develop/develop_stages_detail.h"
#include "develop/develop_stages_linear.h"
#include "develop/develop_stages_looks.h"
#include "develop/float_half.h"
#include "develop/half_bits-inl.h"
#include "develop/table_pairs-inl.h"

HWY_BEFORE_NAMESPACE();
namespace pm::develop {
namespace HWY_NAMESPACE {
namespace kernel_simd {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;
constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// ---- vector helpers -------------------------------------------------------------------------

// Hermite step between a and b; a plain step when the band has no width (as smoothstepf).
HWY_INLINE VF Smooth(DF d, float a, float b, VF x) {
  if (!(b > a)) return hn::IfThenElseZero(hn::Ge(x, hn::Set(d, b)), hn::Set(d, 1.0f));
  // Times the band's reciprocal: one scalar division per call instead of a vector one.
  VF t = hn::Mul(hn::Sub(x, hn::Set(d, a)), hn::Set(d, 1.0f / (b - a)));
  t = hn::Min(hn::Max(t, hn::Zero(d)), hn::Set(d, 1.0f));
  return hn::Mul(hn::Mul(t, t), hn::NegMulAdd(hn::Set(d, 2.0f), t, hn::Set(d, 3.0f)));
}

// Smooth with band edges per lane, dividing as smoothstepf does.
HWY_INLINE VF SmoothLanes(DF d, VF a, VF b, VF x) {
  const VF one = hn::Set(d, 1.0f);
  const auto wide = hn::Gt(b, a);
  VF t = hn::Div(hn::Sub(x, a), hn::IfThenElse(wide, hn::Sub(b, a), one));
  t = hn::Min(hn::Max(t, hn::Zero(d)), one);
  const VF h = hn::Mul(hn::Mul(t, t), hn::NegMulAdd(hn::Set(d, 2.0f), t, hn::Set(d, 3.0f)));
  return hn::IfThenElse(wide, h, hn::IfThenElseZero(hn::Ge(x, b), one));
}

HWY_INLINE VF Clamp01(DF d, VF v) {
  return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 1.0f));
}

// a·(1 − t) + b·t, as the scalar mix.
HWY_INLINE VF Mix(VF a, VF b, VF t, VF one) {
  return hn::MulAdd(b, t, hn::Mul(a, hn::Sub(one, t)));
}

HWY_INLINE VF Exp2(DF d, VF x) {
  return hn::Exp(d, hn::Mul(x, hn::Set(d, 0.69314718055994531f)));
}

// 2^y for |y| ≤ 120 as 2^n · 2^f with f in [−½, ½] (degree 5, relative error about 2e-7).
// The constant term is exactly 1, so 2^0 is exactly 1: a gain at rest, and a power of 1 (the
// encodings' white, which the pass markers compare with 1), stay exact.
HWY_INLINE VF Exp2Core(DF d, VF y) {
  const hn::RebindToSigned<DF> di;
  const VF n = hn::Round(y);
  const VF f = hn::Sub(y, n);
  // Estrin's scheme (as Exp2Fine's).
  const VF f2 = hn::Mul(f, f);
  const VF p01 = hn::MulAdd(hn::Set(d, 0.6931471880262287f), f, hn::Set(d, 1.0f));
  const VF p23 = hn::MulAdd(hn::Set(d, 0.05550357114219461f), f, hn::Set(d, 0.24022107485308208f));
  const VF p45 = hn::MulAdd(hn::Set(d, 0.0013390863364533504f), f, hn::Set(d, 0.009676031918326564f));
  const VF q = hn::MulAdd(hn::MulAdd(p45, f2, p23), f2, p01);
  return hn::BitCast(d, hn::Add(hn::BitCast(di, q), hn::ShiftLeft<23>(TruncateInRange(di, n))));
}

// 2^y through Exp2Core where every lane is within its range (the stages' gains: a few stops),
// else through Exp.
HWY_INLINE VF Exp2Short(DF d, VF y) {
  if (!hn::AllTrue(d, hn::Le(hn::Abs(y), hn::Set(d, 120.0f)))) return Exp2(d, y);
  return Exp2Core(d, y);
}

// x^e for x ≥ 0 (0 at 0), through Exp and Log.
HWY_INLINE VF PowPos(DF d, VF x, float e) {
  const VF r = hn::Exp(d, hn::Mul(hn::Set(d, e), hn::Log(d, x)));
  return hn::IfThenElseZero(hn::Gt(x, hn::Zero(d)), r);
}

// x^e for x ≥ 0 through a short log2 and exp2 (relative error about 3e-7, where Exp and Log
// carry a division and their subnormal care): lanes from lo to hi on it, below lo 0; a vector
// with a lane outside (a NaN, an infinity, past hi) goes through PowPos. lo and hi keep e·log2(x)
// within the exponent's range: the defaults serve |e| ≤ 1.2.
HWY_INLINE VF PowPosShort(DF d, VF x, float e, float lo = 1e-30f, float hi = 1e30f) {
  const hn::RebindToSigned<DF> di;
  // Every lane below lo or from lo to hi is every lane at most hi (lo < hi); a NaN is neither.
  if (!hn::AllTrue(d, hn::Le(x, hn::Set(d, hi)))) return PowPos(d, x, e);
  const auto tiny = hn::Lt(x, hn::Set(d, lo));
  // x = 2^k · m with m in [√½, √2).
  const auto bits = hn::BitCast(di, hn::Max(x, hn::Set(d, lo)));
  const auto k = hn::ShiftRight<23>(hn::Sub(bits, hn::Set(di, 0x3F3504F3)));
  const VF t = hn::Sub(hn::BitCast(d, hn::Sub(bits, hn::ShiftLeft<23>(k))), hn::Set(d, 1.0f));
  // log2(1 + t) / t on that range, degree 7.
  // Estrin's scheme: pairs, then quads, then the whole.
  const VF t2 = hn::Mul(t, t);
  const VF p01 = hn::MulAdd(hn::Set(d, -0.7213529313629768f), t, hn::Set(d, 1.4426949948930465f));
  const VF p23 = hn::MulAdd(hn::Set(d, -0.3602251824607908f), t, hn::Set(d, 0.4809167080001651f));
  const VF p45 = hn::MulAdd(hn::Set(d, -0.2492718220796073f), t, hn::Set(d, 0.2872888823759086f));
  const VF p67 = hn::MulAdd(hn::Set(d, -0.14275973432660397f), t, hn::Set(d, 0.232652578806726f));
  const VF t4 = hn::Mul(t2, t2);
  const VF p = hn::MulAdd(hn::MulAdd(p67, t2, p45), t4, hn::MulAdd(p23, t2, p01));
  const VF y = hn::Mul(hn::MulAdd(p, t, hn::ConvertTo(d, k)), hn::Set(d, e));
  return hn::IfThenZeroElse(tiny, Exp2Core(d, y));
}

// CIELAB's f of a ratio to the white (labF): the cube root from the Lab ε up, the line below.
// The root without a power or a division: x^(−1/3) from the float's bits (a third of the
// exponent, within 3.5%), three Newton steps r ← r·(4 − x·r³)/3, then x·r² (within 7 ulp of
// std::cbrt); a lane past 1e30 (or NaN) sends the vector through the short power and one Newton
// step instead.
HWY_INLINE VF LabF(DF d, VF t) {
  const hn::RebindToSigned<DF> di;
  const VF eps = hn::Set(d, 0.008856f);
  const VF x = hn::Max(t, eps);
  const VF line = hn::MulAdd(hn::Set(d, 7.787f), t, hn::Set(d, 16.0f / 116.0f));
  VF cube;
  if (HWY_LIKELY(hn::AllTrue(d, hn::Le(x, hn::Set(d, 1e30f))))) {
    const auto third =
        TruncateInRange(di, hn::Mul(hn::ConvertTo(d, hn::BitCast(di, x)), hn::Set(d, 1.0f / 3.0f)));
    VF r = hn::BitCast(d, hn::Sub(hn::Set(di, 0x54a23400), third));
    for (int i = 0; i < 3; ++i) {
      const VF xr3 = hn::Mul(x, hn::Mul(hn::Mul(r, r), r));
      r = hn::Mul(r, hn::NegMulAdd(xr3, hn::Set(d, 1.0f / 3.0f), hn::Set(d, 4.0f / 3.0f)));
    }
    cube = hn::Mul(x, hn::Mul(r, r));
  } else {
    const VF y = PowPosShort(d, x, 1.0f / 3.0f);
    cube = hn::Mul(hn::Set(d, 1.0f / 3.0f), hn::MulAdd(hn::Set(d, 2.0f), y, hn::Div(x, hn::Mul(y, y))));
  }
  return hn::IfThenElse(hn::Ge(t, eps), cube, line);
}

// labF's inverse (labFInv).
HWY_INLINE VF LabFInv(DF d, VF f) {
  const VF f3 = hn::Mul(hn::Mul(f, f), f);
  const VF line = hn::Mul(hn::Sub(f, hn::Set(d, 16.0f / 116.0f)), hn::Set(d, 1.0f / 7.787f));
  return hn::IfThenElse(hn::Ge(f3, hn::Set(d, 0.008856f)), f3, line);
}

// x^e for x ≥ 0 at a relative error of about 2e-5, for the detail signal's taps between texels
// that the ratio to a texel does not serve (see planeTaps): degree-4 fits of log2(1 + t)/t on
// [√½ − 1, √2 − 1] and of 2^f on [−½, ½]. A detail signal is a difference of means of such taps,
// so an error this small stays far below a level of the output. Lanes, range and fallback as
// PowPosShort's.
HWY_INLINE VF PowPosDetail(DF d, VF x, float e, float lo = 1e-30f, float hi = 1e30f) {
  const hn::RebindToSigned<DF> di;
  if (!hn::AllTrue(d, hn::Le(x, hn::Set(d, hi)))) return PowPos(d, x, e);
  const auto tiny = hn::Lt(x, hn::Set(d, lo));
  const auto bits = hn::BitCast(di, hn::Max(x, hn::Set(d, lo)));
  const auto k = hn::ShiftRight<23>(hn::Sub(bits, hn::Set(di, 0x3F3504F3)));
  const VF t = hn::Sub(hn::BitCast(d, hn::Sub(bits, hn::ShiftLeft<23>(k))), hn::Set(d, 1.0f));
  // Both fits by Estrin's scheme.
  const VF t2 = hn::Mul(t, t);
  const VF p = hn::MulAdd(
      hn::MulAdd(hn::Set(d, 0.25566687162788604f), t2,
                 hn::MulAdd(hn::Set(d, -0.3911231730014159f), t, hn::Set(d, 0.48521405718177946f))),
      t2, hn::MulAdd(hn::Set(d, -0.7205412109098875f), t, hn::Set(d, 1.4426475745511242f)));
  const VF y = hn::Mul(hn::MulAdd(p, t, hn::ConvertTo(d, k)), hn::Set(d, e));
  const VF n = hn::Round(y);
  const VF f = hn::Sub(y, n);
  const VF f2 = hn::Mul(f, f);
  const VF q =
      hn::MulAdd(hn::MulAdd(hn::Set(d, 0.009676037098410374f), f2,
                            hn::MulAdd(hn::Set(d, 0.05592203564729159f), f, hn::Set(d, 0.2402210735581674f))),
                 f2, hn::MulAdd(hn::Set(d, 0.69312103399154f), f, hn::Set(d, 1.0000000754953513f)));
  const VF r = hn::BitCast(d, hn::Add(hn::BitCast(di, q), hn::ShiftLeft<23>(TruncateInRange(di, n))));
  return hn::IfThenZeroElse(tiny, r);
}

// 2^y for |y| ≤ 120 as 2^n · 2^f, f in [−½, ½] by its Taylor series to degree 7 (truncation
// below 1e-8; exactly 1 at 0).
HWY_INLINE VF Exp2Fine(DF d, VF y) {
  const hn::RebindToSigned<DF> di;
  const VF n = hn::Round(y);
  const VF f = hn::Sub(y, n);
  // Estrin's scheme: four independent pairs, then two levels, a shorter chain than Horner's.
  const VF f2 = hn::Mul(f, f);
  const VF p01 = hn::MulAdd(hn::Set(d, 0.6931471805599453f), f, hn::Set(d, 1.0f));
  const VF p23 = hn::MulAdd(hn::Set(d, 0.055504108664821576f), f, hn::Set(d, 0.2402265069591007f));
  const VF p45 = hn::MulAdd(hn::Set(d, 0.0013333558146428441f), f, hn::Set(d, 0.009618129107628477f));
  const VF p67 = hn::MulAdd(hn::Set(d, 1.5252733804059838e-05f), f, hn::Set(d, 0.00015403530393381606f));
  const VF low = hn::MulAdd(p23, f2, p01), high = hn::MulAdd(p67, f2, p45);
  const VF q = hn::MulAdd(high, hn::Mul(f2, f2), low);
  return hn::BitCast(d, hn::Add(hn::BitCast(di, q), hn::ShiftLeft<23>(TruncateInRange(di, n))));
}

// x^e for x ≥ 0 within a few ulp, as close as Exp and Log come, at a fraction of their cost: ln
// of the mantissa by its atanh series in s = (m − 1)/(m + 1), |s| ≤ 0.172, and 2^f by its Taylor
// series to degree 7 (both truncations below 1e-8). The output encodings need this much: a colour
// look after them can magnify an encoded value's error a hundredfold. Lanes as PowPosShort's,
// with the same lo, hi and fallback.
HWY_INLINE VF PowPosFine(DF d, VF x, float e, float lo = 1e-30f, float hi = 1e30f) {
  const hn::RebindToSigned<DF> di;
  if (!hn::AllTrue(d, hn::Le(x, hn::Set(d, hi)))) return PowPos(d, x, e);
  const auto tiny = hn::Lt(x, hn::Set(d, lo));
  const auto bits = hn::BitCast(di, hn::Max(x, hn::Set(d, lo)));
  const auto k = hn::ShiftRight<23>(hn::Sub(bits, hn::Set(di, 0x3F3504F3)));
  const VF m = hn::BitCast(d, hn::Sub(bits, hn::ShiftLeft<23>(k)));
  const VF one = hn::Set(d, 1.0f);
  const VF sv = hn::Div(hn::Sub(m, one), hn::Add(m, one));
  const VF s2 = hn::Mul(sv, sv);
  const VF p = hn::MulAdd(hn::MulAdd(hn::Set(d, 1.0f / 9.0f), s2, hn::Set(d, 1.0f / 7.0f)), hn::Mul(s2, s2),
                          hn::MulAdd(hn::Set(d, 1.0f / 5.0f), s2, hn::Set(d, 1.0f / 3.0f)));
  // log2(m) = 2·s·(1 + s²·p) / ln 2
  const VF log2m = hn::Mul(hn::MulAdd(hn::Mul(s2, p), sv, sv), hn::Set(d, 2.8853900817779268f));
  const VF y = hn::MulAdd(log2m, hn::Set(d, e), hn::Mul(hn::ConvertTo(d, k), hn::Set(d, e)));
  return hn::IfThenZeroElse(tiny, Exp2Fine(d, y));
}

// The range of PowPosShort's x for an exponent e: e·log2(x) stays within ±120.
struct PowRange {
  float lo = 1e-30f, hi = 1e30f;
  PowRange() = default;
  explicit PowRange(float e) {
    const float a = std::fabs(e);
    if (a > 1.2f) {
      hi = std::exp2(120.0f / a);
      lo = 1.0f / hi;
    }
  }
};

HWY_INLINE VF Lum(VF r, VF g, VF b, VF kr, VF kg, VF kb) {
  return hn::MulAdd(b, kb, hn::MulAdd(g, kg, hn::Mul(r, kr)));
}

// The luminance the taps interpolate: each channel clamped at 0, weights w, clamped at 0.
HWY_INLINE VF LinearLuma(DF d, VF r, VF g, VF b, VF w0, VF w1, VF w2) {
  const VF zero = hn::Zero(d);
  return hn::Max(Lum(hn::Max(r, zero), hn::Max(g, zero), hn::Max(b, zero), w0, w1, w2), zero);
}

// The perceptual luma of the detail taps from a texel's colour: each channel clamped at 0, the
// white-balanced luminance (weights w), clamped at 0, ^(1/2.2).
HWY_INLINE VF GammaLuma(DF d, VF r, VF g, VF b, VF w0, VF w1, VF w2) {
  return PowPosShort(d, LinearLuma(d, r, g, b, w0, w1, w2), 1.0f / 2.2f);
}

HWY_INLINE VF EncodeOpen(DF d, VF c) {
  c = hn::Max(c, hn::Zero(d));
  const VF hi = hn::Sub(hn::Mul(hn::Set(d, 1.055f), PowPosFine(d, c, 1.0f / 2.4f)), hn::Set(d, 0.055f));
  return hn::IfThenElse(hn::Lt(c, hn::Set(d, 0.0031308f)), hn::Mul(c, hn::Set(d, 12.92f)), hi);
}

HWY_INLINE VF DecodeOpen(DF d, VF x) {
  x = hn::Max(x, hn::Zero(d));
  // 2.4·log2 of the base stays within the exponent's range up to 2^50.
  const VF hi =
      PowPosFine(d, hn::Div(hn::Add(x, hn::Set(d, 0.055f)), hn::Set(d, 1.055f)), 2.4f, 0x1p-50f, 0x1p50f);
  return hn::IfThenElse(hn::Lt(x, hn::Set(d, 0.04045f)), hn::Div(x, hn::Set(d, 12.92f)), hi);
}

// The scalar decoding (srgbDecodeOpen) of 0, 1/kDecodeSteps, …, 1.
constexpr int kDecodeSteps = 4096;
const float* DecodeTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kDecodeSteps + 1);
    for (int i = 0; i <= kDecodeSteps; ++i)
      t[std::size_t(i)] = srgbDecodeOpen(float(i) / float(kDecodeSteps));
    return t;
  }();
  return table.data();
}

// DecodeOpen for the last step of a develop whose way back is linear (no node, or a node that is
// a matrix alone): from the table, interpolated, where every lane lies in 0..1. That is within
// 3e-6 of the exact decoding relative to the value, and 2.4e-5 in the one step across the joint of
// its two pieces at 0.04045: a tenth of a half float's rounding at most. A vector with a lane past
// white, below 0 or NaN takes DecodeOpen.
HWY_INLINE VF DecodeLast(DF d, const float* table, VF x) {
  const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  if (!hn::AllTrue(d, hn::And(hn::Ge(x, zero), hn::Le(x, one)))) return DecodeOpen(d, x);
  const hn::RebindToSigned<DF> di;
  const VF pos = hn::Mul(x, hn::Set(d, float(kDecodeSteps)));
  const VF whole = hn::Min(hn::Floor(pos), hn::Set(d, float(kDecodeSteps - 1)));
  VF lo, hi;
  TableEntryPairs(d, table, TruncateInRange(di, whole), lo, hi);
  return hn::MulAdd(hn::Sub(hi, lo), hn::Sub(pos, whole), lo);
}

// The output encoding: clamp at 0, the display shoulder, sRGB, the cap.
struct Shoulder {
  float H, k, r, W, q, cap;
  explicit Shoulder(float headroom) {
    H = std::max(headroom, 1.0f);
    k = 0.85f * H;
    r = H - k;
    W = k + 2.0f * r;
    q = 0.25f / r;
    cap = encodedCap(headroom);
  }
};

HWY_INLINE VF Encode(DF d, VF c, const Shoulder& s) {
  c = hn::Max(c, hn::Zero(d));
  const auto belowKnee = hn::Lt(c, hn::Set(d, s.k));
  VF v = c;
  // Most vectors lie wholly below the shoulder's knee, where it passes them as they are.
  if (!hn::AllTrue(d, belowKnee)) {
    const VF x = hn::Min(hn::Max(c, hn::Set(d, s.k)), hn::Set(d, s.W));
    const VF dd = hn::Sub(hn::Set(d, s.W), x);
    const VF shouldered = hn::NegMulAdd(hn::Mul(dd, dd), hn::Set(d, s.q), hn::Set(d, s.H));
    v = hn::IfThenElse(belowKnee, c, shouldered);
  }
  const VF e =
      hn::IfThenElse(hn::Lt(v, hn::Set(d, 0.0031308f)), hn::Mul(v, hn::Set(d, 12.92f)),
                     hn::Sub(hn::Mul(hn::Set(d, 1.055f), PowPosFine(d, v, 1.0f / 2.4f)), hn::Set(d, 0.055f)));
  return hn::Min(hn::Max(e, hn::Zero(d)), hn::Set(d, s.cap));
}

// keyMix per channel: the input encoded without the shoulder and capped, mixed with e in linear
// light by the key k (the input itself at k ≤ 0, e at k ≥ 1).
HWY_INLINE VF KeyMixV(DF d, VF inLin, VF e, VF k, float cap) {
  const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f), capv = hn::Set(d, cap);
  const VF ie = hn::Min(hn::Max(EncodeOpen(d, inLin), zero), capv);
  const VF lin = Mix(DecodeOpen(d, ie), DecodeOpen(d, e), k, one);
  const VF mixed = hn::Min(hn::Max(EncodeOpen(d, lin), zero), capv);
  return hn::IfThenElse(hn::Le(k, zero), ie, hn::IfThenElse(hn::Ge(k, one), e, mixed));
}

// 0.18·max(v/0.18, 1e-5)^k
HWY_INLINE VF PowAboutGrey(DF d, VF v, float k, const PowRange& range) {
  const VF ratio = hn::Max(hn::Mul(v, hn::Set(d, 1.0f / 0.18f)), hn::Set(d, 1e-5f));
  // At rest the power is 1: the ratio itself, as pow returns it.
  if (k == 1.0f) return hn::Mul(hn::Set(d, 0.18f), ratio);
  return hn::Mul(hn::Set(d, 0.18f), PowPosShort(d, ratio, k, range.lo, range.hi));
}

// ---- lanes ------------------------------------------------------------------------------------

// A colour in three vectors.
struct Rgb {
  VF r, g, b;
};

// Lane arrays for the stages that run per lane through the scalar functions.
struct LaneRgb {
  HWY_ALIGN float r[kMaxLanes];
  HWY_ALIGN float g[kMaxLanes];
  HWY_ALIGN float b[kMaxLanes];
  void store(DF d, const Rgb& c) { hn::Store(c.r, d, r), hn::Store(c.g, d, g), hn::Store(c.b, d, b); }
  Rgb load(DF d) const { return {hn::Load(d, r), hn::Load(d, g), hn::Load(d, b)}; }
  Vec3f at(std::size_t i) const { return {r[i], g[i], b[i]}; }
  void set(std::size_t i, Vec3f c) { r[i] = c.r, g[i] = c.g, b[i] = c.b; }
};

// Runs f(lane, colour) → colour on every lane of c.
template <class F> HWY_INLINE void PerLane(DF d, Rgb& c, F&& f) {
  LaneRgb a;
  a.store(d, c);
  for (std::size_t i = 0; i < hn::Lanes(d); ++i) a.set(i, f(i, a.at(i)));
  c = a.load(d);
}

// What a chunk of lanes carries through the linear stages for the per-lane stage functions.
struct LinearLanes {
  Rgb c, cw;
  VF srcLum;
};

// The local adjustment maps at each lane's pixel (read only with the maps on): exposure, contrast
// and shadows; temperature, tint and hue; saturation.
struct LocalLanes {
  HWY_ALIGN float a[3][kMaxLanes];
  HWY_ALIGN float b[3][kMaxLanes];
  HWY_ALIGN float c[kMaxLanes];
  LocalSamples at(std::size_t i) const {
    return {{a[0][i], a[1][i], a[2][i]}, {b[0][i], b[1][i], b[2][i]}, {c[i], 0.0f, 0.0f}};
  }
};

// A child's first channels as float planes over the rows a band reads, for vector gathers (a child
// sampled linearly under clamp tiling, as the regional mask and the local maps are bound).
struct ChildPlanes {
  int width = 0, height = 0;
  int first = 0, last = -1; // the rows held: plane row 0 is the child's row first
  std::vector<float> planes[3];
  // Per row held, the first and last column whose first channel is not 0 (first past last on a
  // row of zeros); empty when not marked.
  std::vector<int> nonZeroFirst, nonZeroLast;
  bool empty() const { return planes[0].empty(); }
};

// Marks each held row's columns where the first channel is not 0.
void MarkNonZeroColumns(ChildPlanes& p) {
  const std::size_t rows = std::size_t(p.last - p.first + 1);
  p.nonZeroFirst.assign(rows, p.width);
  p.nonZeroLast.assign(rows, -1);
  for (std::size_t r = 0; r < rows; ++r) {
    const float* row = p.planes[0].data() + r * std::size_t(p.width);
    int x = 0;
    while (x < p.width && row[x] == 0.0f) ++x;
    if (x == p.width) continue;
    int last = p.width - 1;
    while (row[last] == 0.0f) --last;
    p.nonZeroFirst[r] = x, p.nonZeroLast[r] = last;
  }
}

// Whether every texel that bilinear reads of `p` at texel positions between (ixLo, iyLo) and
// (ixHi, iyHi) touch holds 0 in the first channel. A read at v touches texels floor(v − 0.5) and
// one past it, within [trunc(v) − 2, trunc(v) + 1]; the bounds take a texel more on each side, so
// positions computed in another order of operations are inside them.
HWY_INLINE bool TapsReadZeros(const ChildPlanes& p, float ixLo, float ixHi, float iyLo, float iyHi) {
  if (!(ixLo <= ixHi) || !(iyLo <= iyHi)) return false; // NaN: no bound
  const float W = float(p.width), H = float(p.height);
  auto texel = [](float v, float size) { return int(std::min(std::max(v, -4.0f), size + 4.0f)); };
  // Reads past an edge take the edge's texel.
  const int x0 = std::clamp(texel(ixLo, W) - 3, 0, p.width - 1);
  const int x1 = std::clamp(texel(ixHi, W) + 2, 0, p.width - 1);
  const int y0 = std::clamp(texel(iyLo, H) - 3, p.first, p.last);
  const int y1 = std::clamp(texel(iyHi, H) + 2, p.first, p.last);
  for (int y = y0; y <= y1; ++y) {
    const std::size_t r = std::size_t(y - p.first);
    if (p.nonZeroFirst[r] <= x1 && p.nonZeroLast[r] >= x0) return false;
  }
  return true;
}

// Whether the child can be read from float planes by the vector sampler.
bool PlanesFit(const DevelopChild& child) {
  return child.bound() && child.tiling == ChildTiling::clamp && child.sampling == ChildSampling::linear &&
         child.image->width() > 0 && child.image->height() > 0 &&
         std::all_of(std::begin(child.toImage), std::end(child.toImage),
                     [](float v) { return std::isfinite(v); });
}

// The child's first `channels` channels over its rows that texel rows lo … hi (before the clamp of
// far positions) reach through the bilinear footprint; the other rows are never read.
void HalfsToFloats(const uint16_t* HWY_RESTRICT in, float* HWY_RESTRICT out, std::size_t n);

ChildPlanes MakePlanes(const DevelopChild& child, int channels, float lo, float hi) {
  ChildPlanes p;
  p.width = child.image->width(), p.height = child.image->height();
  lo = std::clamp(lo, -4.0f, float(p.height) + 4.0f), hi = std::clamp(hi, -4.0f, float(p.height) + 4.0f);
  p.first = std::clamp(int(std::floor(lo - 0.5f)) - 1, 0, p.height - 1);
  p.last = std::clamp(int(std::floor(hi - 0.5f)) + 2, 0, p.height - 1);
  const std::size_t rows = std::size_t(p.last - p.first + 1);
  // A vector's load past a plane's last texel stays inside it (see PlaneTaps).
  for (int ch = 0; ch < channels; ++ch) p.planes[ch].resize(std::size_t(p.width) * rows + kMaxLanes);
  // Every texel read lies in the picture, where a texel is the pixel itself whatever the tiling:
  // whole rows are read (a half row widened a vector at a time), the same values texel() gives.
  const Raster& img = *child.image;
  const std::size_t w = std::size_t(p.width);
  std::vector<float> widened(img.isHalf() ? w * 4 : 0);
  for (int y = p.first; y <= p.last; ++y) {
    const std::size_t at = std::size_t(y - p.first) * w;
    if (img.format() == RasterFormat::kGrayFloat) {
      const float* row = img.floatRow(y);
      for (int ch = 0; ch < channels; ++ch)
        for (std::size_t x = 0; x < w; ++x) p.planes[ch][at + x] = ch == 0 ? row[x] : 0.0f;
      continue;
    }
    const float* row = img.isHalf() ? widened.data() : img.floatRow(y);
    if (img.isHalf()) HalfsToFloats(img.halfRow(y), widened.data(), w * 4);
    for (int ch = 0; ch < channels; ++ch)
      for (std::size_t x = 0; x < w; ++x) p.planes[ch][at + x] = row[x * 4 + std::size_t(ch)];
  }
  return p;
}

// Bilinear reads of planes at texel positions (ix, iy) per lane, as DevelopChild::eval samples
// them: far positions clamped to 4 texels outside, clamp tiling.
struct PlaneTaps {
  hn::Vec<hn::RebindToSigned<DF>> a, b, c, e;
  VF tx, ty;
  PlaneTaps(DF d, const ChildPlanes& p, VF ix, VF iy) {
    const hn::RebindToSigned<DF> di;
    const float W = float(p.width), H = float(p.height);
    ix = hn::Min(hn::Max(ix, hn::Set(d, -4.0f)), hn::Set(d, W + 4.0f));
    iy = hn::Min(hn::Max(iy, hn::Set(d, -4.0f)), hn::Set(d, H + 4.0f));
    const VF fx = hn::Sub(ix, hn::Set(d, 0.5f)), fy = hn::Sub(iy, hn::Set(d, 0.5f));
    const VF x0f = hn::Floor(fx), y0f = hn::Floor(fy);
    tx = hn::Sub(fx, x0f), ty = hn::Sub(fy, y0f);
    const auto x0 = TruncateInRange(di, x0f), y0 = TruncateInRange(di, y0f);
    const auto zero = hn::Zero(di), one = hn::Set(di, 1);
    const auto lastX = hn::Set(di, p.width - 1);
    const auto xa = hn::Min(hn::Max(x0, zero), lastX), xb = hn::Min(hn::Max(hn::Add(x0, one), zero), lastX);
    // Rows clamped to the picture, then to the rows held (which every read of the band lies in).
    const auto firstY = hn::Set(di, p.first), lastY = hn::Set(di, p.last);
    const auto rowA = hn::Mul(hn::Sub(hn::Min(hn::Max(y0, firstY), lastY), firstY), hn::Set(di, p.width));
    const auto rowB =
        hn::Mul(hn::Sub(hn::Min(hn::Max(hn::Add(y0, one), firstY), lastY), firstY), hn::Set(di, p.width));
    a = hn::Add(rowA, xa), b = hn::Add(rowA, xb), c = hn::Add(rowB, xa), e = hn::Add(rowB, xb);
    // Lanes along a row of a picture much larger than the plane read a few neighbouring texels:
    // each row's then come from one load at the first lane's texel and two lane permutations,
    // instead of gathers (the planes hold a vector past their last texel).
    const std::size_t N = hn::Lanes(d);
    if (N >= 4) {
      upper = hn::GetLane(a), lower = hn::GetLane(c);
      const auto n = hn::Set(di, int32_t(N)), below = hn::Set(di, -1);
      ra = hn::Sub(a, hn::Set(di, upper)), rb = hn::Sub(b, hn::Set(di, upper));
      rc = hn::Sub(c, hn::Set(di, lower)), re = hn::Sub(e, hn::Set(di, lower));
      // b ≥ a and e ≥ c lane by lane, so these bound all four.
      near = hn::AllTrue(
          di, hn::And(hn::And(hn::Gt(ra, below), hn::Lt(rb, n)), hn::And(hn::Gt(rc, below), hn::Lt(re, n))));
    }
  }
  VF operator()(DF d, const float* plane) const {
    if (near) {
      const VF top = hn::LoadU(d, plane + upper), bottom = hn::LoadU(d, plane + lower);
      return blend(d, hn::TableLookupLanes(top, hn::IndicesFromVec(d, ra)),
                   hn::TableLookupLanes(top, hn::IndicesFromVec(d, rb)),
                   hn::TableLookupLanes(bottom, hn::IndicesFromVec(d, rc)),
                   hn::TableLookupLanes(bottom, hn::IndicesFromVec(d, re)));
    }
    return blend(d, hn::GatherIndex(d, plane, a), hn::GatherIndex(d, plane, b), hn::GatherIndex(d, plane, c),
                 hn::GatherIndex(d, plane, e));
  }

private:
  hn::Vec<hn::RebindToSigned<DF>> ra, rb, rc, re; // a … e from the first lanes' texels, when near
  int32_t upper = 0, lower = 0;
  bool near = false;
  VF blend(DF, VF pa, VF pb, VF pc, VF pd) const {
    const VF top = hn::Add(pa, hn::Mul(hn::Sub(pb, pa), tx));
    const VF bottom = hn::Add(pc, hn::Mul(hn::Sub(pd, pc), tx));
    return hn::Add(top, hn::Mul(hn::Sub(bottom, top), ty));
  }
};

// One channel of one row of a 1024-wide strip as the texels' values at their centres, plus what
// the tiling reads past the last (1025 entries), when the strip is sampled linearly under the
// identity matrix; empty otherwise. At a texel centre the sampler's neighbour weights are exactly
// 0, so reading the table as StripAt does is the sampler's arithmetic at row centres.
// Every band of a render builds the same strip tables, and so do the renders after it while the
// edit keeps its curves: the tables made lately are kept, by their strip's raster (immutable, its
// id never another's), row, channel and tiling. A table costs about half a millisecond to make.
struct StripTableMemo {
  struct Entry {
    uint64_t image = 0, used = 0;
    int row = 0, channel = 0, tiling = 0;
    std::vector<float> table;
  };
  static constexpr std::size_t kEntries = 64;
  std::mutex mutex;
  std::vector<Entry> entries;
  uint64_t clock = 0;
  // The entry kept for the key, or null (the caller holds the mutex).
  Entry* find(uint64_t image, int row, int channel, int tiling) {
    for (Entry& e : entries)
      if (e.image == image && e.row == row && e.channel == channel && e.tiling == tiling) return &e;
    return nullptr;
  }
};

StripTableMemo& stripTableMemo() {
  static StripTableMemo* memo = new StripTableMemo; // lives for the process
  return *memo;
}

std::vector<float> StripTable(const DevelopChild& strip, int row, int channel) {
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  if (!strip.bound() || strip.image->width() != 1024 || strip.sampling != ChildSampling::linear ||
      !std::equal(std::begin(identity), std::end(identity), std::begin(strip.toImage)))
    return {};
  const uint64_t image = strip.image->uniqueId();
  const int tiling = int(strip.tiling);
  StripTableMemo& memo = stripTableMemo();
  {
    std::lock_guard lock(memo.mutex);
    if (StripTableMemo::Entry* e = memo.find(image, row, channel, tiling)) {
      e->used = ++memo.clock;
      return e->table;
    }
  }
  std::vector<float> table(1025);
  for (int i = 0; i < 1025; ++i) {
    const Vec4f t = strip.eval(float(i) + 0.5f, float(row) + 0.5f);
    const float v = channel == 0 ? t.r : channel == 1 ? t.g : t.b;
    if (!std::isfinite(v)) return {};
    table[std::size_t(i)] = v;
  }
  std::lock_guard lock(memo.mutex);
  if (memo.find(image, row, channel, tiling)) return table; // made meanwhile by another band
  StripTableMemo::Entry* slot = nullptr;
  if (memo.entries.size() < StripTableMemo::kEntries) {
    slot = &memo.entries.emplace_back();
  } else {
    slot = &*std::min_element(memo.entries.begin(), memo.entries.end(),
                              [](const auto& a, const auto& b) { return a.used < b.used; });
  }
  *slot = {image, ++memo.clock, row, channel, tiling, table};
  return table;
}

// A strip table at v in 0..1 per lane, as the child's sampler reads x = v·1023 + 0.5 on a row
// centre (the two texels around it, weighted).
HWY_INLINE VF StripAt(DF d, const float* table, VF v) {
  const hn::RebindToSigned<DF> di;
  const VF pos = hn::Add(hn::Mul(Clamp01(d, v), hn::Set(d, 1023.0f)), hn::Set(d, 0.5f));
  const VF fx = hn::Sub(pos, hn::Set(d, 0.5f));
  const VF x0f = hn::Floor(fx);
  const VF tx = hn::Sub(fx, x0f);
  const auto idx = hn::Min(hn::Max(TruncateInRange(di, x0f), hn::Zero(di)), hn::Set(di, 1023));
  VF a, b;
  TableEntryPairs(d, table, idx, a, b);
  return hn::Add(a, hn::Mul(hn::Sub(b, a), tx));
}

// The hue, saturation and lightness of r, g, b per lane, as rgb2hsl computes them.
HWY_INLINE void RgbToHsl(DF d, VF r, VF g, VF b, VF& h, VF& s, VF& l) {
  const VF zero = hn::Zero(d), tiny = hn::Set(d, 1e-6f);
  const VF mx = hn::Max(hn::Max(r, g), b), mn = hn::Min(hn::Min(r, g), b);
  l = hn::Mul(hn::Add(mx, mn), hn::Set(d, 0.5f));
  const VF dd = hn::Sub(mx, mn);
  const auto chromatic = hn::Gt(dd, tiny);
  const VF safe = hn::IfThenElse(chromatic, dd, hn::Set(d, 1.0f));
  // The saturation's denominator by lightness first, then one division.
  const VF below = hn::IfThenElse(hn::Gt(l, hn::Set(d, 0.5f)), hn::Sub(hn::Sub(hn::Set(d, 2.0f), mx), mn),
                                  hn::Add(mx, mn));
  s = hn::IfThenElseZero(chromatic, hn::Div(dd, hn::Max(below, tiny)));
  // One division for the three hue ramps.
  const VF inv = hn::Div(hn::Set(d, 1.0f), safe);
  const VF hr = hn::MulAdd(hn::Sub(g, b), inv, hn::IfThenElseZero(hn::Lt(g, b), hn::Set(d, 6.0f)));
  const VF hg = hn::MulAdd(hn::Sub(b, r), inv, hn::Set(d, 2.0f));
  const VF hb = hn::MulAdd(hn::Sub(r, g), inv, hn::Set(d, 4.0f));
  const VF hue = hn::IfThenElse(hn::Eq(mx, r), hr, hn::IfThenElse(hn::Eq(mx, g), hg, hb));
  h = hn::IfThenElse(chromatic, hn::Mul(hue, hn::Set(d, 1.0f / 6.0f)), zero);
}

// One channel of hsl2rgb: the hue ramp between p and q at t (any real; its fraction is taken).
HWY_INLINE VF HueRamp(DF d, VF p, VF q, VF t) {
  const VF u = hn::Sub(t, hn::Floor(t));
  const VF qp = hn::Sub(q, p);
  const VF rise = hn::Add(p, hn::Mul(hn::Mul(qp, hn::Set(d, 6.0f)), u));
  const VF fall = hn::Add(p, hn::Mul(hn::Mul(qp, hn::Sub(hn::Set(d, 2.0f / 3.0f), u)), hn::Set(d, 6.0f)));
  return hn::IfThenElse(hn::Lt(u, hn::Set(d, 1.0f / 6.0f)), rise,
                        hn::IfThenElse(hn::Lt(u, hn::Set(d, 0.5f)), q,
                                       hn::IfThenElse(hn::Lt(u, hn::Set(d, 2.0f / 3.0f)), fall, p)));
}

// hsl2rgb per lane.
HWY_INLINE void HslToRgb(DF d, VF h, VF s, VF l, VF& r, VF& g, VF& b) {
  const VF one = hn::Set(d, 1.0f);
  const VF q = hn::IfThenElse(hn::Lt(l, hn::Set(d, 0.5f)), hn::Mul(l, hn::Add(one, s)),
                              hn::Sub(hn::Add(l, s), hn::Mul(l, s)));
  const VF p = hn::Sub(hn::Mul(hn::Set(d, 2.0f), l), q);
  const auto grey = hn::Le(s, hn::Set(d, 1e-6f));
  r = hn::IfThenElse(grey, l, HueRamp(d, p, q, hn::Add(h, hn::Set(d, 1.0f / 3.0f))));
  g = hn::IfThenElse(grey, l, HueRamp(d, p, q, h));
  b = hn::IfThenElse(grey, l, HueRamp(d, p, q, hn::Sub(h, hn::Set(d, 1.0f / 3.0f))));
}

// The largest LUT lattice read by gathers: its atlas copy (8 bytes a node, 2.2 MiB at 65) stays
// within a core's caches.
constexpr int kVectorLUTMaxNodes = 65;
// The pairs of halves put red (blue) in a word's low half.
static_assert(std::endian::native == std::endian::little);

// Whether any of the halves is an infinity or a NaN. Every band of a develop asks it of the whole
// LUT atlas, so the loop reads them all without stopping early, which the compiler vectorises.
bool AnyHalfNotFinite(std::span<const uint16_t> halves) {
  uint16_t worst = 0;
  for (const uint16_t h : halves) worst |= uint16_t((h & 0x7C00u) == 0x7C00u);
  return worst != 0;
}

// For each half-float key input, the half bits of what a chunk with the key 0 writes in an encoded
// output under the shoulder's cap (the input clamped at 0, sRGB-encoded, clamped to the cap),
// computed by the same vector arithmetic; one table per cap for the process, null past a few.
const int32_t* KeyOffHalfTable(float cap) {
  static std::mutex mutex;
  static std::vector<std::pair<uint32_t, std::unique_ptr<int32_t[]>>> tables;
  const uint32_t capBits = std::bit_cast<uint32_t>(cap);
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [bits, table] : tables)
    if (bits == capBits) return table.get();
  if (tables.size() >= 4) return nullptr;
  const DF d;
  const hn::RebindToSigned<DF> di;
  const hn::Rebind<uint16_t, DF> du16;
  const std::size_t n = hn::Lanes(d);
  const VF zero = hn::Zero(d), capv = hn::Set(d, cap);
  auto table = std::make_unique<int32_t[]>(65536);
  HWY_ALIGN uint16_t bits[kMaxLanes];
  for (std::size_t h = 0; h < 65536; h += n) {
    for (std::size_t i = 0; i < n; ++i) bits[i] = uint16_t(h + i);
    const VF v = hn::Max(widenHalves(d, hn::Load(du16, bits)), zero);
    const VF e = hn::Min(hn::Max(EncodeOpen(d, v), zero), capv);
    hn::StoreU(halfBitsOf(di, e, true), di, table.get() + h);
  }
  tables.emplace_back(capBits, std::move(table));
  return tables.back().second.get();
}

// Everything of a develop that is the same for every pixel.
struct Context {
  const DevelopInputs& in;
  const DevelopUniforms& u;
  float g, tw, gw, k, restBase;
  PowRange kRange; // the contrast power's short range
  // Below this every gain's ceiling curve is the identity (0: no such bound, e.g. a rest base
  // that is not a positive number).
  float ceilingKnee = 0.0f;
  // The ceilings run on vectors (a positive finite rest base), with log2(restBase) for their
  // curve.
  bool ceilingsVector = false;
  float log2RestBase = 0.0f;
  bool whites, blacks, dehaze, satLab, desatGray, cg, ceilings, printSim, keyOn, openLooks;
  bool node; // the node prelude: the develop runs on the node's channels
  // The node's channels are a matrix of the working ones (no transfer curve, no other model):
  // where no clamp bites, the luminance of interpolated node colours is the interpolation of the
  // texels' node luminances.
  bool nodeLinear = false;
  // A linear node whose matrix has no negative term: a colour clamped at 0 has node channels at 0
  // or above, so their weighted luminance is a single weighting of the colour (nodeLumWeights,
  // the matrix's rows summed by the luminance weights), with no clamp to bite.
  bool nodeLumThroughMatrix = false;
  Vec3f nodeLumWeights{0, 0, 0};
  // The local adjustment maps are on: exposure (and with it the tone bands' top), white balance,
  // shadows, contrast and saturation change from pixel to pixel.
  bool local = false;
  bool sharp, presence, texture, clarity;
  Shoulder shoulder;
  DevelopSourcePlanes* planes; // null: the taps run through the scalar detail signal per lane
  // The taps convert the source at every tap, as the scalar rows do, instead of reading the
  // perceptual luma plane and the reduced levels.
  bool fullTaps = false;
  // The reduced luma levels of the wide rings; null: they read the full-resolution plane.
  const DevelopLumaLevels* levels = nullptr;
  // `src` maps shader points to its pixels one to one: a pixel centre then reads its own texel
  // (the bilinear weights of the neighbours are exactly 0), so the centre skips the sampler.
  bool direct = false;
  // The master tone curve as a table of its 1024 texels (and what the tiling reads past the last),
  // when `curveTex` is a 1024-wide strip under the identity matrix; empty: per lane.
  std::vector<float> curveTable;
  bool curveLinear = true;
  float curveSlope = 0.0f; // the curve's terminal slope, continued above 1
  // The strips of the colour-by-hue steps as tables (StripTable): the HSL curves' six rows, the
  // black-and-white mix's row, colour grading's tint (three channels of row 0) and gain (row 1).
  // Empty: that step runs per lane through its scalar stage.
  std::vector<float> hslRows[6];
  bool hslVector = false;
  // An HSL row whose table holds one value throughout (a curve left at rest): the value itself,
  // which is what sampling it gives (a + (b − a)·t with b = a), without its two gathers.
  bool hslFlat[6] = {};
  float hslFlatValue[6] = {};
  std::vector<float> bwRow;
  std::vector<float> cgRows[4];
  bool cgVector = false;
  // The channel curves (the red, green and blue channels of the curve strip's second row) as
  // tables; empty: per lane.
  std::vector<float> chanRows[3];
  bool chanVector = false;
  // The creative LUT's atlas read straight by gathers (LutAt), when it is laid out as the loader
  // lays it out (N² × N, node (r, g, b) at x = b·N + r, y = g) under the identity matrix: a half
  // atlas as pairs of halves (red and green, blue and alpha) copied into 32-bit words, a float
  // atlas from its own pixels. lutN 0: per lane through the scalar stage.
  std::vector<int32_t> lutPairs;
  const float* lutFloats = nullptr;
  int lutN = 0;
  // The regional mask's first channel as floats, when the mask is sampled linearly under clamp
  // tiling (as it is bound): read by vector gathers instead of the child's sampler per lane.
  ChildPlanes maskPlanes;
  // The three local maps (three, three and one channel read) as planes, when all three fit.
  ChildPlanes localPlanes[3];
  bool localVector = false;
  // The key as a plane of its first channel, when it fits (read by gathers, as the local maps).
  ChildPlanes keyPlanes;
  // With keyPlanes, the key's texel position (x, y) of a lane's position (px, py): x = m[0]·px +
  // m[1]·py + m[2], y = m[3]·px + m[4]·py + m[5].
  double keyTexelOfPosition[6] = {};
  // Where the key is 0 and the output encoded, the output's half bits by the key input's
  // (KeyOffHalfTable); null: computed.
  const int32_t* keyOffHalves = nullptr;
  // With the noise reduction's key input on, `srcRaw` is a half-float picture of `src`'s size
  // under the identity matrix: a whole vector of its texels comes straight from its row.
  bool rawDirect = false;
  // DecodeLast's table.
  const float* decodeTable = DecodeTable();

  Context(const DevelopInputs& inputs, DevelopSourcePlanes* p)
      : in(inputs), u(inputs.u), shoulder(inputs.u.uEDRHeadroom), planes(p) {
    g = std::exp2(u.uExposure);
    tw = std::min(g * u.uToneWhite, 1.0f);
    gw = std::min(g, 1.0f);
    k = std::exp2(u.uContrast);
    kRange = PowRange(k);
    restBase = in.ceilingVariant ? u.uPreserveRestBase : 3.8f;
    whites = std::fabs(u.uWhites) > 0.001f;
    blacks = std::fabs(u.uBlacks) > 0.001f;
    dehaze = std::fabs(u.uDehaze) > 0.001f;
    satLab = std::fabs(u.uSatLab) > 0.001f;
    desatGray = u.uDesatGray > 0.001f;
    cg = u.uCGOn > 0.5f;
    ceilings = u.uPreserveHighlights > 0.5f || u.uPreserveColors > 0.5f;
    // The curve's knee is 0.762 · 1.05 · restBase^(1/G²) with G ≥ 1: at least 0.762 · 1.05 ·
    // min(restBase, 1). A small margin keeps it below the value powf rounds to.
    if (restBase > 0.0f && std::isfinite(restBase)) {
      ceilingKnee = 0.762f * 1.05f * std::min(restBase, 1.0f) * 0.999f;
      ceilingsVector = true;
      log2RestBase = float(std::log2(double(restBase)));
    }
    printSim = u.uPrintSim > 0.5f;
    local = u.uLocOn > 0.5f;
    keyOn = u.uKeyOn > 0.5f;
    node = u.uNodeOn > 0.5f;
    nodeLinear = node && u.uNodeModel < 0.5f && u.uNodeTF < 0.5f;
    nodeLumThroughMatrix = nodeLinear && nodeLuminanceThroughMatrix(u, u.uWB * u.kLum, &nodeLumWeights);
    openLooks = node || u.uOutputLinear > 0.5f;
    sharp = u.uSharpAmount > 0.0f;
    texture = std::fabs(u.uTexture) > 0.001f;
    clarity = std::fabs(u.uClarity) > 0.001f;
    presence = texture || clarity;
    fullTaps = inputs.detailFullTaps;
    const DevelopChild& src = in.child(DevelopChildSlot::src);
    const float identity[6] = {1, 0, 0, 0, 1, 0};
    if (src.bound() && std::equal(std::begin(identity), std::end(identity), std::begin(src.toImage))) {
      direct = true;
    }
    const DevelopChild& raw = in.child(DevelopChildSlot::srcRaw);
    rawDirect = direct && raw.bound() && raw.image->isHalf() && src.image->isHalf() &&
                raw.image->format() == src.image->format() && raw.image->width() == src.image->width() &&
                raw.image->height() == src.image->height() &&
                std::equal(std::begin(identity), std::end(identity), std::begin(raw.toImage));
    const DevelopChild& curve = in.child(DevelopChildSlot::curveTex);
    if (u.uCurveOn > 0.5f && curve.bound() && curve.image->width() == 1024 &&
        std::equal(std::begin(identity), std::end(identity), std::begin(curve.toImage))) {
      // At a texel centre the sampler's weights of the neighbours are exactly 0.
      curveTable.resize(1025);
      for (int i = 0; i < 1025; ++i) curveTable[std::size_t(i)] = curve.eval(float(i) + 0.5f, 0.5f).r;
      curveLinear = curve.sampling == ChildSampling::linear;
      const float yTop = curve.eval(1.0f * 1023.0f + 0.5f, 0.5f).r;
      const float yPrev = curve.eval((1.0f - 1.0f / 64.0f) * 1023.0f + 0.5f, 0.5f).r;
      curveSlope = (yTop - yPrev) * 64.0f;
      if (!std::isfinite(curveSlope)) curveTable.clear();
    }
    if (u.uHSLOn > 0.5f) {
      hslVector = true;
      for (int row = 0; row < 6; ++row) {
        hslRows[row] = StripTable(in.child(DevelopChildSlot::hslTex), row, 0);
        hslVector = hslVector && !hslRows[row].empty();
        const std::vector<float>& strip = hslRows[row];
        hslFlat[row] = !strip.empty() &&
                       std::all_of(strip.begin(), strip.end(), [&](float v) { return v == strip.front(); });
        hslFlatValue[row] = hslFlat[row] ? strip.front() : 0.0f;
      }
    }
    if (u.uBWOn > 0.5f) bwRow = StripTable(in.child(DevelopChildSlot::bwTex), 0, 0);
    if (cg) {
      cgVector = true;
      for (int i = 0; i < 4; ++i) {
        cgRows[i] = StripTable(in.child(DevelopChildSlot::cgTex), i == 3 ? 1 : 0, i == 3 ? 0 : i);
        cgVector = cgVector && !cgRows[i].empty();
      }
    }
    if (u.uHasLUT > 0.5f) prepareLUT();
    if (u.uCurveChanOn > 0.5f) {
      chanVector = true;
      for (int c = 0; c < 3; ++c) {
        chanRows[c] = StripTable(curve, 1, c);
        chanVector = chanVector && !chanRows[c].empty();
      }
    }
  }

  // See lutPairs. At a node's centre the linear sampler's neighbour weights are exactly 0, so it
  // reads the node itself, unless a neighbour is not finite (0 · ∞): such an atlas, which the
  // loader never makes (it saturates at the half range), stays per lane. So does a lattice past
  // kVectorLUTMaxNodes, whose copy would outgrow the caches.
  void prepareLUT() {
    const DevelopChild& lut = in.child(DevelopChildSlot::lutTex);
    const float identity[6] = {1, 0, 0, 0, 1, 0};
    const float n = std::max(std::round(u.uLUTSize), 1.0f);
    if (!lut.bound() || !(n <= float(kVectorLUTMaxNodes)) ||
        !std::equal(std::begin(identity), std::end(identity), std::begin(lut.toImage)))
      return;
    const int N = int(n);
    const Raster& atlas = *lut.image;
    if (atlas.width() != N * N || atlas.height() != N) return;
    const bool linear = lut.sampling == ChildSampling::linear;
    if (atlas.isHalf()) {
      const std::span<const uint16_t> halves = atlas.halfPixels();
      if (linear && AnyHalfNotFinite(halves)) return;
      lutPairs.resize(halves.size() / 2);
      std::memcpy(lutPairs.data(), halves.data(), lutPairs.size() * sizeof(int32_t));
    } else if (atlas.format() == RasterFormat::kRGBAFloat) {
      const std::span<const float> floats = atlas.floatPixels();
      if (linear && !std::all_of(floats.begin(), floats.end(), [](float v) { return std::isfinite(v); }))
        return;
      lutFloats = floats.data();
    } else {
      return;
    }
    lutN = N;
  }

  // A local map's texel position of a destination position, as the scalar rows reach it: the
  // source position, over the source's size, through the map's matrix.
  Vec2f localTexel(const DevelopChild& map, Vec2f p) const {
    const Vec2f ip = developSourcePosition(u, p);
    const float nx = ip.x / std::max(u.uSrcSize.x, 1.0f), ny = ip.y / std::max(u.uSrcSize.y, 1.0f);
    const float* m = map.toImage;
    return {m[0] * nx + m[1] * ny + m[2], m[3] * nx + m[4] * ny + m[5]};
  }

  // The local maps' rows that destination rows [y0, y1) read (every step is affine, so the
  // corners bound them).
  void prepareLocalMaps(int width, int y0, int y1) {
    if (!local) return;
    const DevelopChildSlot slots[3] = {DevelopChildSlot::locA, DevelopChildSlot::locB,
                                       DevelopChildSlot::locC};
    for (DevelopChildSlot slot : slots)
      if (!PlanesFit(in.child(slot))) return;
    for (int i = 0; i < 3; ++i) {
      const DevelopChild& map = in.child(slots[i]);
      float lo = 1e30f, hi = -1e30f;
      for (float x : {0.0f, float(width)})
        for (float y : {float(y0), float(y1)}) {
          const float iy = localTexel(map, {x, y}).y;
          lo = std::min(lo, iy), hi = std::max(hi, iy);
        }
      if (!std::isfinite(lo) || !std::isfinite(hi)) return;
      localPlanes[i] = MakePlanes(map, i == 2 ? 1 : 3, lo, hi);
    }
    localVector = true;
  }

  // The key's rows that destination rows [y0, y1) read, as prepareLocalMaps finds a map's.
  void prepareKey(int width, int y0, int y1) {
    const DevelopChild& key = in.child(DevelopChildSlot::keyTex);
    if (!keyOn || !PlanesFit(key)) return;
    float lo = 1e30f, hi = -1e30f;
    for (float x : {0.0f, float(width)})
      for (float y : {float(y0), float(y1)}) {
        const float iy = localTexel(key, {x, y}).y;
        lo = std::min(lo, iy), hi = std::max(hi, iy);
      }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    keyPlanes = MakePlanes(key, 1, lo, hi);
    MarkNonZeroColumns(keyPlanes);
    // KeyAt's arithmetic as one affine map, from a lane's position to the key's texels.
    const double sw = std::max(u.uSrcSize.x, 1.0f), sh = std::max(u.uSrcSize.y, 1.0f);
    const float* t = key.toImage;
    const Vec3f& gx = u.uGrainIX;
    const Vec3f& gy = u.uGrainIY;
    for (int row = 0; row < 2; ++row) {
      const double a = t[row * 3], b = t[row * 3 + 1], c = t[row * 3 + 2];
      keyTexelOfPosition[row * 3] = a * gx.r / sw + b * gy.r / sh;
      keyTexelOfPosition[row * 3 + 1] = a * gx.g / sw + b * gy.g / sh;
      keyTexelOfPosition[row * 3 + 2] = a * gx.b / sw + b * gy.b / sh + c;
    }
    if (u.uOutputLinear <= 0.5f) keyOffHalves = KeyOffHalfTable(shoulder.cap);
  }

  // The mask's rows that destination rows [y0, y1) of a width-wide develop read (the matrix is
  // affine, so the corners bound them); the other rows are never read.
  void prepareMask(int width, int y0, int y1) {
    const DevelopChild& mask = in.child(DevelopChildSlot::maskTex);
    if (!ceilings || u.uHasMask <= 0.5f || !PlanesFit(mask)) return;
    const float* m = mask.toImage;
    float lo = 1e30f, hi = -1e30f;
    for (float x : {0.0f, float(width)}) {
      for (float y : {float(y0), float(y1)}) {
        const float iy = m[3] * x + m[4] * y + m[5];
        lo = std::min(lo, iy), hi = std::max(hi, iy);
      }
    }
    maskPlanes = MakePlanes(mask, 1, lo, hi);
  }
};

// The regional mask's first channel at the lanes' positions, as DevelopChild::evalRed samples it
// (the child's matrix, the clamp of far positions, bilinear weights, clamp tiling).
HWY_INLINE VF MaskAt(DF d, const Context& cx, const Vec2f* pos) {
  const std::size_t N = hn::Lanes(d);
  const DevelopChild& maskTex = cx.in.child(DevelopChildSlot::maskTex);
  if (cx.maskPlanes.empty()) {
    HWY_ALIGN float lanes[kMaxLanes] = {};
    for (std::size_t i = 0; i < N; ++i) lanes[i] = maskTex.evalRed(pos[i].x, pos[i].y);
    return hn::Load(d, lanes);
  }
  HWY_ALIGN float xs[kMaxLanes], ys[kMaxLanes];
  for (std::size_t i = 0; i < N; ++i) xs[i] = pos[i].x, ys[i] = pos[i].y;
  const VF x = hn::Load(d, xs), y = hn::Load(d, ys);
  const float* m = maskTex.toImage;
  const VF ix =
      hn::Add(hn::Add(hn::Mul(hn::Set(d, m[0]), x), hn::Mul(hn::Set(d, m[1]), y)), hn::Set(d, m[2]));
  const VF iy =
      hn::Add(hn::Add(hn::Mul(hn::Set(d, m[3]), x), hn::Mul(hn::Set(d, m[4]), y)), hn::Set(d, m[5]));
  return PlaneTaps(d, cx.maskPlanes, ix, iy)(d, cx.maskPlanes.planes[0].data());
}

// The local maps at the lanes' positions, as the scalar rows sample them (in a unit square over
// the source raster): by vector gathers from the band's planes, else through each map's sampler.
HWY_INLINE void LocalAt(DF d, const Context& cx, const Vec2f* pos, LocalLanes& out) {
  const std::size_t N = hn::Lanes(d);
  const DevelopChildSlot slots[3] = {DevelopChildSlot::locA, DevelopChildSlot::locB, DevelopChildSlot::locC};
  if (!cx.localVector) {
    const float sw = std::max(cx.u.uSrcSize.x, 1.0f), sh = std::max(cx.u.uSrcSize.y, 1.0f);
    for (std::size_t i = 0; i < N; ++i) {
      const Vec2f ip = developSourcePosition(cx.u, pos[i]);
      const float nx = ip.x / sw, ny = ip.y / sh;
      const Vec3f a = cx.in.child(slots[0]).eval(nx, ny).rgb(), b = cx.in.child(slots[1]).eval(nx, ny).rgb();
      out.a[0][i] = a.r, out.a[1][i] = a.g, out.a[2][i] = a.b;
      out.b[0][i] = b.r, out.b[1][i] = b.g, out.b[2][i] = b.b;
      out.c[i] = cx.in.child(slots[2]).eval(nx, ny).r;
    }
    return;
  }
  const DevelopUniforms& u = cx.u;
  HWY_ALIGN float xs[kMaxLanes], ys[kMaxLanes];
  for (std::size_t i = 0; i < N; ++i) xs[i] = pos[i].x, ys[i] = pos[i].y;
  const VF x = hn::Load(d, xs), y = hn::Load(d, ys);
  // developSourcePosition, then over the source's size, in the scalar rows' order.
  auto dot3 = [&](const Vec3f& w) {
    return hn::Add(hn::Add(hn::Mul(hn::Set(d, w.r), x), hn::Mul(hn::Set(d, w.g), y)), hn::Set(d, w.b));
  };
  const VF nx = hn::Div(dot3(u.uGrainIX), hn::Set(d, std::max(u.uSrcSize.x, 1.0f)));
  const VF ny = hn::Div(dot3(u.uGrainIY), hn::Set(d, std::max(u.uSrcSize.y, 1.0f)));
  float* dst[3][3] = {
      {out.a[0], out.a[1], out.a[2]}, {out.b[0], out.b[1], out.b[2]}, {out.c, nullptr, nullptr}};
  for (int m = 0; m < 3; ++m) {
    const float* t = cx.in.child(slots[m]).toImage;
    const VF ix =
        hn::Add(hn::Add(hn::Mul(hn::Set(d, t[0]), nx), hn::Mul(hn::Set(d, t[1]), ny)), hn::Set(d, t[2]));
    const VF iy =
        hn::Add(hn::Add(hn::Mul(hn::Set(d, t[3]), nx), hn::Mul(hn::Set(d, t[4]), ny)), hn::Set(d, t[5]));
    const ChildPlanes& planes = cx.localPlanes[m];
    const PlaneTaps taps(d, planes, ix, iy);
    for (int ch = 0; ch < (m == 2 ? 1 : 3); ++ch) hn::Store(taps(d, planes.planes[ch].data()), d, dst[m][ch]);
  }
}

// The key at the lanes' positions, clamped to 0..1, as sampleDevelopInputs reads it (in a unit
// square over the source): by gathers from the band's plane, else through the key's sampler.
HWY_INLINE VF KeyAt(DF d, const Context& cx, const Vec2f* pos) {
  const std::size_t N = hn::Lanes(d);
  const DevelopUniforms& u = cx.u;
  const DevelopChild& key = cx.in.child(DevelopChildSlot::keyTex);
  const float sw = std::max(u.uSrcSize.x, 1.0f), sh = std::max(u.uSrcSize.y, 1.0f);
  if (cx.keyPlanes.empty()) {
    HWY_ALIGN float lanes[kMaxLanes];
    for (std::size_t i = 0; i < N; ++i) {
      const Vec2f ip = developSourcePosition(u, pos[i]);
      lanes[i] = clampf(key.evalRed(ip.x / sw, ip.y / sh), 0.0f, 1.0f);
    }
    return hn::Load(d, lanes);
  }
  const float* t = key.toImage;
  // Outside a mask's reach (most of the picture, for a small one) the key is 0 with no reads. The
  // key's texel positions are affine in the lanes' positions, which run along a row: the chunk's
  // first and last lanes bound them.
  if (!cx.keyPlanes.nonZeroFirst.empty()) {
    const double* m = cx.keyTexelOfPosition;
    const Vec2f& p0 = pos[0];
    const Vec2f& p1 = pos[N - 1];
    const double x0 = m[0] * p0.x + m[1] * p0.y + m[2], x1 = m[0] * p1.x + m[1] * p1.y + m[2];
    const double y0 = m[3] * p0.x + m[4] * p0.y + m[5], y1 = m[3] * p1.x + m[4] * p1.y + m[5];
    if (TapsReadZeros(cx.keyPlanes, float(std::min(x0, x1)), float(std::max(x0, x1)), float(std::min(y0, y1)),
                      float(std::max(y0, y1))))
      return hn::Zero(d);
  }
  HWY_ALIGN float xs[kMaxLanes], ys[kMaxLanes];
  for (std::size_t i = 0; i < N; ++i) xs[i] = pos[i].x, ys[i] = pos[i].y;
  const VF x = hn::Load(d, xs), y = hn::Load(d, ys);
  auto dot3 = [&](const Vec3f& w) {
    return hn::Add(hn::Add(hn::Mul(hn::Set(d, w.r), x), hn::Mul(hn::Set(d, w.g), y)), hn::Set(d, w.b));
  };
  const VF nx = hn::Div(dot3(u.uGrainIX), hn::Set(d, sw)), ny = hn::Div(dot3(u.uGrainIY), hn::Set(d, sh));
  const VF ix =
      hn::Add(hn::Add(hn::Mul(hn::Set(d, t[0]), nx), hn::Mul(hn::Set(d, t[1]), ny)), hn::Set(d, t[2]));
  const VF iy =
      hn::Add(hn::Add(hn::Mul(hn::Set(d, t[3]), nx), hn::Mul(hn::Set(d, t[4]), ny)), hn::Set(d, t[5]));
  return Clamp01(d, PlaneTaps(d, cx.keyPlanes, ix, iy)(d, cx.keyPlanes.planes[0].data()));
}

// The master curve at x in 0..1 per lane, read from the table as the strip's sampler reads it.
HWY_INLINE VF CurveAt(DF d, const Context& cx, VF x) {
  const hn::RebindToSigned<DF> di;
  const float* table = cx.curveTable.data();
  const VF pos = hn::Add(hn::Mul(x, hn::Set(d, 1023.0f)), hn::Set(d, 0.5f));
  if (!cx.curveLinear) {
    const auto idx = hn::Min(hn::Max(hn::ConvertTo(di, hn::Floor(pos)), hn::Zero(di)), hn::Set(di, 1024));
    return hn::GatherIndex(d, table, idx);
  }
  const VF fx = hn::Sub(pos, hn::Set(d, 0.5f));
  const VF x0f = hn::Floor(fx);
  const VF tx = hn::Sub(fx, x0f);
  const auto idx = hn::Min(hn::Max(TruncateInRange(di, x0f), hn::Zero(di)), hn::Set(di, 1023));
  VF a, b;
  TableEntryPairs(d, table, idx, a, b);
  return hn::MulAdd(hn::Sub(b, a), tx, a);
}

// ---- linear stages ----------------------------------------------------------------------------

// Whether the highlight and colour ceilings leave every lane of c on the straight part of their
// curves: without a regional base, a value below the lowest knee any gain can give passes the
// curve unchanged (the highlight ceiling then scales by exactly L / L, the colour ceiling runs its
// ratio only). The luminance here rounds differently from the scalar dot product: a margin below
// the knee covers that.
HWY_INLINE bool CeilingsBelowKnee(DF d, const Context& cx, const Rgb& c) {
  if (!(cx.ceilingKnee > 0.0f) || cx.u.uHasMask > 0.5f) return false;
  const VF zero = hn::Zero(d), knee = hn::Set(d, cx.ceilingKnee);
  const VF r = hn::Max(c.r, zero), g = hn::Max(c.g, zero), b = hn::Max(c.b, zero);
  auto below = hn::Lt(Lum(r, g, b, hn::Set(d, cx.u.kLum.r), hn::Set(d, cx.u.kLum.g), hn::Set(d, cx.u.kLum.b)),
                      hn::Set(d, cx.ceilingKnee * 0.999f));
  if (cx.u.uPreserveColors > 0.5f) {
    below = hn::And(below, hn::And(hn::Lt(r, knee), hn::And(hn::Lt(g, knee), hn::Lt(b, knee))));
  }
  return hn::AllTrue(d, below);
}

// The ceilings' curve for gains G per lane (preserveCurve's arithmetic): its knee K and room R
// come from restBase^(1/max(G, 1)²), taken as 2^(e·log2 restBase).
struct CeilingCurve {
  VF K, R;
  CeilingCurve(DF d, const Context& cx, VF G) {
    const VF ig = hn::Div(hn::Set(d, 1.0f), hn::Max(G, hn::Set(d, 1.0f)));
    const VF A =
        hn::Mul(hn::Set(d, 1.05f), Exp2Fine(d, hn::Mul(hn::Mul(ig, ig), hn::Set(d, cx.log2RestBase))));
    K = hn::Mul(hn::Set(d, 0.762f), A);
    R = hn::Max(hn::Sub(A, K), hn::Set(d, 0.001f));
  }
  VF operator()(DF d, VF L) const {
    // Below the knee the curve is the identity: a vector wholly there skips its divisions.
    if (hn::AllTrue(d, hn::Lt(L, K))) return L;
    const VF t = hn::Div(hn::Max(hn::Sub(L, K), hn::Zero(d)), R);
    const VF bent = hn::Add(K, hn::Div(hn::Mul(R, t), hn::Add(hn::Set(d, 1.0f), t)));
    return hn::IfThenElse(hn::Lt(L, K), L, bent);
  }
};

HWY_INLINE void LinearStages(DF d, const Context& cx, const Vec2f* pos, const LocalLanes* loc, LinearLanes& s,
                             VF& printLayer) {
  const DevelopUniforms& u = cx.u;
  const VF kr = hn::Set(d, u.kLum.r), kg = hn::Set(d, u.kLum.g), kb = hn::Set(d, u.kLum.b);
  const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  auto lum = [&](const Rgb& c) { return Lum(c.r, c.g, c.b, kr, kg, kb); };
  auto lumPos = [&](const Rgb& c) {
    return Lum(hn::Max(c.r, zero), hn::Max(c.g, zero), hn::Max(c.b, zero), kr, kg, kb);
  };
  auto scale = [&](Rgb& c, VF f) { c.r = hn::Mul(c.r, f), c.g = hn::Mul(c.g, f), c.b = hn::Mul(c.b, f); };
  auto clampLow = [&](Rgb& c) {
    c.r = hn::Max(c.r, zero), c.g = hn::Max(c.g, zero), c.b = hn::Max(c.b, zero);
  };
  // mix(L·(1,1,1), c, t) with t per lane.
  auto greyMix = [&](Rgb& c, VF l, VF t) {
    c.r = Mix(l, c.r, t, one), c.g = Mix(l, c.g, t, one), c.b = Mix(l, c.b, t, one);
  };
  Rgb& c = s.c;
  const std::size_t N = hn::Lanes(d);
  // The exposure gain and the top of the tone bands: the develop's own, or per lane with the
  // local maps on.
  HWY_ALIGN float gLane[kMaxLanes], twLane[kMaxLanes];
  VF gv = hn::Set(d, cx.g), twv = hn::Set(d, cx.tw), gwv = hn::Set(d, cx.gw);
  // A local pass through its scalar stage, on the lanes whose map is not at rest.
  auto localPerLane = [&](bool (*needed)(const LocalSamples&), auto&& stage) {
    bool any = false;
    for (std::size_t i = 0; i < N && !any; ++i) any = needed(loc->at(i));
    if (!any) return;
    PerLane(d, c, [&](std::size_t i, Vec3f ci) {
      if (!needed(loc->at(i))) return ci;
      LinearState st;
      st.c = ci, st.g = gLane[i], st.tw = twLane[i];
      stage(loc->at(i), st);
      return st.c;
    });
  };

  // White balance and exposure.
  if (loc) {
    // The local exposure adds to the develop's; a local temperature or tint gives the lane white
    // balance gains of its own.
    s.cw = {hn::Mul(c.r, hn::Set(d, u.uWB.r)), hn::Mul(c.g, hn::Set(d, u.uWB.g)),
            hn::Mul(c.b, hn::Set(d, u.uWB.b))};
    bool ownWB = false;
    for (std::size_t i = 0; i < N && !ownWB; ++i)
      ownWB = std::fabs(loc->b[0][i]) + std::fabs(loc->b[1][i]) > 0.0001f;
    if (ownWB) {
      LaneRgb in, cw;
      in.store(d, c), cw.store(d, s.cw);
      for (std::size_t i = 0; i < N; ++i) {
        if (std::fabs(loc->b[0][i]) + std::fabs(loc->b[1][i]) > 0.0001f)
          cw.set(i, in.at(i) * wbGains(u.uTempTint.x + loc->b[0][i], u.uTempTint.y + loc->b[1][i]));
      }
      s.cw = cw.load(d);
    }
    s.srcLum = lum(s.cw);
    gv = Exp2Short(d, hn::Add(hn::Set(d, u.uExposure), hn::Load(d, loc->a[0])));
    twv = hn::Min(hn::Mul(gv, hn::Set(d, u.uToneWhite)), one);
    gwv = hn::Min(gv, one);
    hn::Store(gv, d, gLane), hn::Store(twv, d, twLane);
    c = s.cw;
    scale(c, gv);
  } else {
    s.cw = {hn::Mul(c.r, hn::Set(d, u.uWB.r)), hn::Mul(c.g, hn::Set(d, u.uWB.g)),
            hn::Mul(c.b, hn::Set(d, u.uWB.b))};
    s.srcLum = lum(s.cw);
    c = s.cw;
    scale(c, gv);
    for (std::size_t i = 0; i < N; ++i) gLane[i] = cx.g, twLane[i] = cx.tw;
  }
  // A tone band from a·top to b·top (the top per lane with the local maps on).
  auto band = [&](float a, float b, VF top, float topAll, VF x) {
    return loc ? SmoothLanes(d, hn::Mul(hn::Set(d, a), top), hn::Mul(hn::Set(d, b), top), x)
               : Smooth(d, a * topAll, b * topAll, x);
  };
  // Shadows: clamps at 0 whatever the amount.
  {
    const VF ms = hn::Sub(one, band(0.0f, 0.30f, twv, cx.tw, lum(c)));
    scale(c, hn::MulAdd(hn::Set(d, u.uShadows * 1.10f), ms, one));
    clampLow(c);
    if (loc)
      localPerLane([](const LocalSamples& l) { return std::fabs(l.la.b) > 0.0001f; },
                   [&](const LocalSamples& l, LinearState& st) { stageLocalShadows(u, l, st); });
  }
  // Highlights: a gain of 2^0 at rest, which is exactly 1. So is the gain of a lane below the
  // band (and the whites' below theirs): a vector with no lane in the band keeps its colour as
  // the gain would leave it, without the power.
  if (u.uHighlights != 0.0f) {
    const VF mh = band(0.30f, 1.0f, twv, cx.tw, lum(c));
    if (!hn::AllTrue(d, hn::Eq(mh, zero)))
      scale(c, Exp2Short(d, hn::Mul(hn::Set(d, u.uHighlights * 0.8f), mh)));
  }
  if (cx.whites) {
    const VF mw = band(0.55f, 1.0f, twv, cx.tw, lum(c));
    if (!hn::AllTrue(d, hn::Eq(mw, zero)))
      scale(c, Exp2Short(d, hn::Mul(hn::Set(d, u.uWhites * 0.5f), hn::Mul(mw, mw))));
  }
  if (cx.blacks) {
    const VF mb = hn::Sub(one, band(0.0f, 0.10f, gwv, cx.gw, lum(c)));
    if (u.uBlacks < 0.0f) {
      scale(c, hn::MulAdd(hn::Set(d, u.uBlacks * 0.9f), mb, one));
    } else {
      const VF add = hn::Mul(
          loc ? hn::Mul(hn::Set(d, u.uBlacks * 0.03f), gwv) : hn::Set(d, u.uBlacks * 0.03f * cx.gw), mb);
      c.r = hn::Add(c.r, add), c.g = hn::Add(c.g, add), c.b = hn::Add(c.b, add);
    }
    clampLow(c);
  }
  if (cx.dehaze) {
    const float t = 1.0f - 0.35f * std::fabs(u.uDehaze);
    const VF haze = loc ? hn::Mul(hn::Set(d, 1.0f - t), gwv) : hn::Set(d, (1.0f - t) * cx.gw);
    if (u.uDehaze > 0.0f) {
      const VF tv = hn::Set(d, t);
      c.r = hn::Div(hn::Sub(c.r, haze), tv), c.g = hn::Div(hn::Sub(c.g, haze), tv),
      c.b = hn::Div(hn::Sub(c.b, haze), tv);
      clampLow(c);
    } else {
      const VF tv = hn::Set(d, t);
      c.r = hn::MulAdd(c.r, tv, haze), c.g = hn::MulAdd(c.g, tv, haze), c.b = hn::MulAdd(c.b, tv, haze);
    }
  }
  // Contrast: per channel in the shadows, by luminance ratio toward the highlights.
  {
    const VF Lc = lumPos(c);
    const VF w = Smooth(d, 0.45f, 1.0f, Lc);
    // With every lane in the shadows (w = 0) the mix is the per-channel power alone, exactly, as
    // long as the ratio's side is finite (a mix takes 0·∞ as NaN): the luminance's power, a
    // quarter of the stage's powers, is then not taken.
    const VF finiteTop = hn::Set(d, 1e30f);
    if (hn::AllTrue(d, hn::And(hn::Eq(w, zero), hn::And(hn::Le(hn::Abs(c.r), finiteTop),
                                                        hn::And(hn::Le(hn::Abs(c.g), finiteTop),
                                                                hn::Le(hn::Abs(c.b), finiteTop)))))) {
      c = {PowAboutGrey(d, c.r, cx.k, cx.kRange), PowAboutGrey(d, c.g, cx.k, cx.kRange),
           PowAboutGrey(d, c.b, cx.k, cx.kRange)};
    } else {
      const VF lcGain = hn::Div(PowAboutGrey(d, Lc, cx.k, cx.kRange), hn::Max(Lc, hn::Set(d, 1e-6f)));
      c.r = Mix(PowAboutGrey(d, c.r, cx.k, cx.kRange), hn::Mul(c.r, lcGain), w, one);
      c.g = Mix(PowAboutGrey(d, c.g, cx.k, cx.kRange), hn::Mul(c.g, lcGain), w, one);
      c.b = Mix(PowAboutGrey(d, c.b, cx.k, cx.kRange), hn::Mul(c.b, lcGain), w, one);
    }
    if (loc)
      localPerLane([](const LocalSamples& l) { return std::fabs(l.la.g) > 0.0001f; },
                   [&](const LocalSamples& l, LinearState& st) { stageLocalContrast(u, l, st); });
  }
  // Saturation, with the black-and-white mix changing the grey it mixes towards.
  {
    VF l = lum(c);
    if (u.uBWOn > 0.5f && !cx.bwRow.empty()) {
      // The hue of the colour over its largest channel (or 1, whichever is larger).
      const VF top = hn::Max(hn::Max(one, c.r), hn::Max(c.g, c.b));
      VF h, sat, light;
      RgbToHsl(d, hn::Div(c.r, top), hn::Div(c.g, top), hn::Div(c.b, top), h, sat, light);
      l = hn::Mul(l, hn::Mul(hn::Set(d, 2.0f), StripAt(d, cx.bwRow.data(), h)));
    } else if (u.uBWOn > 0.5f) {
      LaneRgb a;
      a.store(d, c);
      HWY_ALIGN float f[kMaxLanes];
      const DevelopChild& bw = cx.in.child(DevelopChildSlot::bwTex);
      for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
        const Vec3f ci = a.at(i);
        const float top = std::max({1.0f, ci.r, ci.g, ci.b});
        const float h = clampf(rgb2hsl(ci / top).r, 0.0f, 1.0f);
        f[i] = 2.0f * bw.evalRed(h * 1023.0f + 0.5f, 0.5f);
      }
      l = hn::Mul(l, hn::Load(d, f));
    }
    greyMix(c, l, hn::Set(d, 1.0f + u.uSaturation));
    if (loc)
      localPerLane(
          [](const LocalSamples& l) { return std::fabs(l.lcs.r) > 0.0001f || std::fabs(l.lb.b) > 0.01f; },
          [&](const LocalSamples& l, LinearState& st) { stageLocalSaturation(u, l, st); });
  }
  // Saturation sparing the highlights. At 0 its mix keeps c as it is (c·1 + L·0), so it is
  // skipped, as are the density mixes below at 0.
  if (u.uSatSmart != 0.0f) {
    const VF l = lumPos(c);
    const VF wHi = hn::Sub(one, Smooth(d, 0.70f, 0.98f, l));
    greyMix(c, l, hn::MulAdd(hn::Set(d, u.uSatSmart), wHi, one));
  }
  auto linearPerLane = [&](auto&& stage) {
    LaneRgb cw, lumLanes;
    cw.store(d, s.cw);
    hn::Store(s.srcLum, d, lumLanes.r);
    PerLane(d, c, [&](std::size_t i, Vec3f ci) {
      LinearState st;
      st.c = ci, st.cw = cw.at(i), st.srcLum = lumLanes.r[i], st.g = gLane[i], st.tw = twLane[i];
      stage(i, st);
      return st.c;
    });
  };
  if (cx.satLab) {
    // Saturation in CIELAB sparing the light tones, on vectors (stageSatLab).
    const VF zero = hn::Zero(d);
    const VF r = hn::Max(c.r, zero), g = hn::Max(c.g, zero), b = hn::Max(c.b, zero);
    auto row = [&](float x, float y, float z) {
      return hn::MulAdd(b, hn::Set(d, z), hn::MulAdd(g, hn::Set(d, y), hn::Mul(r, hn::Set(d, x))));
    };
    const VF fx = LabF(d, hn::Mul(row(0.4124564f, 0.3575761f, 0.1804375f), hn::Set(d, 1.0f / 0.95047f)));
    const VF fy = LabF(d, row(0.2126729f, 0.7151522f, 0.0721750f));
    const VF fz = LabF(d, hn::Mul(row(0.0193339f, 0.1191920f, 0.9503041f), hn::Set(d, 1.0f / 1.08883f)));
    const VF lStar =
        Clamp01(d, hn::Mul(hn::MulSub(hn::Set(d, 116.0f), fy, hn::Set(d, 16.0f)), hn::Set(d, 0.01f)));
    const VF k = hn::MulAdd(hn::Set(d, u.uSatLab), hn::Sub(one, Smooth(d, 0.45f, 0.95f, lStar)), one);
    const VF X = hn::Mul(LabFInv(d, hn::MulAdd(hn::Sub(fx, fy), k, fy)), hn::Set(d, 0.95047f));
    const VF Y = LabFInv(d, fy);
    const VF Z = hn::Mul(LabFInv(d, hn::MulAdd(hn::Sub(fz, fy), k, fy)), hn::Set(d, 1.08883f));
    auto back = [&](float x, float y, float z) {
      return hn::Max(hn::MulAdd(Z, hn::Set(d, z), hn::MulAdd(Y, hn::Set(d, y), hn::Mul(X, hn::Set(d, x)))),
                     zero);
    };
    c.r = back(3.2404542f, -1.5371385f, -0.4985314f);
    c.g = back(-0.9692660f, 1.8760108f, 0.0415560f);
    c.b = back(0.0556434f, -0.2040259f, 1.0572252f);
  }
  if (cx.desatGray) linearPerLane([&](std::size_t, LinearState& st) { stageDesatGray(u, st); });
  // Density, then density gated by headroom.
  if (u.uDensity != 0.0f) {
    const VF l = lumPos(c);
    const VF wDark = hn::Sub(one, Smooth(d, 0.45f, 0.95f, l));
    greyMix(c, l, hn::MulAdd(hn::Set(d, u.uDensity), wDark, one));
  }
  if (u.uDensitySmart != 0.0f) {
    const VF l = lumPos(c);
    const VF wDark = hn::Sub(one, Smooth(d, 0.45f, 0.95f, l));
    VF wHead = one;
    if (u.uDensitySmart > 0.0f) {
      const VF mx = hn::Max(hn::Max(c.r, c.g), c.b), mn = hn::Min(hn::Min(c.r, c.g), c.b);
      const VF chroma = Clamp01(d, hn::Div(hn::Sub(mx, mn), hn::Max(mx, hn::Set(d, 1e-4f))));
      wHead = Smooth(d, 0.05f, 0.55f, hn::Sub(one, chroma));
    }
    greyMix(c, l, hn::MulAdd(hn::Mul(hn::Set(d, u.uDensitySmart), wDark), wHead, one));
  }
  if (cx.cg && cx.cgVector) {
    // Colour grading: a tint by luminance, luminance kept, then a gain by luminance.
    const Rgb cg = {hn::Max(c.r, zero), hn::Max(c.g, zero), hn::Max(c.b, zero)};
    const VF kr = hn::Set(d, u.kLum.r), kg = hn::Set(d, u.kLum.g), kb = hn::Set(d, u.kLum.b);
    const VF yg = Lum(cg.r, cg.g, cg.b, kr, kg, kb);
    const VF at = hn::Sqrt(Clamp01(d, yg));
    const Rgb ct = {hn::Mul(cg.r, StripAt(d, cx.cgRows[0].data(), at)),
                    hn::Mul(cg.g, StripAt(d, cx.cgRows[1].data(), at)),
                    hn::Mul(cg.b, StripAt(d, cx.cgRows[2].data(), at))};
    const VF yt = Lum(ct.r, ct.g, ct.b, kr, kg, kb);
    const auto lit = hn::Gt(yt, hn::Set(d, 1e-9f));
    const VF keep = hn::Div(yg, hn::IfThenElse(lit, yt, one));
    const VF gain = StripAt(d, cx.cgRows[3].data(), at);
    c.r = hn::Mul(hn::IfThenElse(lit, hn::Mul(ct.r, keep), cg.r), gain);
    c.g = hn::Mul(hn::IfThenElse(lit, hn::Mul(ct.g, keep), cg.g), gain);
    c.b = hn::Mul(hn::IfThenElse(lit, hn::Mul(ct.b, keep), cg.b), gain);
  } else if (cx.cg) {
    const DevelopChild& cgTex = cx.in.child(DevelopChildSlot::cgTex);
    linearPerLane([&](std::size_t, LinearState& st) { stageColourGrading(u, cgTex, st); });
  }
  if (cx.ceilings && CeilingsBelowKnee(d, cx, c)) {
    // Every lane lies below the knee of both ceilings' curves: they are the identity there,
    // leaving only their arithmetic around the curves.
    clampLow(c);
    if (u.uPreserveColors > 0.5f) {
      // inner · (cc / max(cc, 1e-6)) with inner = cc.
      const VF tiny = hn::Set(d, 1e-6f);
      c.r = hn::Mul(c.r, hn::Div(c.r, hn::Max(c.r, tiny)));
      c.g = hn::Mul(c.g, hn::Div(c.g, hn::Max(c.g, tiny)));
      c.b = hn::Mul(c.b, hn::Div(c.b, hn::Max(c.b, tiny)));
    }
  } else if (cx.ceilings && cx.ceilingsVector) {
    // Without a regional base each ceiling's inner ratio is exactly 1 (a value below 1e-6 aside),
    // as the scalar stages compute it; with one, the base is the regional mean scaled by the gain,
    // kept within a quarter and four times the value.
    const VF tiny = hn::Set(d, 1e-6f), quarter = hn::Set(d, 0.25f), four = hn::Set(d, 4.0f);
    const bool regional = u.uHasMask > 0.5f;
    VF mask = zero;
    if (regional) mask = hn::Max(MaskAt(d, cx, pos), hn::Set(d, 1e-5f));
    auto within = [&](VF v, VF x) { return hn::Min(hn::Max(v, hn::Mul(quarter, x)), hn::Mul(four, x)); };
    // A ceiling takes curve(curve(base) · ratio) with ratio = value / base. Where the base and
    // base · ratio both lie below the lowest knee any gain gives, every lane's curve passes them
    // as they are, so the result is base · ratio without the curve.
    const VF knee = hn::Set(d, cx.ceilingKnee);
    auto ceiling = [&](auto&& gain, VF value, VF base) {
      const VF ratio = hn::Div(value, hn::Max(base, tiny));
      const VF straight = hn::Mul(base, ratio);
      if (hn::AllTrue(d, hn::And(hn::Lt(base, knee), hn::Lt(straight, knee)))) return straight;
      const CeilingCurve curve(d, cx, gain());
      return curve(d, hn::Mul(curve(d, base), ratio));
    };
    clampLow(c);
    if (u.uPreserveHighlights > 0.5f) {
      const VF L = lum(c);
      const VF G = hn::Div(L, hn::Max(s.srcLum, tiny));
      const auto on = hn::And(hn::Gt(G, one), hn::Gt(L, tiny));
      if (!hn::AllFalse(d, on)) {
        const VF base = regional ? within(hn::Mul(mask, G), L) : L;
        scale(c, hn::IfThenElse(on, hn::Div(ceiling([&] { return G; }, L, base), L), one));
      }
    }
    if (u.uPreserveColors > 0.5f) {
      Rgb base = c;
      if (regional) {
        const VF L2 = lum(c);
        const auto lit = hn::Gt(L2, tiny);
        const VF Gl = hn::Max(hn::Div(L2, hn::Max(s.srcLum, tiny)), one);
        const VF k = hn::Div(within(hn::Mul(mask, Gl), L2), hn::Max(L2, tiny));
        auto limited = [&](VF cc) { return hn::IfThenElse(lit, within(hn::Mul(cc, k), cc), cc); };
        base = {limited(c.r), limited(c.g), limited(c.b)};
      }
      auto channel = [&](VF cc, VF cw, VF b) {
        return ceiling([&] { return hn::Max(hn::Div(cc, hn::Max(cw, tiny)), one); }, cc, b);
      };
      c = {channel(c.r, s.cw.r, base.r), channel(c.g, s.cw.g, base.g), channel(c.b, s.cw.b, base.b)};
    }
  } else if (cx.ceilings) {
    HWY_ALIGN float mask[kMaxLanes] = {};
    if (u.uHasMask > 0.5f) hn::Store(MaskAt(d, cx, pos), d, mask);
    linearPerLane([&](std::size_t i, LinearState& st) {
      if (u.uPreserveHighlights > 0.5f) stagePreserveHighlights(u, mask[i], cx.restBase, st);
      if (u.uPreserveColors > 0.5f) stagePreserveColors(u, mask[i], cx.restBase, st);
    });
  }
  if (cx.printSim) {
    LaneRgb a;
    a.store(d, c);
    HWY_ALIGN float layer[kMaxLanes];
    for (std::size_t i = 0; i < hn::Lanes(d); ++i) {
      LinearState st;
      st.c = a.at(i);
      layer[i] = stagePrintLayer(u, st);
    }
    printLayer = hn::Load(d, layer);
  } else {
    printLayer = hn::Set(d, -1.0f);
  }
}

// ---- detail signals ---------------------------------------------------------------------------

// The source rows one tap offset o reads for destination row y: the same for every pixel of the
// row, so fetched once per row and offset.
struct TapRows {
  Vec2f o;
  const float* top = nullptr;    // linear: the upper row; nearest: the row
  const float* bottom = nullptr; // linear: the lower row
  int topRow = 0;                // linear: the upper row's source row (the lower one's is next)
  float ty = 0.0f;               // linear: the vertical weight
  // Both rows without negative r, g, b (and node channels, with the node prelude on): the
  // luminance plane serves.
  bool lumOnly = false;
  bool opaque = false; // linear: alpha 1 across both rows' picture texels
  // Every tap lands on a texel (a whole-pixel offset, or nearest sampling): its bilinear weights
  // are 0 and 1, so the perceptual luma plane holds the tap itself, gamma already paid.
  bool onTexels = false;
};

HWY_INLINE TapRows TapRowsFor(const Context& cx, int y, Vec2f o) {
  DevelopSourcePlanes& planes = *cx.planes;
  TapRows t;
  t.o = o;
  t.onTexels = !cx.fullTaps && (!planes.linear() || (o.x == std::floor(o.x) && o.y == std::floor(o.y)));
  const float iy = (float(y) + 0.5f) + o.y;
  if (planes.linear()) {
    const float fy = iy - 0.5f;
    const float y0f = std::floor(fy);
    t.ty = fy - y0f;
    t.topRow = int(y0f);
    bool topPositive = false, bottomPositive = false, topOpaque = false, bottomOpaque = false;
    t.top = planes.row(int(y0f), &topPositive, false, &topOpaque);
    t.bottom = planes.row(int(y0f) + 1, &bottomPositive, false, &bottomOpaque);
    t.opaque = topOpaque && bottomOpaque;
    // In a node's space with a curve or another model, a tap between texels converts its
    // footprint's colour, as the scalar taps do: the curves do not commute with the interpolation
    // (on a noisy picture in a log space the luma plane's interpolation is off by several levels).
    // A matrix does, as long as neither clamp at 0 bites: the rows say so.
    t.lumOnly = topPositive && bottomPositive && (!cx.node || cx.nodeLinear);
    if (!t.lumOnly && !t.onTexels) {
      // The colours of both rows (each is still held: the two most recent are never evicted).
      t.top = planes.row(int(y0f), &topPositive, true);
      t.bottom = planes.row(int(y0f) + 1, &bottomPositive, true);
    }
  } else {
    bool positive = false;
    t.top = planes.row(int(std::floor(iy)), &positive, !t.onTexels);
  }
  return t;
}

// One tap of the source luma at offset rows.o from the lanes' pixels (px = x + 0.5 per lane),
// read from the planar rows with the child's own sampling arithmetic; a tap whose footprint leaves
// the picture (alpha below 0.999) takes ec, as the scalar tap does.
HWY_INLINE VF Tap(DF d, const Context& cx, const TapRows& rows, VF px, VF ec) {
  const DevelopSourcePlanes& planes = *cx.planes;
  const hn::RebindToSigned<DF> di;
  const int S = planes.stride();
  const VF ix = hn::Add(px, hn::Set(d, rows.o.x));
  VF ch[4];
  // Taps on texels read the perceptual luma plane (ch[0]); between texels the luminance is
  // interpolated first and its gamma taken after, as the full-resolution reference does (on a
  // hard edge the two orders differ by far more than a level of the output).
  const bool gammaPlane = rows.onTexels;
  const bool lumOnly = rows.lumOnly; // ch[0] holds the white-balanced luminance, ch[1] and ch[2] nothing
  bool inside = false;               // the footprint lies on opaque texels: ch[3] is not read
  if (planes.linear()) {
    const VF fx = hn::Sub(ix, hn::Set(d, 0.5f));
    const VF x0f = hn::Floor(fx);
    const VF tx = hn::Sub(fx, x0f);
    const VF ty = hn::Set(d, rows.ty);
    const float* top = rows.top;
    const float* bottom = rows.bottom;
    const auto idx = hn::Sub(hn::ConvertTo(di, x0f), hn::Set(di, planes.left()));
    const int first = hn::GetLane(idx);
    // Whole vectors of neighbouring pixels read neighbouring texels: plain loads, else a gather.
    const bool contiguous = hn::AllTrue(di, hn::Eq(idx, hn::Iota(di, first)));
    auto load = [&](const float* base) -> VF {
      return contiguous ? hn::LoadU(d, base + first) : hn::GatherIndex(d, base, idx);
    };
    auto bilinear = [&](int c) {
      const VF pa = load(top + c * S), pb = load(top + c * S + 1);
      const VF pc = load(bottom + c * S), pd = load(bottom + c * S + 1);
      const VF t = hn::MulAdd(hn::Sub(pb, pa), tx, pa);
      const VF b = hn::MulAdd(hn::Sub(pd, pc), tx, pc);
      return hn::MulAdd(hn::Sub(b, t), ty, t);
    };
    // A footprint of opaque texels has alpha exactly 1, so it never takes ec: the alpha plane,
    // half of what a tap reads, is not read at all.
    inside = contiguous && rows.opaque &&
             (planes.clampTiling() ||
              (first >= planes.pictureBegin() && first + int(hn::Lanes(d)) < planes.pictureEnd()));
    if (!inside) ch[3] = bilinear(3);
    if (gammaPlane) {
      ch[0] = bilinear(5);
    } else if (lumOnly) {
      ch[0] = bilinear(4);
    } else {
      for (int c = 0; c < 3; ++c) ch[c] = bilinear(c);
    }
  } else {
    const float* row = rows.top;
    const auto idx = hn::Sub(hn::ConvertTo(di, hn::Floor(ix)), hn::Set(di, planes.left()));
    if (gammaPlane) {
      ch[0] = hn::GatherIndex(d, row + 5 * S, idx);
      ch[3] = hn::GatherIndex(d, row + 3 * S, idx);
    } else {
      for (int c = 0; c < 4; ++c) ch[c] = hn::GatherIndex(d, row + c * S, idx);
    }
  }
  const DevelopUniforms& u = cx.u;
  const VF zero = hn::Zero(d);
  if (gammaPlane) return inside ? ch[0] : hn::IfThenElse(hn::Lt(ch[3], hn::Set(d, 0.999f)), ec, ch[0]);
  if (lumOnly && planes.linear()) {
    const VF gamma = PowPosShort(d, hn::Max(ch[0], zero), 1.0f / 2.2f);
    return inside ? gamma : hn::IfThenElse(hn::Lt(ch[3], hn::Set(d, 0.999f)), ec, gamma);
  }
  VF r = hn::Max(ch[0], zero), g = hn::Max(ch[1], zero), b = hn::Max(ch[2], zero);
  if (cx.node) {
    NodeIn(d, u, r, g, b);
    r = hn::Max(r, zero), g = hn::Max(g, zero), b = hn::Max(b, zero);
  }
  r = hn::Mul(r, hn::Set(d, u.uWB.r)), g = hn::Mul(g, hn::Set(d, u.uWB.g)),
  b = hn::Mul(b, hn::Set(d, u.uWB.b));
  const VF l = hn::Max(Lum(r, g, b, hn::Set(d, u.kLum.r), hn::Set(d, u.kLum.g), hn::Set(d, u.kLum.b)), zero);
  const VF gamma = PowPosShort(d, l, 1.0f / 2.2f);
  return inside ? gamma : hn::IfThenElse(hn::Lt(ch[3], hn::Set(d, 0.999f)), ec, gamma);
}

// The detail signal of a whole destination row, tap by tap across the row (each tap streams
// through two source rows, where pixel by pixel would hop between dozens): sx = correction,
// sy = centre luma, per pixel; the arrays hold the row rounded up to whole vectors, lanes past
// its end repeating its last pixel.
class DetailRow {
public:
  DetailRow(DF d, int width) {
    const int n = int(hn::Lanes(d));
    chunks_ = (width + n - 1) / n;
    width_ = width;
    const std::size_t size = std::size_t(chunks_) * std::size_t(n);
    for (std::vector<float>* v : {&sx, &sy, &ec_, &a_, &b_, &px_}) v->resize(size);
    for (std::vector<float>& v : cross_) v.resize(size);
    for (std::size_t i = 0; i < size; ++i) px_[i] = float(std::min(int(i), width - 1)) + 0.5f;
  }

  void measure(DF d, const Context& cx, int y) {
    const DevelopUniforms& u = cx.u;
    const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    // The centre: a centre outside the picture measures 0, as the scalar tap with ec 0.
    const TapRows centre = TapRowsFor(cx, y, Vec2f{0, 0});
    forChunks(d, [&](std::size_t o, VF px) { hn::StoreU(Tap(d, cx, centre, px, zero), d, &ec_[o]); });
    const float perCanvas = std::max(u.uSrcPerCanvas, 1e-4f);
    if (cx.sharp) {
      const float rc = u.uSharpRadius / perCanvas;
      const bool masking = u.uSharpMasking > 0.001f;
      rings(d, cx, y, rc, masking);
      forChunks(d, [&](std::size_t o, VF) {
        const VF ec = hn::LoadU(d, &ec_[o]);
        const VF mA = hn::Mul(hn::LoadU(d, &a_[o]), hn::Set(d, 0.125f));
        const VF mB = hn::Mul(hn::LoadU(d, &b_[o]), hn::Set(d, 0.125f));
        const VF dWide = hn::Sub(ec, RingBlend(d, ec, mA, mB));
        const VF dFine = hn::Sub(ec, mA);
        const VF dSoft = hn::Div(dWide, hn::Add(one, hn::Div(hn::Abs(dWide), hn::Set(d, 0.04f))));
        const VF dd = Mix(dSoft, hn::MulAdd(hn::Set(d, 0.6f), dFine, dWide), hn::Set(d, u.uSharpDetail), one);
        hn::StoreU(dd, d, &sx[o]);
      });
      if (masking) {
        // Edge masking from the gradient across the centre: its four taps are the inner ring's
        // at 0°, 90°, 180° and 270°, kept as the ring summed them.
        const float th = u.uSharpMasking * 0.12f;
        forChunks(d, [&](std::size_t o, VF) {
          const VF gx = hn::Sub(hn::LoadU(d, &cross_[0][o]), hn::LoadU(d, &cross_[2][o]));
          const VF gy = hn::Sub(hn::LoadU(d, &cross_[1][o]), hn::LoadU(d, &cross_[3][o]));
          const VF m =
              Smooth(d, 0.5f * th, 1.5f * th + 0.004f, hn::Sqrt(hn::MulAdd(gx, gx, hn::Mul(gy, gy))));
          hn::StoreU(hn::Mul(hn::Mul(hn::Set(d, u.uSharpAmount), m), hn::LoadU(d, &sx[o])), d, &sx[o]);
        });
      } else {
        forChunks(d, [&](std::size_t o, VF) {
          hn::StoreU(hn::Mul(hn::Mul(hn::Set(d, u.uSharpAmount), one), hn::LoadU(d, &sx[o])), d, &sx[o]);
        });
      }
    } else {
      forChunks(d, [&](std::size_t o, VF) { hn::StoreU(zero, d, &sx[o]); });
    }
    if (cx.presence) {
      // The scalar kernel takes the sharpening's centre when it ran, else a fresh centre tap:
      // both are ec.
      if (cx.texture) {
        const float rc = std::max(u.uTextureRadius / perCanvas, 0.5f);
        if (!levelRings(d, cx, y, rc)) rings(d, cx, y, rc);
        forChunks(d, [&](std::size_t o, VF) {
          const VF ec = hn::LoadU(d, &ec_[o]);
          const VF mean = RingBlend(d, ec, hn::Mul(hn::LoadU(d, &a_[o]), hn::Set(d, 0.125f)),
                                    hn::Mul(hn::LoadU(d, &b_[o]), hn::Set(d, 0.125f)));
          const VF dt = hn::Sub(ec, mean);
          const VF soft = hn::Div(dt, hn::Add(one, hn::Div(hn::Abs(dt), hn::Set(d, 0.06f))));
          // Texture and clarity sum into a correction that starts at 0, then join sharpening.
          hn::StoreU(hn::Mul(hn::Set(d, u.uTexture * 0.9f), soft), d, &sy[o]);
        });
      } else {
        forChunks(d, [&](std::size_t o, VF) { hn::StoreU(zero, d, &sy[o]); });
      }
      if (cx.clarity) {
        const float rc = std::max(0.012f * std::max(u.uSrcSize.x, u.uSrcSize.y) / perCanvas, 1.0f);
        if (!levelRings(d, cx, y, rc)) rings(d, cx, y, rc);
        forChunks(d, [&](std::size_t o, VF) {
          const VF ec = hn::LoadU(d, &ec_[o]);
          const VF mean = RingBlend(d, ec, hn::Mul(hn::LoadU(d, &a_[o]), hn::Set(d, 0.125f)),
                                    hn::Mul(hn::LoadU(d, &b_[o]), hn::Set(d, 0.125f)));
          const VF dc = hn::Sub(ec, mean);
          const VF mid = hn::Max(hn::Sub(one, hn::Abs(hn::MulSub(hn::Set(d, 2.0f), ec, one))), zero);
          const VF w = hn::Mul(mid, hn::Sqrt(mid)); // ^1.5
          const VF corr = hn::LoadU(d, &sy[o]);
          hn::StoreU(hn::MulAdd(hn::Mul(hn::Set(d, u.uClarity * 0.6f), w), dc, corr), d, &sy[o]);
        });
      }
      forChunks(d, [&](std::size_t o, VF) {
        hn::StoreU(hn::Add(hn::LoadU(d, &sx[o]), hn::LoadU(d, &sy[o])), d, &sx[o]);
      });
    }
    // The centre luma goes with the correction.
    forChunks(d, [&](std::size_t o, VF) { hn::StoreU(hn::LoadU(d, &ec_[o]), d, &sy[o]); });
  }

  std::vector<float> sx, sy;

private:
  template <class F> void forChunks(DF d, F&& f) {
    const std::size_t n = hn::Lanes(d);
    for (int c = 0; c < chunks_; ++c) {
      const std::size_t o = std::size_t(c) * n;
      f(o, hn::LoadU(d, &px_[o]));
    }
  }

  // 0.25·ec + 0.45·mA + 0.30·mB
  static VF RingBlend(DF d, VF ec, VF mA, VF mB) {
    return hn::MulAdd(hn::Set(d, 0.30f), mB,
                      hn::MulAdd(hn::Set(d, 0.45f), mA, hn::Mul(hn::Set(d, 0.25f), ec)));
  }

  // The inner ring (8 taps at rc from 0° by 45°) then the outer (8 at 2rc turned by 22.5°), in the
  // scalar kernel's order.
  static void RingOffsets(float rc, Vec2f out[16]) {
    const float dg = 0.70710678f * rc;
    const float c1 = 1.84775907f * rc, s1 = 0.76536686f * rc;
    const Vec2f all[16] = {{rc, 0},    {dg, dg},   {0, rc},   {-dg, dg}, {-rc, 0},  {-dg, -dg},
                           {0, -rc},   {dg, -dg},  {c1, s1},  {s1, c1},  {-s1, c1}, {-c1, s1},
                           {-c1, -s1}, {-s1, -c1}, {s1, -c1}, {c1, -s1}};
    std::copy(std::begin(all), std::end(all), out);
  }

  // a_ = sum of the inner ring (8 taps at rc), b_ = sum of the outer ring (8 at 2rc turned by 22.5°),
  // each summed in the scalar kernel's order; with `cross`, the inner ring's taps at 0°, 90°,
  // 180° and 270° (offsets (rc, 0), (0, rc), (−rc, 0), (0, −rc)) also go to cross_[0..3].
  void rings(DF d, const Context& cx, int y, float rc, bool cross = false) {
    Vec2f offsets[16];
    RingOffsets(rc, offsets);
    forChunks(d, [&](std::size_t o, VF) {
      hn::StoreU(hn::Zero(d), d, &a_[o]);
      hn::StoreU(hn::Zero(d), d, &b_[o]);
    });
    for (int k = 0; k < 16; ++k) {
      float* keep = cross && k < 8 && k % 2 == 0 ? cross_[k / 2].data() : nullptr;
      planeTaps(d, cx, y, offsets[k], k < 8 ? a_ : b_, keep);
    }
  }

  // Adds the taps at offset off of every pixel of row y to sum. From the luma plane under linear
  // sampling the bilinear weights are the same for every pixel of the row, so whole vectors take
  // plain loads at a fixed shift (the last, partial one too: the planes' padding holds a vector;
  // its lanes past the row are never used); the other forms go through Tap.
  // With `keep`, each tap is also stored there.
  void planeTaps(DF d, const Context& cx, int y, Vec2f off, std::vector<float>& sum, float* keep) {
    const TapRows rows = TapRowsFor(cx, y, off);
    const DevelopSourcePlanes& planes = *cx.planes;
    auto viaTap = [&](std::size_t o, VF px) {
      const VF tap = Tap(d, cx, rows, px, hn::LoadU(d, &ec_[o]));
      if (keep) hn::StoreU(tap, d, keep + o);
      hn::StoreU(hn::Add(hn::LoadU(d, &sum[o]), tap), d, &sum[o]);
    };
    if (cx.fullTaps || !planes.linear()) {
      forChunks(d, viaTap);
      return;
    }
    const std::size_t N = hn::Lanes(d);
    const int S = planes.stride();
    const float whole = std::floor(off.x);
    const VF tx = hn::Set(d, off.x - whole), ty = hn::Set(d, rows.ty), limit = hn::Set(d, 0.999f);
    const int shift = int(whole) - planes.left();
    const float* top = rows.top;
    const float* bottom = rows.bottom;
    // The forms of a tap below are inlined into the loop over the vectors by force: GCC keeps the
    // larger as calls, one a vector, each saving and reloading the loop's vectors around it.
    auto bilinear = [&](int plane, int first) __attribute__((always_inline)) {
      const float* t = top + plane * S + first;
      const float* b = bottom + plane * S + first;
      const VF pa = hn::LoadU(d, t), pb = hn::LoadU(d, t + 1), pc = hn::LoadU(d, b), pd = hn::LoadU(d, b + 1);
      const VF upper = hn::MulAdd(hn::Sub(pb, pa), tx, pa);
      const VF lower = hn::MulAdd(hn::Sub(pd, pc), tx, pc);
      return hn::MulAdd(hn::Sub(lower, upper), ty, upper);
    };
    const bool onTexels = rows.onTexels;
    // Rows with a negative value somewhere (noise in the shadows, saturated colours past the
    // working gamut) take the luminance plane wherever a vector's footprint has none, and their
    // colours where it has. Under a node's matrix the clamps at 0 commute with the interpolation
    // wherever each colour and node channel keeps one sign across the footprint (the texels' sign
    // classes are equal): a channel below 0 throughout is clamped to 0 before and after alike. A
    // footprint across a sign converts its colour; a node's curve or other model is the rows' own
    // to answer for.
    const bool spans = !onTexels && !rows.lumOnly && (!cx.node || cx.nodeLinear);
    if (!onTexels && !rows.lumOnly && !spans) {
      forChunks(d, viaTap);
      return;
    }
    // Whether every texel of a vector's footprint, plane indices [first, first + N] of both rows,
    // has the same sign class, not the slow one: the footprint's bytes of the rows' map are 0.
    const unsigned char* kept = spans ? sameSigns(cx, rows) : nullptr;
    const int lanes = int(hn::Lanes(d));
    auto commutes = [&](int first) {
      for (int k = 0; k == 0 || k < lanes; k += 8)
        if (SignWord(kept + first + k) != 0) return false;
      return true;
    };
    const VF zero = hn::Zero(d);
    // Both weights 0 (a whole-pixel offset on whole-pixel rows): the tap is the upper-left texel
    // itself, one load instead of four.
    const bool exact = onTexels && off.x == whole && rows.ty == 0.0f;
    auto sample = [&](int plane, int first) {
      return exact ? hn::LoadU(d, top + plane * S + first) : bilinear(plane, first);
    };
    // Between texels the tap's luminance is that of the footprint's nearest texel times a ratio
    // 1 + u, whose power is a short series where every lane's |u| ≤ ¼ (smooth areas of a
    // picture, noise included): tap = luma · (1 + u)^(1/2.2), the luma of that texel's own
    // plane. Its Taylor series to degree 5 leaves below 1e-5 relative, under PowPosDetail's own
    // error; wider ratios (edges, black) take PowPosDetail.
    const float* nearRow = rows.ty >= 0.5f ? bottom : top;
    const int nearColumn = off.x - whole >= 0.5f ? 1 : 0;
    constexpr float e = 1.0f / 2.2f;
    constexpr float c1 = e, c2 = c1 * (e - 1.0f) / 2.0f, c3 = c2 * (e - 2.0f) / 3.0f;
    constexpr float c4 = c3 * (e - 3.0f) / 4.0f, c5 = c4 * (e - 4.0f) / 5.0f;
    const VF one = hn::Set(d, 1.0f), two = hn::Set(d, 2.0f), quarter = hn::Set(d, 0.25f);
    // l^(1/2.2) from the nearest texel's luminance ln and its luma (ln^(1/2.2), its own plane).
    auto ratioPower = [&](VF l, VF ln, VF lumaNear) __attribute__((always_inline)) {
      // 1/ln to about 1e-7 (the estimate and one Newton step), without a division.
      const VF r0 = hn::ApproximateReciprocal(ln);
      const VF r = hn::Mul(r0, hn::NegMulAdd(ln, r0, two));
      const VF u = hn::MulSub(l, r, one);
      if (!hn::AllTrue(d, hn::Le(hn::Abs(u), quarter))) return PowPosDetail(d, l, e);
      // Estrin's scheme: 1 + c1·u, c2 + c3·u and c4 + c5·u side by side.
      const VF u2 = hn::Mul(u, u);
      const VF q = hn::MulAdd(hn::MulAdd(hn::MulAdd(hn::Set(d, c5), u, hn::Set(d, c4)), u2,
                                         hn::MulAdd(hn::Set(d, c3), u, hn::Set(d, c2))),
                              u2, hn::MulAdd(hn::Set(d, c1), u, one));
      return hn::Mul(lumaNear, q);
    };
    auto between = [&](int first) __attribute__((always_inline)) {
      const float* near = nearRow + first + nearColumn;
      return ratioPower(hn::Max(bilinear(4, first), zero), hn::LoadU(d, near + 4 * S),
                        hn::LoadU(d, near + 5 * S));
    };
    // A footprint with a negative channel somewhere (noise in the shadows): the luminance of the
    // interpolated colour with each channel clamped at 0, as Tap takes it, and the nearest
    // texel's clamped luminance beside it (the luminance plane holds it unclamped; the luma plane
    // is of the clamped one).
    const Vec3f wl = cx.u.uWB * cx.u.kLum;
    const VF w0 = hn::Set(d, wl.r), w1 = hn::Set(d, wl.g), w2 = hn::Set(d, wl.b);
    const VF n0 = hn::Set(d, cx.nodeLumWeights.r), n1 = hn::Set(d, cx.nodeLumWeights.g),
             n2 = hn::Set(d, cx.nodeLumWeights.b);
    auto betweenNegative = [&](int first) __attribute__((always_inline)) {
      const float* near = nearRow + first + nearColumn;
      const VF l = LinearLuma(d, bilinear(0, first), bilinear(1, first), bilinear(2, first), w0, w1, w2);
      const VF ln =
          LinearLuma(d, hn::LoadU(d, near), hn::LoadU(d, near + S), hn::LoadU(d, near + 2 * S), w0, w1, w2);
      return ratioPower(l, ln, hn::LoadU(d, near + 5 * S));
    };
    // The same under a node's matrix: the interpolated colour clamped at 0, into the node's
    // channels, clamped again, as Tap takes it; the nearest texel's luminance and luma are those
    // of its node channels, which the planes hold.
    auto betweenNegativeNode = [&](int first) __attribute__((always_inline)) {
      const float* near = nearRow + first + nearColumn;
      VF r = hn::Max(bilinear(0, first), zero), g = hn::Max(bilinear(1, first), zero),
         b = hn::Max(bilinear(2, first), zero);
      VF l;
      if (cx.nodeLumThroughMatrix) {
        l = Lum(r, g, b, n0, n1, n2);
      } else {
        NodeIn(d, cx.u, r, g, b);
        l = LinearLuma(d, r, g, b, w0, w1, w2);
      }
      return ratioPower(l, hn::LoadU(d, near + 4 * S), hn::LoadU(d, near + 5 * S));
    };
    for (int c = 0; c < chunks_; ++c) {
      const std::size_t o = std::size_t(c) * N;
      const int first = int(o) + shift;
      if (first < 0 || first + int(N) + 1 > S) {
        viaTap(o, hn::LoadU(d, &px_[o]));
        continue;
      }
      const bool negative = spans && !commutes(first);
      VF tap = onTexels   ? sample(5, first)
               : negative ? (cx.node ? betweenNegativeNode(first) : betweenNegative(first))
                          : between(first);
      const bool inside =
          rows.opaque &&
          (planes.clampTiling() || (first >= planes.pictureBegin() && first + int(N) < planes.pictureEnd()));
      if (!inside) tap = hn::IfThenElse(hn::Lt(sample(3, first), limit), hn::LoadU(d, &ec_[o]), tap);
      if (keep) hn::StoreU(tap, d, keep + o);
      hn::StoreU(hn::Add(hn::LoadU(d, &sum[o]), tap), d, &sum[o]);
    }
  }

  static uint64_t SignWord(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  // For the rows a tap between texels reads (rows.topRow and the next): per plane index j, 0 where
  // texels j and j + 1 of both rows all have one sign class and it is not the slow one, else not
  // 0; so a footprint commutes where its first eight bytes are 0. Kept for the taps of the
  // neighbouring destination rows, which read the same rows.
  const unsigned char* sameSigns(const Context& cx, const TapRows& rows) {
    const DevelopSourcePlanes& planes = *cx.planes;
    const std::size_t S = std::size_t(planes.stride());
    SignMap* pick = &signMaps_[0];
    for (SignMap& m : signMaps_) {
      if (m.used != 0 && m.row == rows.topRow && m.bytes.size() == S + 16) {
        m.used = ++clock_;
        return m.bytes.data();
      }
      if (m.used < pick->used) pick = &m;
    }
    const unsigned char* top = planes.signClasses(rows.top);
    const unsigned char* bottom = planes.signClasses(rows.bottom);
    pick->row = rows.topRow;
    pick->used = ++clock_;
    pick->bytes.assign(S + 16, 0xFF);
    // Eight texels a word; the classes hold readable bytes past the row's last index.
    for (std::size_t j = 0; j < S; j += 8) {
      const uint64_t t = SignWord(top + j), b = SignWord(bottom + j);
      const uint64_t differ = (t & 0x8080808080808080ull) | (t ^ b) | (t ^ SignWord(top + j + 1)) |
                              (b ^ SignWord(bottom + j + 1));
      std::memcpy(pick->bytes.data() + j, &differ, sizeof differ);
    }
    return pick->bytes.data();
  }

  // The rings' sums from the reduced luma level of their radius, as rings() but every tap a
  // bilinear sample of the level at the tap's point; false when no level serves (the taps then
  // read the full-resolution plane).
  bool levelRings(DF d, const Context& cx, int y, float rc) {
    if (cx.fullTaps || !cx.levels) return false;
    const int scale = lumaLevelScale(rc);
    if (scale < 2) return false;
    const DevelopLumaLevels::Level* level = cx.levels->find(scale, y, y + 1, 2.0f * rc + 1.0f);
    if (!level) return false;
    const hn::RebindToSigned<DF> di;
    Vec2f offsets[16];
    RingOffsets(rc, offsets);
    const float inv = 1.0f / float(scale);
    const int lw = level->width;
    // A vertical blend of two level rows, padded with its edge texel on both sides (and room for
    // a whole vector's load past the end).
    const std::size_t N = hn::Lanes(d);
    line_.resize(std::size_t(lw) + 2 + N);
    const Raster& img = *cx.in.child(DevelopChildSlot::src).image;
    const float W = float(img.width()), H = float(img.height());
    const bool clamp = cx.in.child(DevelopChildSlot::src).tiling == ChildTiling::clamp;
    const bool nearest = cx.in.child(DevelopChildSlot::src).sampling == ChildSampling::nearest;
    forChunks(d, [&](std::size_t o, VF) {
      hn::StoreU(hn::Zero(d), d, &a_[o]);
      hn::StoreU(hn::Zero(d), d, &b_[o]);
    });
    // One pass per tap, or per pair of taps of a ring at the same horizontal offset: the
    // horizontal sample is linear in the line, so the pair's two vertical blends are summed
    // first and sampled once (a ring's taps pair up mirrored about the row).
    auto pass = [&](const int* ks, int count) {
      const Vec2f off = offsets[ks[0]];
      // Where the source tap's own footprint would leave the picture it takes ec, as the
      // full-resolution tap does on an opaque picture.
      bool rowInside = true;
      float xLo = -1e30f, xHi = 1e30f;
      for (int m = 0; m < count; ++m) {
        const Vec2f om = offsets[ks[m]];
        const float qy = float(y) + 0.5f + om.y;
        const float v = qy * inv - 0.5f;
        const float j0f = std::floor(v);
        const float tv = v - j0f;
        const float* r0 = level->row(std::clamp(int(j0f), 0, level->height - 1));
        const float* r1 = level->row(std::clamp(int(j0f) + 1, 0, level->height - 1));
        if (m == 0) {
          for (int i = 0; i < lw; ++i) line_[std::size_t(i) + 1] = r0[i] + (r1[i] - r0[i]) * tv;
        } else {
          for (int i = 0; i < lw; ++i) line_[std::size_t(i) + 1] += r0[i] + (r1[i] - r0[i]) * tv;
        }
        if (!clamp) {
          if (nearest) {
            rowInside = rowInside && qy >= 0.0f && qy < H;
            xLo = 0.0f, xHi = std::nextafter(W, 0.0f);
          } else {
            rowInside = rowInside && qy - 0.5f >= 0.0f && qy - 0.5f <= H - 1.0f;
            xLo = 0.5f, xHi = W - 0.5f;
          }
        }
      }
      line_[0] = line_[1], line_[std::size_t(lw) + 1] = line_[std::size_t(lw)];
      std::vector<float>& sum = ks[0] < 8 ? a_ : b_;
      const VF vinv = hn::Set(d, inv), half = hn::Set(d, 0.5f), ox = hn::Set(d, off.x);
      const VF lo = hn::Set(d, xLo), hi = hn::Set(d, xHi), taps = hn::Set(d, float(count));
      const auto last = hn::Set(di, lw);
      forChunks(d, [&](std::size_t o, VF px) {
        const VF qx = hn::Add(px, ox);
        const VF uu = hn::Sub(hn::Mul(qx, vinv), half);
        const VF uf = hn::Floor(uu);
        const VF tu = hn::Sub(uu, uf);
        const auto idx = hn::Min(hn::Max(hn::Add(hn::ConvertTo(di, uf), hn::Set(di, 1)), hn::Zero(di)), last);
        // Neighbouring pixels read neighbouring level texels (a vector spans at most N/2 + 1 of
        // them): one load and two lane permutations, else a gather.
        VF pa, pb;
        const int first = hn::GetLane(idx);
        if (N >= 4 && hn::ExtractLane(idx, N - 1) - first + 1 < int(N)) {
          const VF base = hn::LoadU(d, line_.data() + first);
          const auto rel = hn::Sub(idx, hn::Set(di, first));
          pa = hn::TableLookupLanes(base, hn::IndicesFromVec(d, rel));
          pb = hn::TableLookupLanes(base, hn::IndicesFromVec(d, hn::Add(rel, hn::Set(di, 1))));
        } else {
          pa = hn::GatherIndex(d, line_.data(), idx);
          pb = hn::GatherIndex(d, line_.data() + 1, idx);
        }
        VF tap = hn::MulAdd(hn::Sub(pb, pa), tu, pa);
        if (!rowInside) {
          tap = hn::Mul(taps, hn::LoadU(d, &ec_[o]));
        } else if (!clamp) {
          const auto inside = hn::And(hn::Ge(qx, lo), hn::Le(qx, hi));
          tap = hn::IfThenElse(inside, tap, hn::Mul(taps, hn::LoadU(d, &ec_[o])));
        }
        hn::StoreU(hn::Add(hn::LoadU(d, &sum[o]), tap), d, &sum[o]);
      });
    };
    // Pairs share the horizontal offset (RingOffsets' order): a pair whose rows do not both lie
    // inside the picture goes tap by tap, so each tap keeps its own edge rule.
    static constexpr int kPairs[][2] = {{1, 7}, {2, 6}, {3, 5}, {8, 15}, {9, 14}, {10, 13}, {11, 12}};
    static constexpr int kSingles[] = {0, 4};
    for (int k : kSingles) pass(&k, 1);
    for (const auto& pair : kPairs) {
      bool bothInside = true;
      if (!clamp) {
        for (int k : pair) {
          const float qy = float(y) + 0.5f + offsets[k].y;
          bothInside =
              bothInside && (nearest ? qy >= 0.0f && qy < H : qy - 0.5f >= 0.0f && qy - 0.5f <= H - 1.0f);
        }
      }
      if (bothInside) {
        pass(pair, 2);
      } else {
        pass(&pair[0], 1);
        pass(&pair[1], 1);
      }
    }
    return true;
  }

  int chunks_ = 0, width_ = 0;
  std::vector<float> ec_, a_, b_, px_, line_;
  std::vector<float> cross_[4]; // the masking taps (see rings)
  struct SignMap {
    int row = 0;
    uint64_t used = 0; // 0: empty
    std::vector<unsigned char> bytes;
  };
  SignMap signMaps_[8];
  uint64_t clock_ = 0;
};

// ---- looks and output -------------------------------------------------------------------------

// Half bits in the low 16 bits of each 32-bit lane (the rest 0) as floats, exactly.
HWY_INLINE VF HalfLanes(DF d, hn::Vec<hn::RebindToSigned<DF>> bits) {
  const hn::Rebind<uint16_t, DF> du;
  return widenHalves(d, hn::DemoteTo(du, bits));
}

// The creative LUT as applyLUT computes it, its nodes read by gathers from the atlas (see
// Context::lutPairs): the domain's encoding in, the tetrahedron of the lattice cell that holds
// the colour, the domain's decoding out. The powers and logarithms are within a few ulp of the
// scalar ones, which the lattice's slope (N − 1 nodes over the unit) keeps far below a half step.
HWY_INLINE Rgb LutAt(DF d, const Context& cx, Rgb e) {
  const hn::RebindToSigned<DF> di;
  using VI = hn::Vec<decltype(di)>;
  const VF zero = hn::Zero(d);
  const float domain = cx.u.uLUTDomain;
  auto encode = [&](VF v) {
    if (domain > 2.5f) {
      const VF lin = PowPosFine(d, hn::Max(v, zero), 2.2f, 0x1p-50f, 0x1p50f);
      const VF cct = hn::Div(hn::Add(hn::Log2(d, hn::Max(lin, hn::Set(d, 1e-10f))), hn::Set(d, 9.72f)),
                             hn::Set(d, 17.52f));
      const VF line = hn::MulAdd(hn::Set(d, 10.5402377416545f), lin, hn::Set(d, 0.0729055341958355f));
      return Clamp01(d, hn::IfThenElse(hn::Lt(lin, hn::Set(d, 0.0078125f)), line, cct));
    }
    VF x = Clamp01(d, v);
    if (domain > 1.5f) {
      const VF lin = PowPosFine(d, x, 2.2f, 0x1p-50f, 0x1p50f);
      const VF logLin = hn::Log10(d, hn::Max(lin, hn::Set(d, 1e-5f)));
      x = Clamp01(d,
                  hn::Div(hn::MulAdd(hn::Set(d, 300.0f), logLin, hn::Set(d, 685.0f)), hn::Set(d, 1023.0f)));
    } else if (domain > 0.5f) {
      x = PowPosFine(d, x, 2.2f, 0x1p-50f, 0x1p50f);
    }
    return x;
  };
  const int N = cx.lutN;
  const VF span = hn::Set(d, float(N) - 1.0f);
  const VI last = hn::Set(di, N - 1), one = hn::Set(di, 1);
  VI i0[3], i1[3];
  VF f[3];
  const VF x[3] = {encode(e.r), encode(e.g), encode(e.b)};
  for (int c = 0; c < 3; ++c) {
    const VF pos = hn::Mul(x[c], span);
    const VF fl = hn::Floor(pos);
    i0[c] = hn::ConvertTo(di, fl);
    i1[c] = hn::Min(hn::Add(i0[c], one), last);
    f[c] = hn::Sub(pos, fl);
  }
  // The tetrahedron, chosen as applyLUT chooses it: A r > g > b, B r > b ≥ g, C b ≥ r > g,
  // D b > g ≥ r, E g ≥ b > r, F g ≥ r ≥ b (by its comparisons; on ties the corners meet).
  const auto rg = hn::Gt(f[0], f[1]), gb = hn::Gt(f[1], f[2]), rb = hn::Gt(f[0], f[2]);
  const auto bg = hn::Gt(f[2], f[1]), br = hn::Gt(f[2], f[0]);
  const auto notRg = hn::Not(rg);
  const auto caseA = hn::And(rg, gb), caseB = hn::And(hn::AndNot(gb, rg), rb);
  const auto caseC = hn::AndNot(rb, hn::AndNot(gb, rg)), caseD = hn::And(notRg, bg);
  const auto caseE = hn::And(hn::AndNot(bg, notRg), br), caseF = hn::AndNot(br, hn::AndNot(bg, notRg));
  // Which axes are at the cell's high side for the tetrahedron's second and third corners.
  const auto high1r = hn::Or(caseA, caseB), high1g = hn::Or(caseE, caseF), high1b = hn::Or(caseC, caseD);
  const auto high2r = hn::Or(high1r, hn::Or(caseC, caseF));
  const auto high2g = hn::Or(hn::Or(caseA, caseD), high1g);
  const auto high2b = hn::Or(hn::Or(caseB, caseC), hn::Or(caseD, caseE));
  // Each corner's weight is the largest, middle and smallest fraction in turn.
  const VF fFirst = hn::Max(hn::Max(f[0], f[1]), f[2]), fThird = hn::Min(hn::Min(f[0], f[1]), f[2]);
  const VF fSecond = hn::Max(hn::Min(f[0], f[1]), hn::Min(hn::Max(f[0], f[1]), f[2]));
  const VI nn = hn::Set(di, N * N), n1 = hn::Set(di, N);
  auto node = [&](VI r, VI g, VI b) {
    const VI texel = hn::Add(hn::Add(hn::Mul(g, nn), hn::Mul(b, n1)), r);
    if (cx.lutFloats) {
      const VI at = hn::ShiftLeft<2>(texel);
      return Rgb{hn::GatherIndex(d, cx.lutFloats, at), hn::GatherIndex(d, cx.lutFloats + 1, at),
                 hn::GatherIndex(d, cx.lutFloats + 2, at)};
    }
    const VI at = hn::ShiftLeft<1>(texel);
    const VI low = hn::Set(di, 0xFFFF);
    const VI redGreen = hn::GatherIndex(di, cx.lutPairs.data(), at);
    const VI blueAlpha = hn::GatherIndex(di, cx.lutPairs.data() + 1, at);
    return Rgb{HalfLanes(d, hn::And(redGreen, low)), HalfLanes(d, hn::And(hn::ShiftRight<16>(redGreen), low)),
               HalfLanes(d, hn::And(blueAlpha, low))};
  };
  auto pick = [&](auto high, int c) { return hn::IfThenElse(hn::RebindMask(di, high), i1[c], i0[c]); };
  const Rgb c000 = node(i0[0], i0[1], i0[2]), c111 = node(i1[0], i1[1], i1[2]);
  const Rgb p1 = node(pick(high1r, 0), pick(high1g, 1), pick(high1b, 2));
  const Rgb p2 = node(pick(high2r, 0), pick(high2g, 1), pick(high2b, 2));
  auto blend = [&](VF a, VF b, VF c, VF dd) {
    return hn::MulAdd(hn::Sub(dd, c), fThird,
                      hn::MulAdd(hn::Sub(c, b), fSecond, hn::MulAdd(hn::Sub(b, a), fFirst, a)));
  };
  Rgb y = {blend(c000.r, p1.r, p2.r, c111.r), blend(c000.g, p1.g, p2.g, c111.g),
           blend(c000.b, p1.b, p2.b, c111.b)};
  if (domain > 2.5f) return {Clamp01(d, y.r), Clamp01(d, y.g), Clamp01(d, y.b)};
  if (domain > 1.5f) {
    auto decode = [&](VF v) {
      const VF stops = hn::Mul(
          hn::Div(hn::MulSub(Clamp01(d, v), hn::Set(d, 1023.0f), hn::Set(d, 685.0f)), hn::Set(d, 300.0f)),
          hn::Set(d, 3.32192809488736235f));
      return PowPosFine(d, Clamp01(d, Exp2Fine(d, stops)), 1.0f / 2.2f);
    };
    return {decode(y.r), decode(y.g), decode(y.b)};
  }
  if (domain > 0.5f) {
    return {PowPosFine(d, Clamp01(d, y.r), 1.0f / 2.2f), PowPosFine(d, Clamp01(d, y.g), 1.0f / 2.2f),
            PowPosFine(d, Clamp01(d, y.b), 1.0f / 2.2f)};
  }
  return y;
}

HWY_INLINE Rgb Looks(DF d, const Context& cx, const Vec2f* pos, Rgb e, VF printLayer, VF sx, VF sy) {
  const DevelopUniforms& u = cx.u;
  const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  const Rgb pass = {hn::IfThenElseZero(hn::Ge(e.r, one), one), hn::IfThenElseZero(hn::Ge(e.g, one), one),
                    hn::IfThenElseZero(hn::Ge(e.b, one), one)};
  LaneRgb passLanes, curveLanes;
  bool lanesReady = false;
  auto markers = [&](std::size_t i) {
    if (!lanesReady) {
      const VF edge = hn::Set(d, 1.0001f);
      passLanes.store(d, pass);
      curveLanes.store(d, {hn::IfThenElseZero(hn::Ge(e.r, edge), one),
                           hn::IfThenElseZero(hn::Ge(e.g, edge), one),
                           hn::IfThenElseZero(hn::Ge(e.b, edge), one)});
      lanesReady = true;
    }
    return PassMarkers{passLanes.at(i), curveLanes.at(i)};
  };
  // The markers must be taken on the looks' input, before any look changes e.
  const Rgb input = e;
  const bool anyPerLane = (u.uHSLOn > 0.5f && !cx.hslVector) ||
                          (u.uCurveOn > 0.5f && cx.curveTable.empty()) ||
                          (u.uCurveChanOn > 0.5f && !cx.chanVector) || cx.printSim;
  if (anyPerLane) markers(0);
  auto looksPerLane = [&](auto&& look) {
    PerLane(d, e, [&](std::size_t i, Vec3f c) { return look(c, markers(i)); });
  };

  // The part of a colour a look works on (0..1) and the excess it carries past it.
  auto carry = [&](const Rgb& c, Rgb& x, Rgb& over) {
    x = {Clamp01(d, c.r), Clamp01(d, c.g), Clamp01(d, c.b)};
    over = {hn::Max(hn::Sub(c.r, x.r), zero), hn::Max(hn::Sub(c.g, x.g), zero),
            hn::Max(hn::Sub(c.b, x.b), zero)};
  };
  if (u.uLookOn > 0.5f) {
    // The look: a matrix, saturation, a mono mix, an S contrast, lift and gain, then shadow and
    // highlight tints by luminance.
    Rgb x, over;
    carry(e, x, over);
    auto dot3 = [&](const Rgb& c, const Vec3f& w) {
      return Lum(c.r, c.g, c.b, hn::Set(d, w.r), hn::Set(d, w.g), hn::Set(d, w.b));
    };
    x = {dot3(x, u.uLookR), dot3(x, u.uLookG), dot3(x, u.uLookB)};
    const VF lum = dot3(x, u.kLum), sat = hn::Set(d, u.uLookSat);
    x = {Mix(lum, x.r, sat, one), Mix(lum, x.g, sat, one), Mix(lum, x.b, sat, one)};
    const VF monoLum = dot3(x, u.uLookMonoW), mono = hn::Set(d, u.uLookMono);
    x = {Mix(x.r, monoLum, mono, one), Mix(x.g, monoLum, mono, one), Mix(x.b, monoLum, mono, one)};
    const VF contrast = hn::Set(d, u.uLookContrast), lift = hn::Set(d, u.uLookLift);
    const VF range = hn::Set(d, u.uLookGain - u.uLookLift);
    auto tone = [&](VF v) {
      v = Clamp01(d, v);
      const VF sv = hn::Mul(hn::Mul(v, v), hn::NegMulAdd(hn::Set(d, 2.0f), v, hn::Set(d, 3.0f)));
      return hn::MulAdd(hn::MulAdd(hn::Sub(sv, v), contrast, v), range, lift);
    };
    x = {tone(x.r), tone(x.g), tone(x.b)};
    const VF l = Clamp01(d, dot3(x, u.kLum));
    const VF shadow = hn::Sub(one, Smooth(d, 0.0f, 0.55f, l)), high = Smooth(d, 0.45f, 1.0f, l);
    auto tint = [&](VF v, float s, float h, VF ov, VF ev, VF p) {
      v = hn::MulAdd(hn::Set(d, h), high, hn::MulAdd(hn::Set(d, s), shadow, v));
      return Mix(hn::Add(Clamp01(d, v), ov), ev, p, one);
    };
    e = {tint(x.r, u.uLookShadow.r, u.uLookHigh.r, over.r, e.r, pass.r),
         tint(x.g, u.uLookShadow.g, u.uLookHigh.g, over.g, e.g, pass.g),
         tint(x.b, u.uLookShadow.b, u.uLookHigh.b, over.b, e.b, pass.b)};
  }
  if (u.uVibrance < -0.001f) {
    // Desaturating the whites: towards the linear luminance, more so the brighter the pixel.
    Rgb x, over;
    carry(e, x, over);
    const Rgb lin = {DecodeOpen(d, x.r), DecodeOpen(d, x.g), DecodeOpen(d, x.b)};
    const VF lumL =
        Lum(lin.r, lin.g, lin.b, hn::Set(d, u.kLum.r), hn::Set(d, u.kLum.g), hn::Set(d, u.kLum.b));
    const float white = std::max(u.uDesatWhiteMax, 0.001f);
    const VF w = Smooth(d, 0.40f, 0.80f, hn::Div(lumL, hn::Set(d, white)));
    const VF t = hn::MulAdd(hn::Set(d, u.uVibrance), w, one);
    auto one3 = [&](VF lv, VF ov, VF ev, VF p) {
      const VF mixed = hn::Max(Mix(lumL, lv, t, one), zero);
      return Mix(hn::Add(Clamp01(d, EncodeOpen(d, mixed)), ov), ev, p, one);
    };
    e = {one3(lin.r, over.r, e.r, pass.r), one3(lin.g, over.g, e.g, pass.g),
         one3(lin.b, over.b, e.b, pass.b)};
  }
  if (u.uCWOn > 0.5f) {
    // The colour wheels: offsets by tonal zone (shadows, midtones, highlights) and a global one,
    // zone saturation rings on the toned colour, then the master saturation, the light kept.
    Rgb x, over;
    carry(e, x, over);
    const float f = 0.06f;
    const float rD = std::clamp(u.uCWRange.r, 0.05f, 0.45f), rL = std::clamp(u.uCWRange.b, 0.05f, 0.45f);
    struct Zones {
      VF dark, mid, light;
    };
    auto zones = [&](VF v) {
      const VF wD = hn::Sub(one, Smooth(d, 2.0f * rD - f, 2.0f * rD + f, v));
      const VF wL = Smooth(d, 1.0f - 2.0f * rL - f, 1.0f - 2.0f * rL + f, v);
      return Zones{wD, hn::Max(zero, hn::Sub(hn::Sub(one, wD), wL)), wL};
    };
    const Vec3f oD = cwOffset(u.uCWX.r, u.uCWY.r, u.uCWLuma.r),
                oS = cwOffset(u.uCWX.g, u.uCWY.g, u.uCWLuma.g);
    const Vec3f oL = cwOffset(u.uCWX.b, u.uCWY.b, u.uCWLuma.b),
                oG = cwOffset(u.uCWX.a, u.uCWY.a, u.uCWLuma.a);
    auto toned = [&](VF xv, int i) {
      const VF v = Clamp01(d, xv);
      const Zones w = zones(v);
      VF t = hn::Add(v, hn::Set(d, oG[i]));
      t = hn::MulAdd(hn::Set(d, oD[i]), w.dark, t);
      t = hn::MulAdd(hn::Set(d, oS[i]), w.mid, t);
      t = hn::MulAdd(hn::Set(d, oL[i]), w.light, t);
      return hn::Max(t, zero);
    };
    const Rgb t = {toned(x.r, 0), toned(x.g, 1), toned(x.b, 2)};
    const VF wr = hn::Set(d, 0.30f), wg = hn::Set(d, 0.59f), wb = hn::Set(d, 0.11f);
    const VF lg = Lum(t.r, t.g, t.b, wr, wg, wb);
    const Zones w = zones(Clamp01(d, lg));
    VF ring = hn::MulAdd(hn::Set(d, std::clamp(u.uCWSat.r, 0.0f, 4.0f) - 1.0f), w.dark, one);
    ring = hn::MulAdd(hn::Set(d, std::clamp(u.uCWSat.g, 0.0f, 4.0f) - 1.0f), w.mid, ring);
    ring = hn::MulAdd(hn::Set(d, std::clamp(u.uCWSat.b, 0.0f, 4.0f) - 1.0f), w.light, ring);
    ring = hn::Max(zero, ring);
    auto around = [&](VF centre, VF v, VF by) {
      return hn::Max(hn::MulAdd(hn::Sub(v, centre), by, centre), zero);
    };
    const Rgb o = {around(lg, t.r, ring), around(lg, t.g, ring), around(lg, t.b, ring)};
    const VF sm = hn::Set(d, std::clamp(u.uCWSat.a, 0.0f, 4.0f));
    const VF lm = Lum(o.r, o.g, o.b, wr, wg, wb);
    Rgb mm = {around(lm, o.r, sm), around(lm, o.g, sm), around(lm, o.b, sm)};
    // More colour never means more light.
    const VF kr = hn::Set(d, 0.2126f), kg = hn::Set(d, 0.7152f), kb = hn::Set(d, 0.0722f);
    const VF y0 = Lum(DecodeOpen(d, t.r), DecodeOpen(d, t.g), DecodeOpen(d, t.b), kr, kg, kb);
    const Rgb decoded = {DecodeOpen(d, mm.r), DecodeOpen(d, mm.g), DecodeOpen(d, mm.b)};
    const VF y1 = Lum(decoded.r, decoded.g, decoded.b, kr, kg, kb);
    const auto lit = hn::Gt(y1, hn::Set(d, 1e-6f));
    const VF scale = hn::Div(y0, hn::IfThenElse(lit, y1, one));
    auto keep = [&](VF m, VF dec) { return hn::IfThenElse(lit, EncodeOpen(d, hn::Mul(dec, scale)), m); };
    mm = {keep(mm.r, decoded.r), keep(mm.g, decoded.g), keep(mm.b, decoded.b)};
    e = {Mix(hn::Add(hn::Max(mm.r, zero), over.r), e.r, pass.r, one),
         Mix(hn::Add(hn::Max(mm.g, zero), over.g), e.g, pass.g, one),
         Mix(hn::Add(hn::Max(mm.b, zero), over.b), e.b, pass.b, one)};
  }
  if (u.uHSLOn > 0.5f && cx.hslVector) {
    // The HSL curves: hue shift by hue; saturation by hue, lightness and saturation; lightness by
    // hue and saturation.
    Rgb x, over;
    carry(e, x, over);
    VF h, sat, light;
    RgbToHsl(d, x.r, x.g, x.b, h, sat, light);
    auto S = [&](VF v, int row) {
      return cx.hslFlat[row] ? hn::Set(d, cx.hslFlatValue[row]) : StripAt(d, cx.hslRows[row].data(), v);
    };
    const VF sGain = hn::Mul(hn::Mul(hn::Mul(S(h, 1), S(light, 3)), S(sat, 4)), hn::Set(d, 8.0f));
    const VF lGain = hn::Mul(hn::Mul(S(h, 2), S(sat, 5)), hn::Set(d, 4.0f));
    const VF shift = hn::Mul(hn::Sub(S(h, 0), hn::Set(d, 0.5f)), hn::Set(d, 0.5f));
    const VF hue = hn::Add(hn::Add(h, shift), one);
    Rgb rgb;
    HslToRgb(d, hn::Sub(hue, hn::Floor(hue)), Clamp01(d, hn::Mul(sat, sGain)),
             Clamp01(d, hn::Mul(light, lGain)), rgb.r, rgb.g, rgb.b);
    e = {Mix(hn::Add(Clamp01(d, rgb.r), over.r), e.r, pass.r, one),
         Mix(hn::Add(Clamp01(d, rgb.g), over.g), e.g, pass.g, one),
         Mix(hn::Add(Clamp01(d, rgb.b), over.b), e.b, pass.b, one)};
  } else if (u.uHSLOn > 0.5f) {
    const DevelopChild& hsl = cx.in.child(DevelopChildSlot::hslTex);
    looksPerLane([&](Vec3f c, const PassMarkers& m) { return applyHSLCurves(u, hsl, c, m); });
  }
  const DevelopChild& curve = cx.in.child(DevelopChildSlot::curveTex);
  if (u.uCurveOn > 0.5f && !cx.curveTable.empty()) {
    // The tone curve; above 1 it goes on along its terminal slope (adding 0 where nothing is over).
    const VF edge = hn::Set(d, 1.0001f), slope = hn::Set(d, cx.curveSlope);
    // With the node prelude on, the node's mask keeps the channels the curve does not shape.
    auto one3 = [&](VF ev, VF inEv, float nodeMask) {
      const VF x = Clamp01(d, ev);
      const VF over = hn::Max(hn::Sub(ev, x), zero);
      VF y = hn::MulAdd(over, slope, CurveAt(d, cx, x));
      if (cx.node) y = Mix(hn::Add(x, over), y, hn::Set(d, nodeMask), one);
      return Mix(y, ev, hn::IfThenElseZero(hn::Ge(inEv, edge), one), one);
    };
    const Vec3f& mask = u.uNodeCurveMask;
    e = {one3(e.r, input.r, mask.r), one3(e.g, input.g, mask.g), one3(e.b, input.b, mask.b)};
  } else if (u.uCurveOn > 0.5f) {
    looksPerLane([&](Vec3f c, const PassMarkers& m) { return applyToneCurve(u, curve, c, m); });
  }
  if (u.uCurveChanOn > 0.5f && cx.chanVector) {
    // The channel curves, each channel through its own; a channel past white in the looks' input
    // keeps its value.
    const VF edge = hn::Set(d, 1.0001f);
    auto one3 = [&](VF ev, VF inEv, int c) {
      return Mix(StripAt(d, cx.chanRows[c].data(), ev), ev, hn::IfThenElseZero(hn::Ge(inEv, edge), one), one);
    };
    e = {one3(e.r, input.r, 0), one3(e.g, input.g, 1), one3(e.b, input.b, 2)};
  } else if (u.uCurveChanOn > 0.5f) {
    looksPerLane([&](Vec3f c, const PassMarkers& m) { return applyChannelCurves(curve, c, m); });
  }
  if (cx.sharp || cx.presence) {
    // Sharpening, texture and clarity applied, scaled by the develop's local tonal gain.
    const VF kr = hn::Set(d, u.kLum.r), kg = hn::Set(d, u.kLum.g), kb = hn::Set(d, u.kLum.b);
    const Rgb x = {Clamp01(d, e.r), Clamp01(d, e.g), Clamp01(d, e.b)};
    const VF ys = Lum(x.r, x.g, x.b, kr, kg, kb);
    const VF gain =
        hn::Min(hn::Max(hn::Div(ys, hn::Max(sy, hn::Set(d, 0.02f))), hn::Set(d, 0.25f)), hn::Set(d, 4.0f));
    const VF add = hn::Mul(sx, gain);
    auto one3 = [&](VF ev, VF xv, VF p) {
      const VF over = hn::Max(hn::Sub(ev, xv), zero);
      return Mix(hn::Add(hn::Max(hn::Add(xv, add), zero), over), ev, p, one);
    };
    e = {one3(e.r, x.r, pass.r), one3(e.g, x.g, pass.g), one3(e.b, x.b, pass.b)};
  }
  if (cx.printSim) {
    HWY_ALIGN float layer[kMaxLanes];
    hn::Store(printLayer, d, layer);
    PerLane(d, e, [&](std::size_t i, Vec3f c) {
      return layer[i] >= 0.0f ? applyPrintBlend(u, c, layer[i], markers(i)) : c;
    });
  }
  // The one clamp.
  e = {Mix(Clamp01(d, e.r), e.r, pass.r, one), Mix(Clamp01(d, e.g), e.g, pass.g, one),
       Mix(Clamp01(d, e.b), e.b, pass.b, one)};
  if (u.uCMYK > 0.5f)
    PerLane(d, e, [&](std::size_t, Vec3f c) { return mix(c, cmykCompose(u, c), u.uPrintSimAmount); });
  if (u.uHasLUT > 0.5f && cx.lutN > 0) {
    e = LutAt(d, cx, e);
  } else if (u.uHasLUT > 0.5f) {
    const DevelopChild& lut = cx.in.child(DevelopChildSlot::lutTex);
    PerLane(d, e, [&](std::size_t, Vec3f c) { return applyLUT(u, lut, c); });
  }
  const bool vignette = u.uVigAmount < -0.0005f || u.uVigAmount > 0.0005f;
  if (vignette || u.uGrain > 0.001f) {
    PerLane(d, e, [&](std::size_t i, Vec3f c) {
      const Vec2f ip = developSourcePosition(u, pos[i]);
      if (vignette) c = applyVignette(u, c, ip);
      // Grain hashes through sin: kept on the scalar path so the noise is the same bit for bit.
      if (u.uGrain > 0.001f) c = applyGrain(u, c, ip);
      return c;
    });
  }
  return e;
}

// Half-float red, green and blue lanes with alpha 1 into count RGBA pixels.
template <class VU16> HWY_INLINE void StoreHalfLanes(DF, VU16 r, VU16 g, VU16 b, int count, uint16_t* out) {
  const hn::Rebind<uint16_t, DF> du16;
  const auto a = hn::Set(du16, uint16_t(0x3C00)); // 1.0
  if (std::size_t(count) == hn::Lanes(du16)) {
    hn::StoreInterleaved4(r, g, b, a, du16, out);
  } else {
    HWY_ALIGN uint16_t tmp[kMaxLanes * 4];
    hn::StoreInterleaved4(r, g, b, a, du16, tmp);
    std::copy_n(tmp, std::size_t(count) * 4, out);
  }
}

// One chunk of lanes: destination pixels x0 … x0 + count − 1 of row y into out (RGBA floats).
// With half set, out is RGBA half floats (uint16_t, floatToHalfSigned's rounding) instead.
void DevelopChunk(DF d, const Context& cx, int y, int x0, int count, const DetailRow* detail,
                  void* HWY_RESTRICT out, bool half) {
  const DevelopUniforms& u = cx.u;
  const std::size_t N = hn::Lanes(d);
  const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  // Lanes past the row's end repeat its last pixel; their results are not stored.
  Vec2f pos[kMaxLanes];
  // Left uninitialised: filled lane by lane where read (the key input's only with the key on).
  LaneRgb src, keyIn;
  const DevelopChild& srcChild = cx.in.child(DevelopChildSlot::src);
  const bool unclamped = u.uUnclamped > 0.5f;
  const bool rawKey = cx.keyOn && u.uNROn > 0.5f; // the key mixes towards `srcRaw`
  LinearLanes s;
  Rgb keyInput = {zero, zero, zero};
  // A whole vector of a half-float source's own texels, inside the picture: straight from its row
  // (and the key input's from `srcRaw`'s row when the key mixes towards it).
  const Raster* srcImage = srcChild.image.get();
  const bool wholeRow = (!rawKey || cx.rawDirect) && cx.direct && std::size_t(count) == N && srcImage &&
                        srcImage->isHalf() && y >= 0 && y < srcImage->height() && x0 >= 0 &&
                        x0 + count <= srcImage->width();
  for (std::size_t i = 0; wholeRow && i < N; ++i) pos[i] = Vec2f{float(x0 + int(i)) + 0.5f, float(y) + 0.5f};
  // The key input's own half bits, read whole from its row (keyHalves then true).
  const hn::Rebind<uint16_t, DF> du16;
  hn::Vec<decltype(du16)> keyR16, keyG16, keyB16;
  bool keyHalves = false;
  if (wholeRow) {
    auto texels = [&](const Raster& image, hn::Vec<decltype(du16)>& r16, hn::Vec<decltype(du16)>& g16,
                      hn::Vec<decltype(du16)>& b16) {
      hn::Vec<decltype(du16)> a16;
      hn::LoadInterleaved4(du16, image.halfRow(y) + std::size_t(x0) * 4, r16, g16, b16, a16);
      Rgb c = {widenHalves(d, r16), widenHalves(d, g16), widenHalves(d, b16)};
      if (!unclamped) c = {hn::Max(c.r, zero), hn::Max(c.g, zero), hn::Max(c.b, zero)};
      return c;
    };
    s.c = texels(*srcImage, keyR16, keyG16, keyB16);
    if (cx.keyOn && rawKey) {
      keyInput = texels(*cx.in.child(DevelopChildSlot::srcRaw).image, keyR16, keyG16, keyB16);
    } else if (cx.keyOn) {
      keyInput = s.c;
    }
    keyHalves = cx.keyOn;
  }
  for (std::size_t i = 0; !wholeRow && i < N; ++i) {
    const int x = x0 + std::min(int(i), count - 1);
    pos[i] = Vec2f{float(x) + 0.5f, float(y) + 0.5f};
    if (cx.keyOn) {
      // What sampleDevelopInputs gives the key mix (the source before the node prelude), without
      // its reads of the local maps and the key, which LocalAt and KeyAt take by rows.
      Vec3f c = srcChild.eval(pos[i].x, pos[i].y).rgb();
      if (!unclamped) c = vmax(c, 0.0f);
      Vec3f in = c;
      if (rawKey) {
        in = cx.in.child(DevelopChildSlot::srcRaw).eval(pos[i].x, pos[i].y).rgb();
        if (!unclamped) in = vmax(in, 0.0f);
      }
      src.set(i, c);
      keyIn.set(i, in);
    } else if (cx.direct) {
      Vec3f c = srcChild.texel(x, y).rgb();
      src.set(i, unclamped ? c : vmax(c, 0.0f));
    } else {
      Vec3f c = srcChild.eval(pos[i].x, pos[i].y).rgb();
      src.set(i, unclamped ? c : vmax(c, 0.0f));
    }
  }

  if (!wholeRow) {
    s.c = src.load(d);
    if (cx.keyOn) keyInput = keyIn.load(d);
  }
  const VF key = cx.keyOn ? KeyAt(d, cx, pos) : zero;
  // The key mix in linear light (towards the key input) and in the encoded domain.
  auto linearKey = [&](Rgb& c) {
    c = {Mix(keyInput.r, c.r, key, one), Mix(keyInput.g, c.g, key, one), Mix(keyInput.b, c.b, key, one)};
  };
  auto encodedKey = [&](Rgb& c) {
    const float cap = cx.shoulder.cap;
    c = {KeyMixV(d, keyInput.r, c.r, key, cap), KeyMixV(d, keyInput.g, c.g, key, cap),
         KeyMixV(d, keyInput.b, c.b, key, cap)};
  };
  // Where the key is 0 on every lane nothing of the develop shows: the mix gives the key input
  // alone (a layer limited to a small mask leaves most of the picture to this road).
  const bool keyOff = cx.keyOn && hn::AllTrue(d, hn::Le(key, zero));
  if (keyOff && half && keyHalves && cx.keyOffHalves) {
    // The encoded key input, looked up from its half bits (the same values as computed below).
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du32;
    auto look = [&](hn::Vec<decltype(du16)> bits) {
      return hn::DemoteTo(du16,
                          hn::GatherIndex(di, cx.keyOffHalves, hn::BitCast(di, hn::PromoteTo(du32, bits))));
    };
    StoreHalfLanes(d, look(keyR16), look(keyG16), look(keyB16), count, static_cast<uint16_t*>(out));
    return;
  }
  Rgb result;
  if (keyOff) {
    if (u.uOutputLinear > 0.5f) {
      result = {Mix(keyInput.r, zero, key, one), Mix(keyInput.g, zero, key, one),
                Mix(keyInput.b, zero, key, one)};
    } else {
      const VF capv = hn::Set(d, cx.shoulder.cap);
      auto encoded = [&](VF v) { return hn::Min(hn::Max(EncodeOpen(d, v), zero), capv); };
      result = {encoded(keyInput.r), encoded(keyInput.g), encoded(keyInput.b)};
    }
  } else {
    if (cx.node) {
      NodeIn(d, u, s.c.r, s.c.g, s.c.b);
      s.c = {hn::Max(s.c.r, zero), hn::Max(s.c.g, zero), hn::Max(s.c.b, zero)};
    }
    LocalLanes local;
    if (cx.local) LocalAt(d, cx, pos, local);
    VF printLayer;
    LinearStages(d, cx, pos, cx.local ? &local : nullptr, s, printLayer);

    VF sx = zero, sy = zero;
    if (cx.sharp || cx.presence) {
      if (detail) {
        sx = hn::LoadU(d, &detail->sx[std::size_t(x0)]);
        sy = hn::LoadU(d, &detail->sy[std::size_t(x0)]);
      } else {
        HWY_ALIGN float ax[kMaxLanes], ay[kMaxLanes];
        for (std::size_t i = 0; i < N; ++i) {
          const Vec2f v = detailSignal(cx.in, pos[i]);
          ax[i] = v.x, ay[i] = v.y;
        }
        sx = hn::Load(d, ax), sy = hn::Load(d, ay);
      }
    }

    Rgb e;
    if (cx.openLooks) {
      e = {EncodeOpen(d, s.c.r), EncodeOpen(d, s.c.g), EncodeOpen(d, s.c.b)};
    } else {
      e = {Encode(d, s.c.r, cx.shoulder), Encode(d, s.c.g, cx.shoulder), Encode(d, s.c.b, cx.shoulder)};
    }
    result = Looks(d, cx, pos, e, printLayer, sx, sy);

    // Output by mode.
    if (cx.node) {
      // Back from the node's channels to working linear light, then out in the develop's mode.
      auto decode = [&](VF v) { return cx.nodeLinear ? DecodeLast(d, cx.decodeTable, v) : DecodeOpen(d, v); };
      Rgb wl = {hn::Max(decode(result.r), zero), hn::Max(decode(result.g), zero),
                hn::Max(decode(result.b), zero)};
      NodeOut(d, u, wl.r, wl.g, wl.b);
      if (!unclamped) wl = {hn::Max(wl.r, zero), hn::Max(wl.g, zero), hn::Max(wl.b, zero)};
      if (u.uOutputLinear > 0.5f) {
        result = wl;
        if (cx.keyOn) linearKey(result);
      } else {
        result = {Encode(d, wl.r, cx.shoulder), Encode(d, wl.g, cx.shoulder), Encode(d, wl.b, cx.shoulder)};
        if (cx.keyOn) encodedKey(result);
      }
    } else if (u.uOutputLinear > 0.5f) {
      result = {hn::Max(DecodeLast(d, cx.decodeTable, result.r), zero),
                hn::Max(DecodeLast(d, cx.decodeTable, result.g), zero),
                hn::Max(DecodeLast(d, cx.decodeTable, result.b), zero)};
      if (cx.keyOn) linearKey(result);
    } else if (cx.keyOn) {
      encodedKey(result);
    }
  }

  if (half) {
    const hn::RebindToSigned<DF> di;
    StoreHalfLanes(d, hn::DemoteTo(du16, halfBitsOf(di, result.r, true)),
                   hn::DemoteTo(du16, halfBitsOf(di, result.g, true)),
                   hn::DemoteTo(du16, halfBitsOf(di, result.b, true)), count, static_cast<uint16_t*>(out));
    return;
  }
  float* floats = static_cast<float*>(out);
  if (std::size_t(count) == N) {
    hn::StoreInterleaved4(result.r, result.g, result.b, one, d, floats);
  } else {
    HWY_ALIGN float tmp[kMaxLanes * 4];
    hn::StoreInterleaved4(result.r, result.g, result.b, one, d, tmp);
    std::copy_n(tmp, std::size_t(count) * 4, floats);
  }
}

// n half floats to floats, a vector at a time.
void HalfsToFloats(const uint16_t* HWY_RESTRICT in, float* HWY_RESTRICT out, std::size_t n) {
  const DF d;
  const hn::Rebind<uint16_t, DF> du;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) hn::StoreU(widenHalves(d, hn::LoadU(du, in + i)), d, out + i);
  for (; i < n; ++i) out[i] = halfToFloat(in[i]);
}

// A texel's colour as the taps see it with the node prelude on (node uniforms given): each
// channel clamped at 0, into the node's channels, clamped at 0 again; without, unchanged.
HWY_INLINE void TapColour(DF d, const DevelopUniforms* node, VF& r, VF& g, VF& b) {
  if (!node) return;
  const VF zero = hn::Zero(d);
  r = hn::Max(r, zero), g = hn::Max(g, zero), b = hn::Max(b, zero);
  NodeIn(d, *node, r, g, b);
  r = hn::Max(r, zero), g = hn::Max(g, zero), b = hn::Max(b, zero);
}

// TapColour, also telling per lane whether every node channel came out at least 0 (before its
// clamp); without node uniforms every lane says so.
HWY_INLINE hn::Mask<DF> TapColourNonNegative(DF d, const DevelopUniforms* node, VF& r, VF& g, VF& b) {
  const VF zero = hn::Zero(d);
  if (!node) return hn::Ge(zero, zero);
  r = hn::Max(r, zero), g = hn::Max(g, zero), b = hn::Max(b, zero);
  NodeIn(d, *node, r, g, b);
  const auto ok = hn::And(hn::Ge(r, zero), hn::And(hn::Ge(g, zero), hn::Ge(b, zero)));
  r = hn::Max(r, zero), g = hn::Max(g, zero), b = hn::Max(b, zero);
  return ok;
}

// n RGBA half texels split into planes r, g, b, a, the luminance r·w0 + g·w1 + b·w2 and the
// perceptual luma (both of the node channels with node uniforms); whether every r, g, b is at
// least 0 and, with node uniforms, every node channel too.
bool SplitHalfTexels(const uint16_t* HWY_RESTRICT in, std::size_t n, float* const planes[6],
                     const float weights[3], const DevelopUniforms* node) {
  const DF d;
  const hn::Rebind<uint16_t, DF> du;
  const std::size_t lanes = hn::Lanes(d);
  const VF zero = hn::Zero(d);
  const VF w0 = hn::Set(d, weights[0]), w1 = hn::Set(d, weights[1]), w2 = hn::Set(d, weights[2]);
  auto ok = hn::Ge(zero, zero);
  // A linear node whose matrix and weights have no negative term keeps a clamped colour's node
  // channels at 0 or above: their luminance is one weighting of the clamped colour.
  Vec3f v{0, 0, 0};
  const bool throughMatrix =
      node && nodeLuminanceThroughMatrix(*node, Vec3f{weights[0], weights[1], weights[2]}, &v);
  const VF v0 = hn::Set(d, v.r), v1 = hn::Set(d, v.g), v2 = hn::Set(d, v.b);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    hn::Vec<decltype(du)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du, in + 4 * i, r16, g16, b16, a16);
    const VF r = widenHalves(d, r16), g = widenHalves(d, g16);
    const VF b = widenHalves(d, b16), a = widenHalves(d, a16);
    if (planes[0]) {
      hn::StoreU(r, d, planes[0] + i), hn::StoreU(g, d, planes[1] + i), hn::StoreU(b, d, planes[2] + i);
    }
    hn::StoreU(a, d, planes[3] + i);
    ok = hn::And(ok, hn::And(hn::Ge(r, zero), hn::And(hn::Ge(g, zero), hn::Ge(b, zero))));
    if (throughMatrix) {
      const VF l = Lum(hn::Max(r, zero), hn::Max(g, zero), hn::Max(b, zero), v0, v1, v2);
      hn::StoreU(l, d, planes[4] + i);
      hn::StoreU(PowPosShort(d, l, 1.0f / 2.2f), d, planes[5] + i);
      continue;
    }
    VF nr = r, ng = g, nb = b;
    ok = hn::And(ok, TapColourNonNegative(d, node, nr, ng, nb));
    hn::StoreU(hn::Add(hn::Add(hn::Mul(nr, w0), hn::Mul(ng, w1)), hn::Mul(nb, w2)), d, planes[4] + i);
    hn::StoreU(GammaLuma(d, nr, ng, nb, w0, w1, w2), d, planes[5] + i);
  }
  bool nonNegative = hn::AllTrue(d, ok);
  if (i < n) {
    // The tail through one padded vector, so its luma rounds as the whole vectors' does.
    HWY_ALIGN uint16_t tail[kMaxLanes * 4] = {};
    std::copy_n(in + 4 * i, (n - i) * 4, tail);
    hn::Vec<decltype(du)> r16, g16, b16, a16;
    hn::LoadInterleaved4(du, tail, r16, g16, b16, a16);
    HWY_ALIGN float gl[kMaxLanes], nl[kMaxLanes];
    VF nr = widenHalves(d, r16), ng = widenHalves(d, g16), nb = widenHalves(d, b16);
    if (throughMatrix) {
      const VF l = Lum(hn::Max(nr, zero), hn::Max(ng, zero), hn::Max(nb, zero), v0, v1, v2);
      hn::Store(PowPosShort(d, l, 1.0f / 2.2f), d, gl);
      hn::Store(l, d, nl);
    } else {
      // Only the tail's own lanes count (the padding's zeros are no texels).
      const auto nodeOk = TapColourNonNegative(d, node, nr, ng, nb);
      nonNegative = nonNegative && hn::AllTrue(d, hn::Or(nodeOk, hn::Not(hn::FirstN(d, n - i))));
      hn::Store(GammaLuma(d, nr, ng, nb, w0, w1, w2), d, gl);
      hn::Store(hn::Add(hn::Add(hn::Mul(nr, w0), hn::Mul(ng, w1)), hn::Mul(nb, w2)), d, nl);
    }
    for (std::size_t k = 0; i < n; ++i, ++k) {
      const float r = halfToFloat(in[4 * i]), g = halfToFloat(in[4 * i + 1]), b = halfToFloat(in[4 * i + 2]);
      if (planes[0]) planes[0][i] = r, planes[1][i] = g, planes[2][i] = b;
      planes[3][i] = halfToFloat(in[4 * i + 3]);
      planes[4][i] = node ? nl[k] : r * weights[0] + g * weights[1] + b * weights[2];
      planes[5][i] = gl[k];
      nonNegative = nonNegative && r >= 0.0f && g >= 0.0f && b >= 0.0f;
    }
  }
  return nonNegative;
}

// Level rows [j0, j1] of `level` (its scale, width and height set, its texels sized for rows
// [row0, row0 + rows)) from the source's perceptual luma; false when a texel of the picture is
// not opaque (the level's means would then not be what the taps see).
bool FillLumaLevelRows(const DevelopInputs& in, DevelopLumaLevels::Level* level, int j0, int j1) {
  const DF d;
  const hn::Rebind<uint16_t, DF> du;
  const std::size_t N = hn::Lanes(d);
  const Raster& img = *in.child(DevelopChildSlot::src).image;
  const int W = img.width(), H = img.height(), s = level->scale;
  const Vec3f w = in.u.uWB * in.u.kLum;
  const VF w0 = hn::Set(d, w.r), w1 = hn::Set(d, w.g), w2 = hn::Set(d, w.b);
  const std::size_t padded = (std::size_t(W) + N - 1) / N * N;
  std::vector<float> column(padded), lumaRow(padded + N), span, mean;
  const bool half = img.isHalf() && img.format() != RasterFormat::kGrayFloat;
  // With the node prelude on the blocks' mean is of the node channels' luminance, as the luma
  // plane's.
  const DevelopUniforms* node = in.u.uNodeOn > 0.5f ? &in.u : nullptr;
  auto luma = [&](VF r, VF g, VF b) {
    TapColour(d, node, r, g, b);
    return LinearLuma(d, r, g, b, w0, w1, w2);
  };
  for (int j = j0; j <= j1; ++j) {
    std::fill(column.begin(), column.end(), 0.0f);
    const int ya = j * s, yb = std::min(ya + s, H);
    for (int y = ya; y < yb; ++y) {
      if (half) {
        const uint16_t* row = img.halfRow(y);
        std::size_t x = 0;
        auto opaque = hn::Eq(hn::Zero(d), hn::Zero(d));
        for (; x + N <= std::size_t(W); x += N) {
          hn::Vec<decltype(du)> r16, g16, b16, a16;
          hn::LoadInterleaved4(du, row + 4 * x, r16, g16, b16, a16);
          opaque = hn::And(opaque, hn::Eq(widenHalves(d, a16), hn::Set(d, 1.0f)));
          hn::StoreU(luma(widenHalves(d, r16), widenHalves(d, g16), widenHalves(d, b16)), d, &lumaRow[x]);
        }
        if (!hn::AllTrue(d, opaque)) return false;
        if (x < std::size_t(W)) {
          HWY_ALIGN uint16_t tail[kMaxLanes * 4] = {};
          std::copy_n(row + 4 * x, (std::size_t(W) - x) * 4, tail);
          for (std::size_t k = 0; k < std::size_t(W) - x; ++k) {
            if (halfToFloat(tail[4 * k + 3]) != 1.0f) return false;
          }
          hn::Vec<decltype(du)> r16, g16, b16, a16;
          hn::LoadInterleaved4(du, tail, r16, g16, b16, a16);
          hn::StoreU(luma(widenHalves(d, r16), widenHalves(d, g16), widenHalves(d, b16)), d, &lumaRow[x]);
        }
      } else {
        // Float rasters (rare here) a texel at a time, through the same vector luma.
        span.assign(padded * 4, 0.0f);
        for (int x = 0; x < W; ++x) {
          Vec4f t;
          if (img.format() == RasterFormat::kGrayFloat) {
            t = {img.floatRow(y)[x], 0.0f, 0.0f, 1.0f};
          } else {
            const float* p = img.floatRow(y) + std::size_t(x) * 4;
            t = {p[0], p[1], p[2], p[3]};
          }
          if (t.a != 1.0f) return false;
          span[std::size_t(x)] = t.r, span[padded + std::size_t(x)] = t.g,
          span[2 * padded + std::size_t(x)] = t.b;
        }
        for (std::size_t x = 0; x < padded; x += N) {
          hn::StoreU(luma(hn::LoadU(d, &span[x]), hn::LoadU(d, &span[padded + x]),
                          hn::LoadU(d, &span[2 * padded + x])),
                     d, &lumaRow[x]);
        }
      }
      for (std::size_t x = 0; x < padded; x += N) {
        hn::StoreU(hn::Add(hn::LoadU(d, &column[x]), hn::LoadU(d, &lumaRow[x])), d, &column[x]);
      }
    }
    float* out = level->texels.data() + std::size_t(j - level->row0) * std::size_t(level->width);
    const float rowsIn = float(yb - ya);
    mean.resize((std::size_t(level->width) + N - 1) / N * N);
    for (int i = 0; i < level->width; ++i) {
      const int xa = i * s, xb = std::min(xa + s, W);
      float sum = 0.0f;
      for (int x = xa; x < xb; ++x) sum += column[std::size_t(x)];
      mean[std::size_t(i)] = sum / (rowsIn * float(xb - xa));
    }
    // The gamma of the block's mean luminance: what a full-resolution tap whose footprint covered
    // the block would take.
    for (std::size_t i = 0; i < mean.size(); i += N) {
      hn::StoreU(PowPosShort(d, hn::Max(hn::LoadU(d, &mean[i]), hn::Zero(d)), 1.0f / 2.2f), d, &mean[i]);
    }
    std::copy_n(mean.begin(), level->width, out);
  }
  return true;
}

} // namespace kernel_simd

// Rows [y0, y1): into out (RGBA floats, consecutive rows), into `halves` (row y at y × halfRowBytes)
// or, with a sink, as half-float rows handed over one at a time.
void DevelopRowsSimdTo(const DevelopInputs& in, int width, int y0, int y1, float* out,
                       const DevelopHalfRowSink* sink, const DevelopLumaLevels* levels,
                       uint16_t* halves = nullptr, std::size_t halfRowBytes = 0) {
  const kernel_simd::DF d;
  const int lanes = int(kernel_simd::hn::Lanes(d));
  const DevelopUniforms& u = in.u;
  const bool detail =
      u.uSharpAmount > 0.0f || std::fabs(u.uTexture) > 0.001f || std::fabs(u.uClarity) > 0.001f;
  std::unique_ptr<DevelopSourcePlanes> planes;
  std::shared_ptr<const DevelopLumaLevels> ownLevels;
  if (detail) {
    // The farthest tap: the outer ring at twice the largest active radius read at full resolution
    // (rings that a reduced level serves read no full-resolution row).
    const float perCanvas = std::max(u.uSrcPerCanvas, 1e-4f);
    if (!in.detailFullTaps && !levels) {
      ownLevels = developLumaLevels(in, width, y0, y1, false);
      levels = ownLevels.get();
    }
    auto onLevel = [&](float radius) {
      const int scale = lumaLevelScale(radius);
      return !in.detailFullTaps && levels && scale >= 2 && levels->find(scale, y0, y1, 2.0f * radius + 1.0f);
    };
    float rc = 0.0f;
    if (u.uSharpAmount > 0.0f) rc = std::max(rc, std::fabs(u.uSharpRadius / perCanvas));
    if (std::fabs(u.uTexture) > 0.001f) {
      const float radius = std::max(u.uTextureRadius / perCanvas, 0.5f);
      if (!onLevel(radius)) rc = std::max(rc, radius);
    }
    if (std::fabs(u.uClarity) > 0.001f) {
      const float radius = std::max(0.012f * std::max(u.uSrcSize.x, u.uSrcSize.y) / perCanvas, 1.0f);
      if (!onLevel(radius)) rc = std::max(rc, radius);
    }
    planes = DevelopSourcePlanes::make(in, width, 2.0f * rc + 1.0f);
    if (planes) {
      planes->setHalfConverter(&kernel_simd::HalfsToFloats);
      planes->setHalfSplitter(&kernel_simd::SplitHalfTexels);
    }
  }
  kernel_simd::Context cx(in, planes.get());
  cx.levels = levels;
  cx.prepareMask(width, y0, y1);
  cx.prepareKey(width, y0, y1);
  cx.prepareLocalMaps(width, y0, y1);
  std::unique_ptr<kernel_simd::DetailRow> detailRow;
  if (planes) detailRow = std::make_unique<kernel_simd::DetailRow>(d, width);
  std::vector<uint16_t> halfRow(sink ? std::size_t(width) * 4 : 0);
  for (int y = y0; y < y1; ++y) {
    if (detailRow) detailRow->measure(d, cx, y);
    if (halves || sink) {
      // Straight into the picture's row, or into a row of its own for the sink.
      uint16_t* row = halves ? reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(halves) +
                                                           std::size_t(y) * halfRowBytes)
                             : halfRow.data();
      for (int x = 0; x < width; x += lanes) {
        kernel_simd::DevelopChunk(d, cx, y, x, std::min(lanes, width - x), detailRow.get(),
                                  row + std::size_t(x) * 4, true);
      }
      if (!halves) (*sink)(y, row);
      continue;
    }
    float* row = out + std::size_t(y - y0) * std::size_t(width) * 4;
    for (int x = 0; x < width; x += lanes) {
      kernel_simd::DevelopChunk(d, cx, y, x, std::min(lanes, width - x), detailRow.get(),
                                row + std::size_t(x) * 4, false);
    }
  }
}

void DevelopRowsSimd(const DevelopInputs& in, int width, int y0, int y1, float* out,
                     const DevelopLumaLevels* levels) {
  DevelopRowsSimdTo(in, width, y0, y1, out, nullptr, levels);
}

void DevelopHalfRowsSimd(const DevelopInputs& in, int width, int y0, int y1, const DevelopHalfRowSink& sink,
                         const DevelopLumaLevels* levels) {
  DevelopRowsSimdTo(in, width, y0, y1, nullptr, &sink, levels);
}

void DevelopHalfRowsIntoSimd(const DevelopInputs& in, int width, int y0, int y1, uint16_t* pixels,
                             std::size_t rowBytes, const DevelopLumaLevels* levels) {
  DevelopRowsSimdTo(in, width, y0, y1, nullptr, nullptr, levels, pixels, rowBytes);
}

bool FillLumaLevelRowsSimd(const DevelopInputs& in, DevelopLumaLevels::Level* level, int j0, int j1) {
  return kernel_simd::FillLumaLevelRows(in, level, j0, j1);
}

int64_t DevelopRowsSimdTarget() {
  return HWY_TARGET;
}

} // namespace HWY_NAMESPACE
} // namespace pm::develop
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

HWY_EXPORT(DevelopRowsSimd);
HWY_EXPORT(DevelopRowsSimdTarget);
HWY_EXPORT(DevelopHalfRowsSimd);
HWY_EXPORT(DevelopHalfRowsIntoSimd);
HWY_EXPORT(FillLumaLevelRowsSimd);

std::shared_ptr<const DevelopLumaLevels> developLumaLevels(const DevelopInputs& in, int width, int y0, int y1,
                                                           bool parallel) {
  const DevelopUniforms& u = in.u;
  if (width < 1 || y1 <= y0 || in.detailFullTaps || !developRowsVectorised(in)) return nullptr;
  const DevelopChild& src = in.child(DevelopChildSlot::src);
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  if (!src.bound() || !std::equal(std::begin(identity), std::end(identity), std::begin(src.toImage)))
    return nullptr;
  const float perCanvas = std::max(u.uSrcPerCanvas, 1e-4f);
  std::vector<float> radii;
  if (std::fabs(u.uTexture) > 0.001f) radii.push_back(std::max(u.uTextureRadius / perCanvas, 0.5f));
  if (std::fabs(u.uClarity) > 0.001f)
    radii.push_back(std::max(0.012f * std::max(u.uSrcSize.x, u.uSrcSize.y) / perCanvas, 1.0f));
  auto levels = std::make_shared<DevelopLumaLevels>();
  const int W = src.image->width(), H = src.image->height();
  for (float rc : radii) {
    const int scale = lumaLevelScale(rc);
    if (scale < 2 || !std::isfinite(rc)) continue;
    bool have = false;
    for (const DevelopLumaLevels::Level& l : levels->levels) have = have || l.scale == scale;
    if (have) continue;
    DevelopLumaLevels::Level level;
    level.scale = scale;
    level.width = (W + scale - 1) / scale, level.height = (H + scale - 1) / scale;
    int j0 = 0, j1 = 0;
    lumaLevelRows(scale, level.height, y0, y1, 2.0f * rc + 1.0f, &j0, &j1);
    level.row0 = j0, level.rows = j1 - j0 + 1;
    level.texels.resize(std::size_t(level.rows) * std::size_t(level.width));
    // Whole pictures in pieces over the cores (each writes its own rows).
    constexpr int kPieceRows = 8;
    const int pieces = (level.rows + kPieceRows - 1) / kPieceRows;
    std::vector<unsigned char> opaque(std::size_t(pieces), 1);
    auto fill = [&](size_t piece) {
      const int a = j0 + int(piece) * kPieceRows, b = std::min(a + kPieceRows - 1, j1);
      opaque[piece] = HWY_DYNAMIC_DISPATCH(FillLumaLevelRowsSimd)(in, &level, a, b);
    };
    if (parallel && level.rows > 4 * kPieceRows) {
      runParallel(size_t(pieces), fill);
    } else {
      for (int p = 0; p < pieces; ++p) fill(size_t(p));
    }
    if (std::find(opaque.begin(), opaque.end(), 0) != opaque.end()) return nullptr;
    levels->levels.push_back(std::move(level));
  }
  if (levels->levels.empty()) return nullptr;
  return levels;
}

bool developRowsVectorised(const DevelopInputs&) {
  return true;
}

void developRows(const DevelopInputs& in, int width, int y0, int y1, float* out,
                 const DevelopLumaLevels* levels) {
  if (width < 1 || y1 <= y0) return;
  if (!developRowsVectorised(in)) {
    developRowsScalar(in, width, y0, y1, out);
    return;
  }
  HWY_DYNAMIC_DISPATCH(DevelopRowsSimd)(in, width, y0, y1, out, levels);
}

void developHalfRows(const DevelopInputs& in, int width, int y0, int y1, const DevelopHalfRowSink& sink,
                     const DevelopLumaLevels* levels) {
  if (width < 1 || y1 <= y0 || !sink) return;
  if (!developRowsVectorised(in)) {
    std::vector<float> row(std::size_t(width) * 4);
    std::vector<uint16_t> halves(row.size());
    for (int y = y0; y < y1; ++y) {
      developRowsScalar(in, width, y, y + 1, row.data());
      for (std::size_t i = 0; i < row.size(); ++i) halves[i] = floatToHalfSigned(row[i]);
      sink(y, halves.data());
    }
    return;
  }
  HWY_DYNAMIC_DISPATCH(DevelopHalfRowsSimd)(in, width, y0, y1, sink, levels);
}

void developHalfRowsInto(const DevelopInputs& in, int width, int y0, int y1, uint16_t* pixels,
                         size_t rowBytes, const DevelopLumaLevels* levels) {
  if (width < 1 || y1 <= y0 || pixels == nullptr) return;
  if (!developRowsVectorised(in)) {
    developHalfRows(
        in, width, y0, y1,
        [&](int y, const uint16_t* row) {
          std::memcpy(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * rowBytes, row, size_t(width) * 8);
        },
        levels);
    return;
  }
  HWY_DYNAMIC_DISPATCH(DevelopHalfRowsIntoSimd)(in, width, y0, y1, pixels, rowBytes, levels);
}

int64_t developRowsTarget() {
  return HWY_DYNAMIC_DISPATCH(DevelopRowsSimdTarget)();
}

} // namespace pm::develop
#endif // HWY_ONCE
