// SPDX-License-Identifier: GPL-3.0-or-later
// The mask evaluators' row kernels with Highway's run-time dispatch (nearest distances to a
// segment, colour-range weights): one lane per column, the scalar forms' operations in their order
// and unfused (see CMakeLists.txt), so the values are the same bit for bit. This file includes itself once
// per target, so it stays out of unity batches.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes whatever path stands here, so it must resolve from the include root
// and change whenever this file is moved or renamed.
#define HWY_TARGET_INCLUDE "develop/mask_rows_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/mask_rows.h"

#include <cstdint>

// Code up to HWY_AFTER_NAMESPACE is compiled with the current target's instruction set. It has to
// sit in HWY_NAMESPACE, whose name differs per target, or the passes would define the same
// functions twice.
HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Works in whole vectors from c0 and returns the first column not done, where the scalar form
// takes over. No vector starts at or past c1, but the last may run past it up to limit. With 8
// lanes, c0 = 3 and c1 = 13, a limit of 20 does columns 3 to 18 and returns 19; a limit of 16
// stops at 11.
int32_t MaskNearestSquaredSimd(const JWMaskSegment& s, const JWMaskRowPoints& row, int32_t c0, int32_t c1,
                               int32_t limit, float* HWY_RESTRICT near2) {
#if HWY_TARGET == HWY_SCALAR
  (void)s, (void)row, (void)c1, (void)limit, (void)near2;
  // No column is done, so the caller's scalar pass covers the whole range.
  return c0;
#else
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const int32_t lanes = int32_t(hn::Lanes(df));
  const auto zero = hn::Zero(df), one = hn::Set(df, 1.0f), half = hn::Set(df, 0.5f);
  const auto width = hn::Set(df, row.width), span = hn::Set(df, row.span), left = hn::Set(df, row.left);
  const auto scale = hn::Set(df, row.scale), py = hn::Set(df, row.across);
  const auto x = hn::Set(df, s.x), y = hn::Set(df, s.y), dx = hn::Set(df, s.dx), dy = hn::Set(df, s.dy);
  // For a segment of almost no length, segmentOf gives a zero px and py with len2 = 1, so t
  // becomes 0 and the distance is taken to the start point without dividing by zero.
  const auto fx = hn::Set(df, s.px), len2 = hn::Set(df, s.len2);
  // The row's part of the projection, as the scalar form has it: (py − y) · fy.
  const auto across = hn::Mul(hn::Sub(py, y), hn::Set(df, s.py));
  const auto iota = hn::Iota(di, 0);
  int32_t c = c0;
  for (; c < c1 && c + lanes <= limit; c += lanes) {
    const auto column = hn::ConvertTo(df, hn::Add(iota, hn::Set(di, c)));
    // Samples at the pixel's centre: column 1 of 4 with span 1, left 0 and scale 1 gives 1.5 / 4 =
    // 0.375. Folding the constants into one factor would round differently from the scalar form.
    const auto px = hn::Mul(hn::Add(hn::Mul(hn::Div(hn::Add(column, half), width), span), left), scale);
    auto t = hn::Div(hn::Add(hn::Mul(hn::Sub(px, x), fx), across), len2);
    t = hn::IfThenElse(hn::Lt(t, zero), zero, t);
    t = hn::IfThenElse(hn::Gt(t, one), one, t);
    const auto ex = hn::Sub(px, hn::Add(x, hn::Mul(t, dx)));
    const auto ey = hn::Sub(py, hn::Add(y, hn::Mul(t, dy)));
    const auto d2 = hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey));
    const auto old = hn::LoadU(df, near2 + c);
    // Only a strictly smaller distance is stored, so calls for successive segments leave the
    // nearest. A NaN distance fails the comparison and keeps the old value.
    hn::StoreU(hn::IfThenElse(hn::Lt(d2, old), d2, old), df, near2 + c);
  }
  return c;
#endif
}

