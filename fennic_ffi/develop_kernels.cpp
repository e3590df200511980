// SPDX-License-Identifier: GPL-3.0-or-later
// Row kernels of the float develop: level scaling, the Bayer and superpixel demosaics and the
// output colour conversion, compiled for every vector target and chosen at run time, with the
// scalar references beside them. The vector code performs the scalar code's operations in the
// same order (the library is built without floating-point contraction), so both give the same
// bits; spans too short for a vector and vectors holding non-finite colours take the scalar code.
//
// This file is included once per target by Highway's foreach_target and is kept out of unity
// builds.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fennic_ffi/develop_kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fennic_ffi/develop_kernels.h"

#include <cmath>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace fennic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Where a Bayer output channel takes its value from, per photosite parity.
enum BayerSource { kZero, kOwn, kHorizontal, kVertical, kGreen, kOpposite };

// The channel sources of a site of colour c whose row's other colour is `other` (the order of
// writes matters when the pattern is degenerate).
inline void bayerSources(uint8_t c, uint8_t other, BayerSource src[3]) {
  src[0] = src[1] = src[2] = kZero;
  if (c == 1) {
    src[1] = kOwn;
    src[other] = kHorizontal;
    src[2 - other] = kVertical;
  } else {
    src[c] = kOwn;
    src[1] = kGreen;
    src[2 - c] = kOpposite;
  }
}

template <class V> HWY_INLINE V pickSource(BayerSource s, V zero, V own, V h, V v, V green, V opposite) {
  switch (s) {
  case kOwn:
    return own;
  case kHorizontal:
    return h;
  case kVertical:
    return v;
  case kGreen:
    return green;
  case kOpposite:
    return opposite;
  default:
    return zero;
  }
}

template <typename T, class D> HWY_INLINE hn::Vec<D> loadAsFloat(D d, const T* p) {
  if constexpr (std::is_same_v<T, float>) {
    return hn::LoadU(d, p);
  } else {
    const hn::Rebind<uint16_t, D> du16;
    const hn::Rebind<int32_t, D> di32;
    return hn::ConvertTo(d, hn::PromoteTo(di32, hn::LoadU(du16, p)));
  }
}

template <typename T>
void levelRowT(const T* HWY_RESTRICT in, const float* HWY_RESTRICT black, const float* HWY_RESTRICT inv_range,
               float gain_even, float gain_odd, size_t n, float* HWY_RESTRICT out) {
  const hn::ScalableTag<float> d;
  const size_t N = hn::Lanes(d);
  // Gains of a vector starting at an even and at an odd index (odd starts only with one lane).
  const auto even_start = hn::OddEven(hn::Set(d, gain_odd), hn::Set(d, gain_even));
  const auto odd_start = hn::OddEven(hn::Set(d, gain_even), hn::Set(d, gain_odd));
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const auto v = loadAsFloat(d, in + i);
    const auto m = hn::Mul(hn::Sub(v, hn::LoadU(d, black + i)), hn::LoadU(d, inv_range + i));
    hn::StoreU(hn::Mul(m, (i & 1) ? odd_start : even_start), d, out + i);
  }
  if (i < n) {
    // The tail keeps the parity of its first element.
    const float ge = (i & 1) ? gain_odd : gain_even, go = (i & 1) ? gain_even : gain_odd;
    levelRowReference(in + i, black + i, inv_range + i, ge, go, n - i, out + i);
  }
}

void LevelRowU16(const uint16_t* in, const float* black, const float* inv_range, float gain_even,
                 float gain_odd, size_t n, float* out) {
  levelRowT(in, black, inv_range, gain_even, gain_odd, n, out);
}

void LevelRowF32(const float* in, const float* black, const float* inv_range, float gain_even, float gain_odd,
                 size_t n, float* out) {
  levelRowT(in, black, inv_range, gain_even, gain_odd, n, out);
}

