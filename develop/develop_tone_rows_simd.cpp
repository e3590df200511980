// SPDX-License-Identifier: GPL-3.0-or-later
// The linear tone stages over planar rows: Highway kernel (SSE4, AVX2, AVX-512 and the portable
// fallback, chosen at run time) and its scalar reference.
// This file includes itself once per target, so it stays out of unity batches (the build's
// rule for *_simd.cpp files, which also limits the targets).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/develop_tone_rows_simd.cpp"
// clang-format off
// The order matters: the per-target passes first, then the ops and the math on top of them.
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>
// clang-format on

#include <algorithm>
#include <cmath>

#include "develop/develop_stages_linear.h"
#include "develop/develop_tone_rows.h"

HWY_BEFORE_NAMESPACE();
namespace pm::develop {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Hermite step between a and b; a plain step when the band has no width.
template <class D, class V> HWY_INLINE V ToneSmoothstep(D d, float a, float b, V x) {
  if (!(b > a)) return hn::IfThenElse(hn::Ge(x, hn::Set(d, b)), hn::Set(d, 1.0f), hn::Zero(d));
  V t = hn::Mul(hn::Sub(x, hn::Set(d, a)), hn::Set(d, 1.0f / (b - a)));
  t = hn::Min(hn::Max(t, hn::Zero(d)), hn::Set(d, 1.0f));
  return hn::Mul(hn::Mul(t, t), hn::NegMulAdd(hn::Set(d, 2.0f), t, hn::Set(d, 3.0f)));
}

template <class D, class V> HWY_INLINE V ToneExp2(D d, V x) {
  return hn::Exp(d, hn::Mul(x, hn::Set(d, 0.69314718055994531f)));
}

// 0.18·max(v/0.18, 1e-5)^k
template <class D, class V> HWY_INLINE V TonePowAboutGrey(D d, V v, float k) {
  V ratio = hn::Max(hn::Mul(v, hn::Set(d, 1.0f / 0.18f)), hn::Set(d, 1e-5f));
  return hn::Mul(hn::Set(d, 0.18f), hn::Exp(d, hn::Mul(hn::Set(d, k), hn::Log(d, ratio))));
}

void LinearToneRowsSimd(const DevelopUniforms& u, float* HWY_RESTRICT pr, float* HWY_RESTRICT pg,
                        float* HWY_RESTRICT pb, std::size_t n) {
  const hn::ScalableTag<float> d;
  using V = hn::Vec<decltype(d)>;
  const std::size_t lanes = hn::Lanes(d);
  const float gain = std::exp2(u.uExposure);
  const float tw = std::min(gain * u.uToneWhite, 1.0f);
  const float gw = std::min(gain, 1.0f);
  const float k = std::exp2(u.uContrast);
  const bool whites = std::fabs(u.uWhites) > 0.001f, blacks = std::fabs(u.uBlacks) > 0.001f,
             dehaze = std::fabs(u.uDehaze) > 0.001f;
  const V kr = hn::Set(d, u.kLum.r), kg = hn::Set(d, u.kLum.g), kb = hn::Set(d, u.kLum.b);
  const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
  auto lum = [&](V r, V g, V b) { return hn::MulAdd(b, kb, hn::MulAdd(g, kg, hn::Mul(r, kr))); };

  auto body = [&](float* r0, float* g0, float* b0) {
    V r = hn::Mul(hn::Mul(hn::LoadU(d, r0), hn::Set(d, u.uWB.r)), hn::Set(d, gain));
    V g = hn::Mul(hn::Mul(hn::LoadU(d, g0), hn::Set(d, u.uWB.g)), hn::Set(d, gain));
    V b = hn::Mul(hn::Mul(hn::LoadU(d, b0), hn::Set(d, u.uWB.b)), hn::Set(d, gain));
    // Shadows (clamps at 0 whatever the amount).
    V f = hn::MulAdd(hn::Set(d, u.uShadows * 1.10f),
                     hn::Sub(one, ToneSmoothstep(d, 0.0f, 0.30f * tw, lum(r, g, b))), one);
    r = hn::Max(hn::Mul(r, f), zero), g = hn::Max(hn::Mul(g, f), zero), b = hn::Max(hn::Mul(b, f), zero);
    // Highlights.
    f = ToneExp2(d,
                 hn::Mul(hn::Set(d, u.uHighlights * 0.8f), ToneSmoothstep(d, 0.30f * tw, tw, lum(r, g, b))));
    r = hn::Mul(r, f), g = hn::Mul(g, f), b = hn::Mul(b, f);
    if (whites) {
      V mw = ToneSmoothstep(d, 0.55f * tw, tw, lum(r, g, b));
      f = ToneExp2(d, hn::Mul(hn::Set(d, u.uWhites * 0.5f), hn::Mul(mw, mw)));
      r = hn::Mul(r, f), g = hn::Mul(g, f), b = hn::Mul(b, f);
    }
    if (blacks) {
      V mb = hn::Sub(one, ToneSmoothstep(d, 0.0f, 0.10f * gw, lum(r, g, b)));
      if (u.uBlacks < 0.0f) {
        f = hn::MulAdd(hn::Set(d, u.uBlacks * 0.9f), mb, one);
        r = hn::Mul(r, f), g = hn::Mul(g, f), b = hn::Mul(b, f);
      } else {
        f = hn::Mul(hn::Set(d, u.uBlacks * 0.03f * gw), mb);
        r = hn::Add(r, f), g = hn::Add(g, f), b = hn::Add(b, f);
      }
      r = hn::Max(r, zero), g = hn::Max(g, zero), b = hn::Max(b, zero);
    }
    if (dehaze) {
      const float t = 1.0f - 0.35f * std::fabs(u.uDehaze);
      if (u.uDehaze > 0.0f) {
        const V air = hn::Set(d, (1.0f - t) * gw), inv = hn::Set(d, 1.0f / t);
        r = hn::Max(hn::Mul(hn::Sub(r, air), inv), zero);
        g = hn::Max(hn::Mul(hn::Sub(g, air), inv), zero);
        b = hn::Max(hn::Mul(hn::Sub(b, air), inv), zero);
      } else {
        const V tv = hn::Set(d, t), fog = hn::Set(d, (1.0f - t) * gw);
        r = hn::MulAdd(r, tv, fog), g = hn::MulAdd(g, tv, fog), b = hn::MulAdd(b, tv, fog);
      }
    }
    // Contrast: per channel in the shadows, by luminance ratio toward the highlights.
    V Lc = lum(hn::Max(r, zero), hn::Max(g, zero), hn::Max(b, zero));
    V lcGain = hn::Div(TonePowAboutGrey(d, Lc, k), hn::Max(Lc, hn::Set(d, 1e-6f)));
    V w = ToneSmoothstep(d, 0.45f, 1.0f, Lc), iw = hn::Sub(one, w);
    r = hn::MulAdd(TonePowAboutGrey(d, r, k), iw, hn::Mul(hn::Mul(r, lcGain), w));
    g = hn::MulAdd(TonePowAboutGrey(d, g, k), iw, hn::Mul(hn::Mul(g, lcGain), w));
    b = hn::MulAdd(TonePowAboutGrey(d, b, k), iw, hn::Mul(hn::Mul(b, lcGain), w));
    hn::StoreU(r, d, r0), hn::StoreU(g, d, g0), hn::StoreU(b, d, b0);
  };

  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) body(pr + i, pg + i, pb + i);
  if (i < n) {
    // The tail through a full vector of scratch, so no lane reads past the rows.
    constexpr std::size_t kMax = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN float tr[kMax] = {}, tg[kMax] = {}, tb[kMax] = {};
    const std::size_t rest = n - i;
    std::copy_n(pr + i, rest, tr), std::copy_n(pg + i, rest, tg), std::copy_n(pb + i, rest, tb);
    body(tr, tg, tb);
    std::copy_n(tr, rest, pr + i), std::copy_n(tg, rest, pg + i), std::copy_n(tb, rest, pb + i);
  }
}

