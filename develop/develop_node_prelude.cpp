// SPDX-License-Identifier: GPL-3.0-or-later
// The scalar node prelude: the float reference of the vector forms.
#include "develop/develop_node_prelude.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace node_prelude_detail {

// log10 and 10^x through log2 and exp2, as the vector forms compute them.
float log10f2(float x) {
  // The factor is log10(2), since log10(x) = log2(x)·log10(2); exp10f2 uses its reciprocal,
  // log2(10).
  return std::log2(x) * 0.30102999566398120f;
}
float exp10f2(float x) {
  return std::exp2(x * 3.32192809488736235f);
}
// Gives 0 for zero, negative and NaN bases, so std::pow never gets a negative base with a
// fractional exponent, which would yield NaN.
float powf0(float x, float y) {
  return x > 0.0f ? std::pow(x, y) : 0.0f;
}
// Floor rather than truncation, so negative input wraps upwards: −0.25 gives 0.75. Hue arithmetic
// relies on this.
float fractf(float x) {
  return x - std::floor(x);
}

// Below the threshold a straight line replaces the cube root, so zero and negative channels stay
// on a finite slope; 0 gives 16/116.
float labF(float t) {
  return t > 0.008856451679035631f ? std::cbrt(t) : 7.787037037037037f * t + 16.0f / 116.0f;
}
// Undoes labF, choosing the branch by the cube of f because that is the linear value labF
// compared. On the line, f = 16/116 returns to 0.
float labFInv(float f) {
  const float f3 = f * f * f;
  return f3 > 0.008856451679035631f ? f3 : (116.0f * f - 16.0f) / 903.2962962962963f;
}
// Hue as a 0..1 turn. mx must be copied from one of c's channels, as the sector is found by exact
// equality; on a tie red wins over green, and green over blue. Greys have no hue and return 0.
float hue(Vec3f c, float mx, float chroma) {
  if (chroma <= 1e-7f) return 0.0f;
  float h;
  if (mx == c.r)
    h = (c.g - c.b) / chroma;
  else if (mx == c.g)
    h = (c.b - c.r) / chroma + 2.0f;
  else
    h = (c.r - c.g) / chroma + 4.0f;
  // The red sector can be negative, and adding a full turn brings it back: (1, 0, 0.5) gives h =
  // −0.5, then fract(0.9167) = 0.9167.
  return fractf(h / 6.0f + 1.0f);
}
// The fully saturated colour of a hue, each channel being a clamped triangle wave shifted by a
// third of a turn. For h = 0 the waves give 2, 0 and 0 before the clamp, hence pure red.
Vec3f hueRGB(float h) {
  auto ch = [h](float o) { return clampf(std::fabs(fractf(h + o) * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f); };
  return {ch(1.0f), ch(2.0f / 3.0f), ch(1.0f / 3.0f)};
}

} // namespace node_prelude_detail