void BayerRow(const float* const rows[5], size_t n, const uint8_t colour[2], const float inv_gains[3],
              float* r, float* g, float* b) {
  const hn::ScalableTag<float> d;
  const size_t N = hn::Lanes(d);
  BayerSource src[2][3];
  bayerSources(colour[0], colour[1], src[0]);
  bayerSources(colour[1], colour[0], src[1]);
  const auto zero = hn::Zero(d);
  const auto k5 = hn::Set(d, 5.0f), k4 = hn::Set(d, 4.0f), k2 = hn::Set(d, 2.0f), k6 = hn::Set(d, 6.0f);
  const auto k05 = hn::Set(d, 0.5f), k15 = hn::Set(d, 1.5f), k8th = hn::Set(d, 0.125f);
  const hn::Vec<decltype(d)> inv[3] = {hn::Set(d, inv_gains[0]), hn::Set(d, inv_gains[1]),
                                       hn::Set(d, inv_gains[2])};
  float* const outs[3] = {r, g, b};
  const float *up2 = rows[0], *up1 = rows[1], *mid = rows[2], *dn1 = rows[3], *dn2 = rows[4];
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const auto C = hn::LoadU(d, mid + i);
    const auto left = hn::LoadU(d, mid + i - 1), right = hn::LoadU(d, mid + i + 1);
    const auto above = hn::LoadU(d, up1 + i), below = hn::LoadU(d, dn1 + i);
    const auto plus = hn::Add(hn::Add(hn::Add(above, below), left), right);
    const auto cross = hn::Add(
        hn::Add(hn::Add(hn::LoadU(d, up1 + i - 1), hn::LoadU(d, up1 + i + 1)), hn::LoadU(d, dn1 + i - 1)),
        hn::LoadU(d, dn1 + i + 1));
    const auto far_h = hn::Add(hn::LoadU(d, mid + i - 2), hn::LoadU(d, mid + i + 2));
    const auto far_v = hn::Add(hn::LoadU(d, up2 + i), hn::LoadU(d, dn2 + i));
    const auto h = hn::Mul(
        hn::Add(hn::Sub(hn::Sub(hn::Add(hn::Mul(k5, C), hn::Mul(k4, hn::Add(left, right))), cross), far_h),
                hn::Mul(k05, far_v)),
        k8th);
    const auto v = hn::Mul(
        hn::Add(hn::Sub(hn::Sub(hn::Add(hn::Mul(k5, C), hn::Mul(k4, hn::Add(above, below))), cross), far_v),
                hn::Mul(k05, far_h)),
        k8th);
    const auto green =
        hn::Mul(hn::Sub(hn::Sub(hn::Add(hn::Mul(k4, C), hn::Mul(k2, plus)), far_h), far_v), k8th);
    const auto opposite = hn::Mul(
        hn::Sub(hn::Add(hn::Mul(k6, C), hn::Mul(k2, cross)), hn::Mul(k15, hn::Add(far_h, far_v))), k8th);
    // Lane parity follows the span index (vectors start at even indexes unless they hold one lane).
    const size_t p0 = i & 1, p1 = (i + 1) & 1;
    for (int k = 0; k < 3; ++k) {
      const auto even_lanes = pickSource(src[p0][k], zero, C, h, v, green, opposite);
      const auto odd_lanes = pickSource(src[p1][k], zero, C, h, v, green, opposite);
      hn::StoreU(hn::Mul(hn::OddEven(odd_lanes, even_lanes), inv[k]), d, outs[k] + i);
    }
  }
  if (i < n) {
    const float* shifted[5] = {up2 + i, up1 + i, mid + i, dn1 + i, dn2 + i};
    const uint8_t tail_colour[2] = {colour[i & 1], colour[(i + 1) & 1]};
    bayerRowReference(shifted, n - i, tail_colour, inv_gains, r + i, g + i, b + i);
  }
}

// sum / count, 0 for no count. Dividing by 1, 2 or 4 equals multiplying by the exact reciprocal.
template <class D, class V> HWY_INLINE V mean(D d, V sum, int count) {
  switch (count) {
  case 0:
    return hn::Zero(d);
  case 1:
    return sum;
  case 2:
    return hn::Mul(sum, hn::Set(d, 0.5f));
  case 4:
    return hn::Mul(sum, hn::Set(d, 0.25f));
  default:
    return hn::Div(sum, hn::Set(d, float(count)));
  }
}