int64_t ToneRowsTarget() {
  return HWY_TARGET;
}

} // namespace HWY_NAMESPACE
} // namespace pm::develop
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace pm::develop {

HWY_EXPORT(LinearToneRowsSimd);
HWY_EXPORT(ToneRowsTarget);

int64_t linearToneRowsTarget() {
  return HWY_DYNAMIC_DISPATCH(ToneRowsTarget)();
}

void linearToneRows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n) {
  HWY_DYNAMIC_DISPATCH(LinearToneRowsSimd)(u, r, g, b, n);
}

void linearToneRowsScalar(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n) {
  const LocalSamples none{};
  DevelopUniforms global = u;
  global.uLocOn = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    LinearState s;
    s.c = Vec3f(r[i], g[i], b[i]);
    stageWhiteBalanceExposure(global, none, s);
    stageShadows(global, none, s);
    stageHighlights(global, s);
    if (std::fabs(global.uWhites) > 0.001f) stageWhites(global, s);
    if (std::fabs(global.uBlacks) > 0.001f) stageBlacks(global, s);
    if (std::fabs(global.uDehaze) > 0.001f) stageDehaze(global, s);
    stageContrast(global, none, s);
    r[i] = s.c.r, g[i] = s.c.g, b[i] = s.c.b;
  }
}

} // namespace pm::develop
#endif // HWY_ONCE