// Encodes one linear channel. t is a whole-number curve code held in a float, so the tests sit
// halfway between codes and run in ascending order, except that codes above 16.5 are taken first;
// what passes every test uses the last formula. nodeTFDec has the same ladder, so a branch changed
// here needs its counterpart changed there.
float nodeTFEnc(float x, float t) {
  namespace d = node_prelude_detail;
  if (t < 0.5f) return x;
  if (t > 16.5f) {
    x = std::max(x, 0.0f);
    // The two pieces meet at 1/512, where both give 0.03125, the value nodeTFDec switches at.
    return x < 0.001953125f ? 16.0f * x : d::powf0(x, 1.0f / 1.8f);
  }
  if (t < 1.5f) {
    x = std::max(x, 0.0f);
    return x <= 0.0031308f ? 12.92f * x : 1.055f * d::powf0(x, 1.0f / 2.4f) - 0.055f;
  }
  if (t < 2.5f) {
    x = std::max(x, 0.0f);
    return x < 0.018f ? 4.5f * x : 1.099f * d::powf0(x, 0.45f) - 0.099f;
  }
  if (t < 3.5f) return d::powf0(x, 1.0f / 2.2f);
  if (t < 4.5f) return d::powf0(x, 1.0f / 2.4f);
  if (t < 5.5f) return d::powf0(x, 1.0f / 2.6f);
  if (t < 6.5f)
    return x > 0.010591f ? 0.247190f * d::log10f2(5.555556f * x + 0.052272f) + 0.385537f
                         : 5.367655f * x + 0.092809f;
  if (t < 7.5f) {
    namespace k = node_curve;
    // The linear piece is 0 at kLogC4T, which is why the decoder chooses its branch by the sign of
    // v.
    return x >= k::kLogC4T ? (std::log2(k::kLogC4A * x + 64.0f) - 6.0f) / 14.0f * k::kLogC4B + k::kLogC4C
                           : (x - k::kLogC4T) / k::kLogC4S;
  }
  if (t < 8.5f)
    return x < 0.005f ? 8.283605932402494f * x + 0.09246575342465753f
                      : 0.08692876065491224f * std::log(x + 0.005494072432257808f) + 0.5300133392291939f;
  if (t < 9.5f) return x <= 0.00262409f ? 10.44426855f * x : (std::log2(x + 0.0075f) + 7.0f) * 0.07329248f;
  if (t < 10.5f)
    return x >= 0.01125f ? (420.0f + d::log10f2((x + 0.01f) / 0.19f) * 261.5f) / 1023.0f
                         : (x * (171.2102946929f - 95.0f) / 0.01125f + 95.0f) / 1023.0f;
  if (t < 11.5f) return x < 0.01f ? 5.6f * x + 0.125f : 0.241514f * d::log10f2(x + 0.00873f) + 0.598206f;
  if (t < 12.5f) {
    const float y = x + 0.01f;
    // At y = 0, that is x = −0.01, both pieces give 0, so the decoder can again test the sign.
    return y < 0.0f ? 15.1927f * y : 0.224282f * d::log10f2(155.975327f * y + 1.0f);
  }
  if (t < 13.5f) {
    // Zero and all negatives share one code, about −0.358, which decodes to about 0: the sign is
    // lost on this curve.
    if (x <= 0.0f) return (-16.0f + 9.72f) / 17.52f;
    if (x < 3.0517578125e-05f) return (std::log2(1.52587890625e-05f + 0.5f * x) + 9.72f) / 17.52f;
    return (std::log2(x) + 9.72f) / 17.52f;
  }
  if (t < 14.5f)
    return x <= 0.0078125f ? 10.5402377416545f * x + 0.0729055341958355f : (std::log2(x) + 9.72f) / 17.52f;
  if (t < 15.5f) {
    // ((c1 + c2 y) / (1 + c3 y))^m2 with the ratio written as 1 + d: c1 − 1 and c2 − c3 are both
    // ∓0.1640625, so d is exact enough for the steep power to keep float precision.
    const float y = d::powf0(std::max(x, 0.0f) * 0.0203f, 0.1593017578125f);
    // Linear black gives y = 0 and dr = −0.1640625, so it encodes to about 7e-7 rather than
    // exactly 0.
    const float dr = 0.1640625f * (y - 1.0f) / (1.0f + 18.6875f * y);
    return std::exp(78.84375f * std::log1p(dr));
  }
  // The pieces meet at e = 1/12, where the square root gives 0.5, the decoder's switch point.
  const float e = std::max(x, 0.0f) * node_curve::kHlgRef;
  return e <= 1.0f / 12.0f ? std::sqrt(3.0f * e)
                           : 0.17883277f * std::log(12.0f * e - 0.28466892f) + 0.55991073f;
}