void SuperpixelRow(const float* top, const float* bottom, size_t n, const uint8_t colours[4], float* r,
                   float* g, float* b) {
  const hn::ScalableTag<float> d;
  const size_t N = hn::Lanes(d);
  int count[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k)
    if (colours[k] <= 2) ++count[colours[k]];
  float* const outs[3] = {r, g, b};
  size_t i = 0;
  for (; i + N <= n; i += N) {
    hn::Vec<decltype(d)> vals[4];
    hn::LoadInterleaved2(d, top + 2 * i, vals[0], vals[1]);
    hn::LoadInterleaved2(d, bottom + 2 * i, vals[2], vals[3]);
    hn::Vec<decltype(d)> sum[3] = {hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    for (int k = 0; k < 4; ++k)
      if (colours[k] <= 2) sum[colours[k]] = hn::Add(sum[colours[k]], vals[k]);
    for (int c = 0; c < 3; ++c) hn::StoreU(mean(d, sum[c], count[c]), d, outs[c] + i);
  }
  if (i < n) superpixelRowReference(top + 2 * i, bottom + 2 * i, n - i, colours, r + i, g + i, b + i);
}

template <class D, class V> HWY_INLINE V clamp01(D d, V v) {
  return hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 1.0f));
}

template <class D, class V> HWY_INLINE V smooth(D d, V v) {
  return hn::Mul(hn::Mul(v, v), hn::Sub(hn::Set(d, 3.0f), hn::Mul(hn::Set(d, 2.0f), v)));
}

void ColourRow(const ColourStep& step, const float* r, const float* g, const float* b, size_t n, float* rgb) {
  const hn::ScalableTag<float> d;
  using V = hn::Vec<decltype(d)>;
  const size_t N = hn::Lanes(d);
  const V zero = hn::Zero(d);
  const float* const ins[3] = {r, g, b};
  size_t i = 0;
  const V top = hn::Set(d, kMaxOutputValue);
  if (!step.has_model) {
    const V gain[3] = {hn::Set(d, step.gains[0]), hn::Set(d, step.gains[1]), hn::Set(d, step.gains[2])};
    for (; i + N <= n; i += N) {
      V out[3];
      for (int c = 0; c < 3; ++c) {
        const V x = hn::Mul(hn::LoadU(d, ins[c] + i), gain[c]);
        out[c] = hn::IfThenElseZero(hn::IsFinite(x), hn::Min(hn::Max(x, zero), top));
      }
      hn::StoreInterleaved3(out[0], out[1], out[2], d, rgb + 3 * i);
    }
  } else {
    const ProxyColourModel& m = step.model;
    const float level = m.reference_level;
    const V input_clamp = hn::Set(d, kProxyInputClamp), level_v = hn::Set(d, level);
    const V gain[3] = {hn::Set(d, m.gains[0]), hn::Set(d, m.gains[1]), hn::Set(d, m.gains[2])};
    const V cap[3] = {hn::Set(d, kProxyCapFactor * m.gains[0]), hn::Set(d, kProxyCapFactor * m.gains[1]),
                      hn::Set(d, kProxyCapFactor * m.gains[2])};
    V mat[9];
    for (int k = 0; k < 9; ++k) mat[k] = hn::Set(d, m.matrix[k]);
    const V knee = hn::Set(d, kProxyKnee), knee_width = hn::Set(d, kProxyKneeWidth);
    const V sat_threshold = hn::Set(d, kProxySatThreshold), sat_width = hn::Set(d, kProxySatWidth);
    const V min_max = hn::Set(d, kProxyMinMax);
    auto convert = [&](const V q[3], V o[3]) {
      for (int k = 0; k < 3; ++k)
        o[k] = hn::Add(hn::Add(hn::Mul(mat[3 * k], q[0]), hn::Mul(mat[3 * k + 1], q[1])),
                       hn::Mul(mat[3 * k + 2], q[2]));
    };
    for (; i + N <= n; i += N) {
      V p[3];
      for (int c = 0; c < 3; ++c) {
        const V v = hn::Mul(hn::LoadU(d, ins[c] + i), hn::Set(d, 1.0f));
        p[c] = hn::IfThenElseZero(hn::IsFinite(v), hn::Min(hn::Max(v, zero), input_clamp));
        if (level != 1.0f) p[c] = hn::Div(p[c], level_v);
      }
      V q[3] = {hn::Mul(p[0], gain[0]), hn::Mul(p[1], gain[1]), hn::Mul(p[2], gain[2])};
      V o[3];
      convert(q, o);
      // Highlights: pull the colour towards neutral where a channel nears its clip point (most
      // vectors hold none), unless the output colour is strongly saturated.
      const V peak = hn::Max(hn::Max(p[0], p[1]), p[2]);
      const auto high = peak > knee;
      if (!hn::AllFalse(d, high)) {
        const V s1 = smooth(d, clamp01(d, hn::Div(hn::Sub(peak, knee), knee_width)));
        const V omax = hn::Max(hn::Max(o[0], o[1]), o[2]);
        const V omin = hn::Min(hn::Min(o[0], o[1]), o[2]);
        V a = hn::IfThenElse(omax > min_max, hn::Sub(hn::Div(omin, omax), sat_threshold),
                             hn::Neg(sat_threshold));
        a = clamp01(d, hn::Div(a, sat_width));
        const V t = hn::Mul(s1, smooth(d, a));
        const auto pull = hn::And(high, t > zero);
        if (!hn::AllFalse(d, pull)) {
          const V lvl = hn::Max(hn::Max(hn::Max(zero, hn::Min(q[0], cap[0])), hn::Min(q[1], cap[1])),
                                hn::Min(q[2], cap[2]));
          for (int c = 0; c < 3; ++c)
            q[c] = hn::IfThenElse(pull, hn::Add(q[c], hn::Mul(t, hn::Sub(hn::Max(lvl, q[c]), q[c]))), q[c]);
          convert(q, o);
        }
      }
      if (!hn::AllTrue(d, hn::IsFinite(hn::Add(hn::Add(o[0], o[1]), o[2])))) {
        // Overflowing models: the scalar code decides these pixels.
        colourRowReference(step, r + i, g + i, b + i, N, rgb + 3 * i);
        continue;
      }
      // Colours past the output's primaries: each channel clipped at 0.
      V out[3] = {hn::Max(o[0], zero), hn::Max(o[1], zero), hn::Max(o[2], zero)};
      if (level != 1.0f)
        for (int c = 0; c < 3; ++c) out[c] = hn::Mul(out[c], level_v);
      // The model's gains and matrix can lift a clamped input past the output's ceiling.
      for (int c = 0; c < 3; ++c)
        out[c] = hn::IfThenElseZero(hn::IsFinite(out[c]), hn::Min(hn::Max(out[c], zero), top));
      hn::StoreInterleaved3(out[0], out[1], out[2], d, rgb + 3 * i);
    }
  }
  if (i < n) colourRowReference(step, r + i, g + i, b + i, n - i, rgb + 3 * i);
}

} // namespace HWY_NAMESPACE
} // namespace fennic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fennic {

