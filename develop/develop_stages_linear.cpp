// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's linear-light stages, scalar reference.
#include "develop/develop_stages_linear.h"

#include <cmath>

namespace pm::develop {

namespace linear_stages_detail {

constexpr float kDesatGrayC0 = 12.0f;
constexpr float kDesatGrayC1 = 30.0f;
constexpr float kHSLLUTMax = 1023.0f;
constexpr float kLabEpsilon = 0.008856f;

float labF(float t) {
  return t >= kLabEpsilon ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f;
}
float labFInv(float f) {
  float f3 = f * f * f;
  return f3 >= kLabEpsilon ? f3 : (f - 16.0f / 116.0f) / 7.787f;
}

} // namespace linear_stages_detail

Vec3f wbGains(float temperature, float tint) {
  float t = temperature / 100.0f, tt = tint / 100.0f;
  float r = std::max(1.0f + 0.35f * t + 0.08f * tt, 0.05f);
  float g = std::max(1.0f - 0.25f * tt, 0.05f);
  float b = std::max(1.0f - 0.35f * t + 0.08f * tt, 0.05f);
  float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  return Vec3f(r, g, b) / y;
}

Vec3f hueRotate(Vec3f c, float degrees, Vec3f w) {
  float a = degrees * 0.017453292519943295f;
  float co = std::cos(a), si = std::sin(a);
  Vec3f rowR, rowG, rowB;
  if (w.r == 0.2126f && w.g == 0.7152f && w.b == 0.0722f) {
    rowR = {0.2126f + 0.7874f * co - 0.2126f * si, 0.7152f - 0.7152f * co - 0.7152f * si,
            0.0722f - 0.0722f * co + 0.9278f * si};
    rowG = {0.2126f - 0.2126f * co + 0.1430f * si, 0.7152f + 0.2848f * co + 0.1400f * si,
            0.0722f - 0.0722f * co - 0.2830f * si};
    rowB = {0.2126f - 0.2126f * co - 0.7874f * si, 0.7152f - 0.7152f * co + 0.7152f * si,
            0.0722f + 0.9278f * co + 0.0722f * si};
  } else {
    // The same construction for other weights: the rotation keeps w·c.
    Vec3f s0 = Vec3f(0, 0, 1) - w;
    Vec3f s2 = w - Vec3f(1, 0, 0);
    Vec3f s1 = (s0 * w.r + s2 * w.b) * (-1.0f / std::max(w.g, 1e-6f));
    rowR = w + (Vec3f(1, 0, 0) - w) * co + s0 * si;
    rowG = w + (Vec3f(0, 1, 0) - w) * co + s1 * si;
    rowB = w + (Vec3f(0, 0, 1) - w) * co + s2 * si;
  }
  return vmax(Vec3f(dot(rowR, c), dot(rowG, c), dot(rowB, c)), 0.0f);
}

float preserveCurve(float L, float G, float restBase) {
  float g = std::max(G, 1.0f);
  float ig = 1.0f / g;
  float A = 1.05f * std::pow(restBase, ig * ig);
  float K = 0.762f * A;
  float R = std::max(A - K, 0.001f);
  float t = std::max(L - K, 0.0f) / R;
  return L < K ? L : K + R * t / (1.0f + t);
}

Vec3f preserveCurve3(Vec3f L, Vec3f G, float restBase) {
  return {preserveCurve(L.r, G.r, restBase), preserveCurve(L.g, G.g, restBase),
          preserveCurve(L.b, G.b, restBase)};
}

Vec3f rgb2hsl(Vec3f c) {
  float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  float l = (mx + mn) * 0.5f;
  float d = mx - mn;
  float s = 0.0f, h = 0.0f;
  if (d > 1e-6f) {
    s = l > 0.5f ? d / std::max(2.0f - mx - mn, 1e-6f) : d / std::max(mx + mn, 1e-6f);
    if (mx == c.r) {
      h = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
    } else if (mx == c.g) {
      h = (c.b - c.r) / d + 2.0f;
    } else {
      h = (c.r - c.g) / d + 4.0f;
    }
    h /= 6.0f;
  }
  return {h, s, l};
}

namespace linear_stages_detail {
float hue2rgb(float p, float q, float t) {
  float u = t - std::floor(t);
  if (u < 1.0f / 6.0f) return p + (q - p) * 6.0f * u;
  if (u < 0.5f) return q;
  if (u < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - u) * 6.0f;
  return p;
}
} // namespace linear_stages_detail

Vec3f hsl2rgb(Vec3f hsl) {
  float h = hsl.r, s = hsl.g, l = hsl.b;
  if (s <= 1e-6f) return Vec3f(l);
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  return {linear_stages_detail::hue2rgb(p, q, h + 1.0f / 3.0f), linear_stages_detail::hue2rgb(p, q, h),
          linear_stages_detail::hue2rgb(p, q, h - 1.0f / 3.0f)};
}

Vec3f labForwardF(Vec3f c) {
  c = vmax(c, 0.0f);
  float X = dot(c, Vec3f(0.4124564f, 0.3575761f, 0.1804375f)) / 0.95047f;
  float Y = dot(c, Vec3f(0.2126729f, 0.7151522f, 0.0721750f));
  float Z = dot(c, Vec3f(0.0193339f, 0.1191920f, 0.9503041f)) / 1.08883f;
  return {linear_stages_detail::labF(X), linear_stages_detail::labF(Y), linear_stages_detail::labF(Z)};
}

Vec3f labBackF(Vec3f f) {
  float X = linear_stages_detail::labFInv(f.r) * 0.95047f;
  float Y = linear_stages_detail::labFInv(f.g);
  float Z = linear_stages_detail::labFInv(f.b) * 1.08883f;
  Vec3f rgb(3.2404542f * X - 1.5371385f * Y - 0.4985314f * Z,
            -0.9692660f * X + 1.8760108f * Y + 0.0415560f * Z,
            0.0556434f * X - 0.2040259f * Y + 1.0572252f * Z);
  return vmax(rgb, 0.0f);
}

void stageWhiteBalanceExposure(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s) {
  Vec3f cw = s.c * u.uWB;
  float g = std::exp2(u.uExposure);
  if (u.uLocOn > 0.5f) {
    if (std::fabs(loc.lb.r) + std::fabs(loc.lb.g) > 0.0001f) {
      cw = s.c * wbGains(u.uTempTint.x + loc.lb.r, u.uTempTint.y + loc.lb.g);
    }
    g = std::exp2(u.uExposure + loc.la.r);
  }
  s.cw = cw;
  s.srcLum = dot(cw, u.kLum);
  s.g = g;
  s.tw = std::min(g * u.uToneWhite, 1.0f);
  s.c = cw * g;
}

void stageShadows(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s) {
  float sw = 0.30f * s.tw;
  float ms = 1.0f - smoothstepf(0.0f, sw, dot(s.c, u.kLum));
  s.c = vmax(s.c * (1.0f + u.uShadows * 1.10f * ms), 0.0f);
  stageLocalShadows(u, loc, s);
}

void stageLocalShadows(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s) {
  if (u.uLocOn > 0.5f && std::fabs(loc.la.b) > 0.0001f) {
    float ms2 = 1.0f - smoothstepf(0.0f, 0.30f * s.tw, dot(s.c, u.kLum));
    s.c = vmax(s.c * (1.0f + loc.la.b * 1.10f * ms2), 0.0f);
  }
}

void stageHighlights(const DevelopUniforms& u, LinearState& s) {
  float mh = smoothstepf(0.30f * s.tw, s.tw, dot(s.c, u.kLum));
  s.c = s.c * std::exp2(u.uHighlights * 0.8f * mh);
}

void stageWhites(const DevelopUniforms& u, LinearState& s) {
  float mw = smoothstepf(0.55f * s.tw, s.tw, dot(s.c, u.kLum));
  mw *= mw;
  s.c = s.c * std::exp2(u.uWhites * 0.5f * mw);
}

void stageBlacks(const DevelopUniforms& u, LinearState& s) {
  float gw = std::min(s.g, 1.0f);
  float mb = 1.0f - smoothstepf(0.0f, 0.10f * gw, dot(s.c, u.kLum));
  if (u.uBlacks < 0.0f) {
    s.c = s.c * (1.0f + u.uBlacks * 0.9f * mb);
  } else {
    s.c = s.c + u.uBlacks * 0.03f * gw * mb;
  }
  s.c = vmax(s.c, 0.0f);
}

void stageDehaze(const DevelopUniforms& u, LinearState& s) {
  float gw = std::min(s.g, 1.0f);
  float t = 1.0f - 0.35f * std::fabs(u.uDehaze);
  if (u.uDehaze > 0.0f) {
    s.c = vmax((s.c - (1.0f - t) * gw) / t, 0.0f);
  } else {
    s.c = s.c * t + (1.0f - t) * gw;
  }
}

namespace linear_stages_detail {
Vec3f applyContrast(Vec3f c, float k, Vec3f w) {
  Vec3f pc;
  for (int i = 0; i < 3; ++i) pc[i] = 0.18f * std::pow(std::max(c[i] / 0.18f, 1e-5f), k);
  float Lc = dot(vmax(c, 0.0f), w);
  Vec3f lc = c * (0.18f * std::pow(std::max(Lc / 0.18f, 1e-5f), k) / std::max(Lc, 1e-6f));
  return mix(pc, lc, smoothstepf(0.45f, 1.0f, Lc));
}
} // namespace linear_stages_detail

void stageContrast(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s) {
  s.c = linear_stages_detail::applyContrast(s.c, std::exp2(u.uContrast), u.kLum);
  stageLocalContrast(u, loc, s);
}

void stageLocalContrast(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s) {
  if (u.uLocOn > 0.5f && std::fabs(loc.la.g) > 0.0001f) {
    s.c = linear_stages_detail::applyContrast(s.c, std::exp2(loc.la.g), u.kLum);
  }
}

void stageSaturation(const DevelopUniforms& u, const LocalSamples& loc, const DevelopChild& bwTex,
                     LinearState& s) {
  float lum = dot(s.c, u.kLum);
  if (u.uBWOn > 0.5f) {
    float top = std::max({1.0f, s.c.r, s.c.g, s.c.b});
    float h = clampf(rgb2hsl(s.c / top).r, 0.0f, 1.0f);
    lum *= 2.0f * bwTex.evalRed(h * linear_stages_detail::kHSLLUTMax + 0.5f, 0.5f);
  }
  s.c = mix(Vec3f(lum), s.c, 1.0f + u.uSaturation);
  stageLocalSaturation(u, loc, s);
}

void stageLocalSaturation(const DevelopUniforms& u, const LocalSamples& loc, LinearState& s) {
  if (u.uLocOn > 0.5f) {
    if (std::fabs(loc.lcs.r) > 0.0001f) s.c = vmax(greyMix(s.c, dot(s.c, u.kLum), 1.0f + loc.lcs.r), 0.0f);
    if (std::fabs(loc.lb.b) > 0.01f) s.c = hueRotate(vmax(s.c, 0.0f), loc.lb.b, u.kLum);
  }
}

void stageSatSmart(const DevelopUniforms& u, LinearState& s) {
  float lum = dot(vmax(s.c, 0.0f), u.kLum);
  float wHi = 1.0f - smoothstepf(0.70f, 0.98f, lum);
  s.c = greyMix(s.c, lum, 1.0f + u.uSatSmart * wHi);
}

void stageSatLab(const DevelopUniforms& u, LinearState& s) {
  Vec3f f = labForwardF(s.c);
  float Lstar = clampf((116.0f * f.g - 16.0f) / 100.0f, 0.0f, 1.0f);
  float wL = 1.0f - smoothstepf(0.45f, 0.95f, Lstar);
  float k = 1.0f + u.uSatLab * wL;
  s.c = labBackF(Vec3f(f.g + (f.r - f.g) * k, f.g, f.g + (f.b - f.g) * k));
}

void stageDesatGray(const DevelopUniforms& u, LinearState& s) {
  Vec3f f = labForwardF(s.c);
  float a = 500.0f * (f.r - f.g), b = 200.0f * (f.g - f.b);
  float chroma = std::sqrt(a * a + b * b);
  float wG =
      1.0f - smoothstepf(linear_stages_detail::kDesatGrayC0, linear_stages_detail::kDesatGrayC1, chroma);
  float k = 1.0f - u.uDesatGray * wG;
  s.c = labBackF(Vec3f(f.g + (f.r - f.g) * k, f.g, f.g + (f.b - f.g) * k));
}

void stageDensity(const DevelopUniforms& u, LinearState& s) {
  float lum = dot(vmax(s.c, 0.0f), u.kLum);
  float wDark = 1.0f - smoothstepf(0.45f, 0.95f, lum);
  s.c = greyMix(s.c, lum, 1.0f + u.uDensity * wDark);

  lum = dot(vmax(s.c, 0.0f), u.kLum);
  wDark = 1.0f - smoothstepf(0.45f, 0.95f, lum);
  float mx = std::max({s.c.r, s.c.g, s.c.b}), mn = std::min({s.c.r, s.c.g, s.c.b});
  float chroma = clampf((mx - mn) / std::max(mx, 1e-4f), 0.0f, 1.0f);
  float wHead = u.uDensitySmart > 0.0f ? smoothstepf(0.05f, 0.55f, 1.0f - chroma) : 1.0f;
  s.c = greyMix(s.c, lum, 1.0f + u.uDensitySmart * wDark * wHead);
}

void stageColourGrading(const DevelopUniforms& u, const DevelopChild& cgTex, LinearState& s) {
  Vec3f cg = vmax(s.c, 0.0f);
  float Yg = dot(cg, u.kLum);
  float x = std::sqrt(clampf(Yg, 0.0f, 1.0f)) * linear_stages_detail::kHSLLUTMax + 0.5f;
  Vec3f ct = cg * cgTex.eval(x, 0.5f).rgb();
  float Yt = dot(ct, u.kLum);
  Vec3f tinted = Yt > 1e-9f ? ct * (Yg / Yt) : cg;
  s.c = tinted * cgTex.evalRed(x, 1.5f);
}

void stagePreserveHighlights(const DevelopUniforms& u, float maskValue, float restBase, LinearState& s) {
  s.c = vmax(s.c, 0.0f);
  float L = dot(s.c, u.kLum);
  float G = L / std::max(s.srcLum, 1e-6f);
  if (!(G > 1.0f && L > 1e-6f)) return;
  float base = L;
  if (u.uHasMask > 0.5f) base = clampf(std::max(maskValue, 1e-5f) * G, 0.25f * L, 4.0f * L);
  // The ratio first: without a regional base it is exactly 1, so the inner curve's value passes
  // unchanged to the outer one.
  float outL = preserveCurve(preserveCurve(base, G, restBase) * (L / std::max(base, 1e-6f)), G, restBase);
  s.c = s.c * (outL / L);
}

void stagePreserveColors(const DevelopUniforms& u, float maskValue, float restBase, LinearState& s) {
  Vec3f cc = vmax(s.c, 0.0f);
  Vec3f G3 = vmax(cc / vmax(s.cw, 1e-6f), 1.0f);
  Vec3f base3 = cc;
  float L2 = dot(cc, u.kLum);
  if (u.uHasMask > 0.5f && L2 > 1e-6f) {
    float Gl = std::max(L2 / std::max(s.srcLum, 1e-6f), 1.0f);
    float B = clampf(std::max(maskValue, 1e-5f) * Gl, 0.25f * L2, 4.0f * L2);
    base3 = vclamp(cc * (B / L2), cc * 0.25f, cc * 4.0f);
  }
  Vec3f inner = preserveCurve3(base3, G3, restBase);
  // As above: the ratio to the base is exactly 1 without a mask, so at rest this is the identity.
  s.c = preserveCurve3(inner * (cc / vmax(base3, 1e-6f)), G3, restBase);
}

float stagePrintLayer(const DevelopUniforms& u, const LinearState& s) {
  float Y = dot(vmax(s.c, 0.0f), u.kLum);
  float fY = Y > 0.008856f ? std::cbrt(Y) : 7.787f * Y + 16.0f / 116.0f;
  float Lstar = clampf((116.0f * fY - 16.0f) / 100.0f, 0.0f, 1.0f);
  return clampf((Lstar - u.uPrintL0) / std::max(u.uPrintL1 - u.uPrintL0, 0.001f), 0.0f, 1.0f);
}

float runLinearStages(const DevelopInputs& in, const LocalSamples& loc, Vec2f p, LinearState& s) {
  const DevelopUniforms& u = in.u;
  stageWhiteBalanceExposure(u, loc, s);
  stageShadows(u, loc, s);
  stageHighlights(u, s);
  if (std::fabs(u.uWhites) > 0.001f) stageWhites(u, s);
  if (std::fabs(u.uBlacks) > 0.001f) stageBlacks(u, s);
  if (std::fabs(u.uDehaze) > 0.001f) stageDehaze(u, s);
  stageContrast(u, loc, s);
  stageSaturation(u, loc, in.child(DevelopChildSlot::bwTex), s);
  stageSatSmart(u, s);
  if (std::fabs(u.uSatLab) > 0.001f) stageSatLab(u, s);
  if (u.uDesatGray > 0.001f) stageDesatGray(u, s);
  stageDensity(u, s);
  if (u.uCGOn > 0.5f) stageColourGrading(u, in.child(DevelopChildSlot::cgTex), s);
  float restBase = in.ceilingVariant ? u.uPreserveRestBase : 3.8f;
  bool ceilings = u.uPreserveHighlights > 0.5f || u.uPreserveColors > 0.5f;
  // maskTex is read only inside the two ceilings.
  float maskValue = 0.0f;
  if (ceilings && u.uHasMask > 0.5f) maskValue = in.child(DevelopChildSlot::maskTex).evalRed(p.x, p.y);
  if (u.uPreserveHighlights > 0.5f) stagePreserveHighlights(u, maskValue, restBase, s);
  if (u.uPreserveColors > 0.5f) stagePreserveColors(u, maskValue, restBase, s);
  return u.uPrintSim > 0.5f ? stagePrintLayer(u, s) : -1.0f;
}

} // namespace pm::develop