// Inverse of nodeTFEnc for the same t. Its thresholds are encoded values, the images of the
// encoder's linear ones: 4.5 · 0.018 = 0.081, for example. Curves that clamp negatives when
// encoding clamp them here too.
float nodeTFDec(float v, float t) {
  namespace d = node_prelude_detail;
  if (t < 0.5f) return v;
  if (t > 16.5f) {
    v = std::max(v, 0.0f);
    return v < 0.03125f ? v / 16.0f : d::powf0(v, 1.8f);
  }
  if (t < 1.5f) {
    v = std::max(v, 0.0f);
    return v <= 0.04045f ? v / 12.92f : d::powf0((v + 0.055f) / 1.055f, 2.4f);
  }
  if (t < 2.5f) {
    v = std::max(v, 0.0f);
    return v < 0.081f ? v / 4.5f : d::powf0((v + 0.099f) / 1.099f, 1.0f / 0.45f);
  }
  if (t < 3.5f) return d::powf0(v, 2.2f);
  if (t < 4.5f) return d::powf0(v, 2.4f);
  if (t < 5.5f) return d::powf0(v, 2.6f);
  if (t < 6.5f)
    return v > 5.367655f * 0.010591f + 0.092809f
               ? (d::exp10f2((v - 0.385537f) / 0.247190f) - 0.052272f) / 5.555556f
               : (v - 0.092809f) / 5.367655f;
  if (t < 7.5f) {
    namespace k = node_curve;
    return v >= 0.0f ? (std::exp2(14.0f * (v - k::kLogC4C) / k::kLogC4B + 6.0f) - 64.0f) / k::kLogC4A
                     : v * k::kLogC4S + k::kLogC4T;
  }
  if (t < 8.5f)
    return v < 8.283605932402494f * 0.005f + 0.09246575342465753f
               ? (v - 0.09246575342465753f) / 8.283605932402494f
               : std::exp((v - 0.5300133392291939f) / 0.08692876065491224f) - 0.005494072432257808f;
  if (t < 9.5f) return v <= 0.02740668f ? v / 10.44426855f : std::exp2(v / 0.07329248f - 7.0f) - 0.0075f;
  if (t < 10.5f)
    return v >= 171.2102946929f / 1023.0f ? d::exp10f2((1023.0f * v - 420.0f) / 261.5f) * 0.19f - 0.01f
                                          : (1023.0f * v - 95.0f) * 0.01125f / (171.2102946929f - 95.0f);
  if (t < 11.5f) return v < 0.181f ? (v - 0.125f) / 5.6f : d::exp10f2((v - 0.598206f) / 0.241514f) - 0.00873f;
  if (t < 12.5f)
    return v < 0.0f ? v / 15.1927f - 0.01f : (d::exp10f2(v / 0.224282f) - 1.0f) / 155.975327f - 0.01f;
  // The lower piece subtracts the 2^-16 offset the encoder added and doubles the rest; the upper
  // one is capped at 65504, the largest finite half float.
  if (t < 13.5f)
    return v < (9.72f - 15.0f) / 17.52f ? (std::exp2(17.52f * v - 9.72f) - 1.52587890625e-05f) * 2.0f
                                        : std::min(std::exp2(17.52f * v - 9.72f), 65504.0f);
  if (t < 14.5f)
    return v <= 0.155251141552511f ? (v - 0.0729055341958355f) / 10.5402377416545f
                                   : std::exp2(17.52f * v - 9.72f);
  if (t < 15.5f) {
    // p = v^(1/m2) as 1 + q: p − c1 = 0.1640625 + q and c2 − c3 p = 0.1640625 − c3 q, without
    // the cancellation of p near 1.
    v = clampf(v, 0.0f, 1.0f);
    // Leaves before the logarithm of 0 below.
    if (v <= 0.0f) return 0.0f;
    const float q = std::expm1(std::log(v) / 78.84375f);
    const float y =
        d::powf0(std::max(0.1640625f + q, 0.0f) / (0.1640625f - 18.6875f * q), 1.0f / 0.1593017578125f);
    return y / 0.0203f;
  }
  v = std::max(v, 0.0f);
  const float e =
      v <= 0.5f ? v * v / 3.0f : (std::exp((v - 0.55991073f) / 0.17883277f) + 0.28466892f) / 12.0f;
  return e / node_curve::kHlgRef;
}