HWY_EXPORT(LevelRowU16);
HWY_EXPORT(LevelRowF32);
HWY_EXPORT(BayerRow);
HWY_EXPORT(SuperpixelRow);
HWY_EXPORT(ColourRow);

void levelRow(const uint16_t* in, const float* black, const float* inv_range, float gain_even, float gain_odd,
              size_t n, float* out) {
  HWY_DYNAMIC_DISPATCH(LevelRowU16)(in, black, inv_range, gain_even, gain_odd, n, out);
}

void levelRow(const float* in, const float* black, const float* inv_range, float gain_even, float gain_odd,
              size_t n, float* out) {
  HWY_DYNAMIC_DISPATCH(LevelRowF32)(in, black, inv_range, gain_even, gain_odd, n, out);
}

void bayerRow(const float* const rows[5], size_t n, const uint8_t colour[2], const float inv_gains[3],
              float* r, float* g, float* b) {
  HWY_DYNAMIC_DISPATCH(BayerRow)(rows, n, colour, inv_gains, r, g, b);
}

void superpixelRow(const float* top, const float* bottom, size_t n, const uint8_t colours[4], float* r,
                   float* g, float* b) {
  HWY_DYNAMIC_DISPATCH(SuperpixelRow)(top, bottom, n, colours, r, g, b);
}

void colourRow(const ColourStep& step, const float* r, const float* g, const float* b, size_t n, float* rgb) {
  HWY_DYNAMIC_DISPATCH(ColourRow)(step, r, g, b, n, rgb);
}