// Writes each pixel's largest weight over the k samples and returns how many pixels were done.
// With 8 lanes a count of 21 returns 16, and out is untouched from there on.
int32_t MaskColourWeightSimd(const float* HWY_RESTRICT L, const float* HWY_RESTRICT A,
                             const float* HWY_RESTRICT B, const float* HWY_RESTRICT C, int32_t count,
                             const JWMaskColourSample* samples, int32_t k, float inner, float outer,
                             float* HWY_RESTRICT out) {
#if HWY_TARGET == HWY_SCALAR
  (void)L, (void)A, (void)B, (void)C, (void)count, (void)samples, (void)k, (void)inner, (void)outer,
      (void)out;
  return 0;
#else
  const hn::ScalableTag<float> df;
  const int32_t lanes = int32_t(hn::Lanes(df));
  const auto zero = hn::Zero(df), one = hn::Set(df, 1.0f), two = hn::Set(df, 2.0f), three = hn::Set(df, 3.0f);
  const auto hueWeight = hn::Set(df, 2.25f), lightWeight = hn::Set(df, 0.16f);
  const auto in = hn::Set(df, inner), ou = hn::Set(df, outer), ramp = hn::Set(df, outer - inner);
  int32_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    const auto l = hn::LoadU(df, L + i), a = hn::LoadU(df, A + i), b = hn::LoadU(df, B + i);
    const auto c = hn::LoadU(df, C + i);
    // Starting from zero gives a weight of 0 when there are no samples.
    auto best = zero;
    for (int32_t q = 0; q < k; ++q) {
      const JWMaskColourSample& p = samples[q];
      const auto dc = hn::Sub(c, hn::Set(df, p.chroma));
      const auto dc2 = hn::Mul(dc, dc);
      const auto da = hn::Sub(a, hn::Set(df, p.a)), db = hn::Sub(b, hn::Set(df, p.b));
      auto dh2 = hn::Sub(hn::Add(hn::Mul(da, da), hn::Mul(db, db)), dc2);
      // The a/b distance squared less the chroma difference squared leaves the hue part. For (6,
      // 8) with chroma 10 against (3, 4) with chroma 5 it is 25 − 25 = 0; rounding can push such a
      // result below zero, which must not reach the square root.
      dh2 = hn::IfThenElse(hn::Lt(dh2, zero), zero, dh2);
      const auto dl = hn::Sub(l, hn::Set(df, p.l));
      const auto e =
          hn::Sqrt(hn::Add(hn::Add(hn::Mul(hueWeight, dh2), hn::Mul(hn::Mul(lightWeight, dl), dl)), dc2));
      // When inner equals outer this divides by zero, but the selection below then takes one or
      // zero for every distance and drops the result. With inner 2, outer 6 and e = 3, r is 0.25
      // and the weight 0.84375.
      const auto r = hn::Div(hn::Sub(e, in), ramp);
      const auto smooth = hn::Sub(one, hn::Mul(hn::Mul(r, r), hn::Sub(three, hn::Mul(two, r))));
      const auto weight = hn::IfThenElse(hn::Le(e, in), one, hn::IfThenElse(hn::Ge(e, ou), zero, smooth));
      best = hn::IfThenElse(hn::Lt(best, weight), weight, best);
    }
    hn::StoreU(best, df, out + i);
  }
  return i;
#endif
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

// The dispatch tables must exist once, hence HWY_ONCE around them and the wrappers.
HWY_EXPORT(MaskNearestSquaredSimd);
HWY_EXPORT(MaskColourWeightSimd);

// Runs the version chosen for the CPU at hand. The vector width varies with it, so callers must go
// by the returned column and not assume a step.
int32_t maskNearestSquaredVectors(const JWMaskSegment& s, const JWMaskRowPoints& row, int32_t c0, int32_t c1,
                                  int32_t limit, float* near2) {
  return HWY_DYNAMIC_DISPATCH(MaskNearestSquaredSimd)(s, row, c0, c1, limit, near2);
}

int32_t maskColourWeightVectors(const float* L, const float* A, const float* B, const float* C, int32_t count,
                                const JWMaskColourSample* samples, int32_t k, float inner, float outer,
                                float* out) {
  return HWY_DYNAMIC_DISPATCH(MaskColourWeightSimd)(L, A, B, C, count, samples, k, inner, outer, out);
}

} // namespace pm::develop
#endif