// Linear source colour to node channels: matrix first, then the transfer curve, then the colour
// model. Model 0 returns the encoded channels unclamped, so negatives can come through.
Vec3f nodeIn(const DevelopUniforms& u, Vec3f x) {
  namespace d = node_prelude_detail;
  const Vec3f m(dot(u.uNodeToR, x), dot(u.uNodeToG, x), dot(u.uNodeToB, x));
  // This model works on linear light and skips the transfer curve, as nodeOut does. The two
  // opponent channels are centred on 0.5, so equal f values give exactly 0.5 in both.
  if (u.uNodeModel > 2.5f) {
    const Vec3f f(d::labF(m.r), d::labF(m.g), d::labF(m.b));
    return {(116.0f * f.g - 16.0f) / 100.0f, 500.0f * (f.r - f.g) / 256.0f + 0.5f,
            200.0f * (f.g - f.b) / 256.0f + 0.5f};
  }
  const Vec3f e(nodeTFEnc(m.r, u.uNodeTF), nodeTFEnc(m.g, u.uNodeTF), nodeTFEnc(m.b, u.uNodeTF));
  if (u.uNodeModel < 0.5f) return e;
  if (u.uNodeModel < 1.5f) {
    // This model clamps to 0..1 and loses anything brighter, while the next clamps only at 0.
    // (0.8, 0.4, 0.4) gives hue 0, S = 0.4 / 0.8 = 0.5 and L = 0.6.
    const Vec3f c = vclamp(e, 0.0f, 1.0f);
    const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    const float chroma = mx - mn, L = (mx + mn) * 0.5f;
    const float S = chroma > 1e-7f ? chroma / std::max(1.0f - std::fabs(2.0f * L - 1.0f), 1e-7f) : 0.0f;
    return {d::hue(c, mx, chroma), clampf(S, 0.0f, 1.0f), L};
  }
  const Vec3f c = vmax(e, 0.0f);
  const float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  const float chroma = mx - mn;
  // The maximum may exceed 1: (2, 1, 1) becomes hue 0, saturation 0.5 and value 2, and nodeOut
  // restores it.
  return {d::hue(c, mx, chroma), mx > 1e-7f ? chroma / mx : 0.0f, mx};
}

// Runs nodeIn's steps backwards: model, curve decode, then the return matrix. The result is not
// clamped.
Vec3f nodeOut(const DevelopUniforms& u, Vec3f v) {
  namespace d = node_prelude_detail;
  Vec3f m;
  if (u.uNodeModel > 2.5f) {
    const float L = 100.0f * v.r;
    const float fy = (L + 16.0f) / 116.0f;
    const float fx = fy + (v.g - 0.5f) * 256.0f / 500.0f;
    const float fz = fy - (v.b - 0.5f) * 256.0f / 200.0f;
    m = {d::labFInv(fx), d::labFInv(fy), d::labFInv(fz)};
  } else {
    // Model 0 meets neither condition below and goes to the decoder as it is.
    Vec3f e = v;
    if (u.uNodeModel > 0.5f && u.uNodeModel < 1.5f) {
      const float h = d::fractf(v.r), S = clampf(v.g, 0.0f, 1.0f), L = clampf(v.b, 0.0f, 1.0f);
      // Rebuilds the colour around L: hue 0, S 0.5 and L 0.6 give (0.5, −0.5, −0.5) · 0.4 + 0.6 =
      // (0.8, 0.4, 0.4).
      e = (d::hueRGB(h) - 0.5f) * (S * (1.0f - std::fabs(2.0f * L - 1.0f))) + L;
    } else if (u.uNodeModel > 1.5f) {
      const float h = d::fractf(v.r), S = clampf(v.g, 0.0f, 1.0f), V = std::max(v.b, 0.0f);
      e = V * mix(Vec3f(1.0f), d::hueRGB(h), S);
    }
    m = {nodeTFDec(e.r, u.uNodeTF), nodeTFDec(e.g, u.uNodeTF), nodeTFDec(e.b, u.uNodeTF)};
  }
  return {dot(u.uNodeFromR, m), dot(u.uNodeFromG, m), dot(u.uNodeFromB, m)};
}

} // namespace pm::develop