namespace {

template <typename T>
void levelRowScalar(const T* in, const float* black, const float* inv_range, float gain_even, float gain_odd,
                    size_t n, float* out) {
  for (size_t i = 0; i < n; ++i)
    out[i] = ((float(in[i]) - black[i]) * inv_range[i]) * ((i & 1) ? gain_odd : gain_even);
}

inline float safeOutput(float v) {
  if (!std::isfinite(v)) return 0.0f;
  return v < 0.0f ? 0.0f : (v > kMaxOutputValue ? kMaxOutputValue : v);
}

} // namespace

void levelRowReference(const uint16_t* in, const float* black, const float* inv_range, float gain_even,
                       float gain_odd, size_t n, float* out) {
  levelRowScalar(in, black, inv_range, gain_even, gain_odd, n, out);
}

void levelRowReference(const float* in, const float* black, const float* inv_range, float gain_even,
                       float gain_odd, size_t n, float* out) {
  levelRowScalar(in, black, inv_range, gain_even, gain_odd, n, out);
}

void bayerRowReference(const float* const rows[5], size_t n, const uint8_t colour[2],
                       const float inv_gains[3], float* r, float* g, float* b) {
  const float *up2 = rows[0], *up1 = rows[1], *mid = rows[2], *dn1 = rows[3], *dn2 = rows[4];
  float* const outs[3] = {r, g, b};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = colour[i & 1];
    const float C = mid[i];
    float rgb[3] = {0, 0, 0};
    const float plus = up1[i] + dn1[i] + mid[i - 1] + mid[i + 1];
    const float cross = up1[i - 1] + up1[i + 1] + dn1[i - 1] + dn1[i + 1];
    const float far_h = mid[i - 2] + mid[i + 2];
    const float far_v = up2[i] + dn2[i];
    if (c == 1) {
      const uint8_t hc = colour[(i + 1) & 1];
      const float h = (5 * C + 4 * (mid[i - 1] + mid[i + 1]) - cross - far_h + 0.5f * far_v) / 8;
      const float v = (5 * C + 4 * (up1[i] + dn1[i]) - cross - far_v + 0.5f * far_h) / 8;
      rgb[1] = C;
      rgb[hc] = h;
      rgb[2 - hc] = v;
    } else {
      const float gr = (4 * C + 2 * plus - far_h - far_v) / 8;
      const float o = (6 * C + 2 * cross - 1.5f * (far_h + far_v)) / 8;
      rgb[c] = C;
      rgb[1] = gr;
      rgb[2 - c] = o;
    }
    for (int k = 0; k < 3; ++k) outs[k][i] = rgb[k] * inv_gains[k];
  }
}

void superpixelRowReference(const float* top, const float* bottom, size_t n, const uint8_t colours[4],
                            float* r, float* g, float* b) {
  float* const outs[3] = {r, g, b};
  for (size_t i = 0; i < n; ++i) {
    const float vals[4] = {top[2 * i], top[2 * i + 1], bottom[2 * i], bottom[2 * i + 1]};
    float sum[3] = {0, 0, 0};
    int count[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      if (colours[k] > 2) continue;
      sum[colours[k]] += vals[k];
      ++count[colours[k]];
    }
    for (int c = 0; c < 3; ++c) outs[c][i] = count[c] ? sum[c] / float(count[c]) : 0.0f;
  }
}

void colourRowReference(const ColourStep& step, const float* r, const float* g, const float* b, size_t n,
                        float* rgb) {
  const float* const ins[3] = {r, g, b};
  if (!step.has_model) {
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = safeOutput(ins[c][i] * step.gains[c]);
    return;
  }
  const float l = step.model.reference_level;
  for (size_t i = 0; i < n; ++i) {
    float p[3];
    for (int c = 0; c < 3; ++c) {
      const float v = ins[c][i] * 1.0f;
      p[c] = std::isfinite(v) ? std::fmin(std::fmax(v, 0.0f), kProxyInputClamp) : 0.0f;
    }
    float* o = rgb + 3 * i;
    if (l == 1.0f) {
      apply_proxy_colour(step.model, p, o);
    } else {
      for (int c = 0; c < 3; ++c) p[c] /= l;
      apply_proxy_colour(step.model, p, o);
      for (int c = 0; c < 3; ++c) o[c] *= l;
    }
    for (int c = 0; c < 3; ++c) o[c] = safeOutput(o[c]);
  }
}

} // namespace fennic
#undef HWY_TARGET_INCLUDE
#endif // HWY_ONCE
