// SPDX-License-Identifier: GPL-3.0-or-later
// The lens-correction effect's kernel and the pass that runs it over a picture.
#include "develop/lens_correction.h"

#include "develop/helper_kernel_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pm::develop {

namespace lens_correction_detail {

// Below this an amount counts as off.
constexpr float kAmountEpsilon = 0.0005f;

// A NaN scale fails the comparison too and becomes 1. JWLensFill and JWLensCorrectUniformsFor both
// go through here, so the inset is worked out with the same radius scale that lensPixel receives.
float boundRadiusScale(float radiusScale) {
  return radiusScale > 0.01f ? radiusScale : 1.0f;
}

// The model code of the float uniform; -1 (no distortion) for anything else.
int modelCode(float m) {
  // Each code owns the half unit on either side of it, lower end included: 0.5 gives 1, 2.5 gives
  // -1. NaN fails the three tests and ends at -1 as well.
  if (m >= -0.5f && m < 0.5f) return 0;
  if (m >= 0.5f && m < 1.5f) return 1;
  if (m >= 1.5f && m < 2.5f) return 2;
  return -1;
}

bool nonZero(float v) {
  return v != 0.0f; // NaN is not zero
}

// With three zero coefficients each model scales by exactly 1, so such a profile counts as
// inactive whatever its amount. A NaN amount counts as off, a NaN coefficient as present.
bool distortionActive(const JWLensCorrection& s) {
  return s.hasDistortion && s.distortionAmount > kAmountEpsilon &&
         (nonZero(s.distortion[0]) || nonZero(s.distortion[1]) || nonZero(s.distortion[2]));
}

// src points at the child held by the shader, so these inputs must not outlive the shader they
// were read from.
struct LensKernelInputs {
  LensCorrectUniforms u;
  const DevelopChild* src = nullptr;
};

LensKernelInputs readInputs(const HelperShader& shader) {
  LensKernelInputs in;
  in.src = &shader.child("src");
  auto get = [&](const char* name, float* out, int n) {
    // A uniform without a value is read as zeros, which replace the defaults of
    // LensCorrectUniforms; a missing amount thus switches its part off.
    if (const float* v = shader.uniform(name))
      std::copy(v, v + n, out);
    else
      std::fill(out, out + n, 0.0f);
  };
  float center[2];
  get("uCenter", center, 2);
  in.u.center = {center[0], center[1]};
  get("uInvHalf", &in.u.invHalf, 1);
  get("uRScale", &in.u.rScale, 1);
  get("uFill", &in.u.fill, 1);
  get("uK", in.u.k, 3);
  get("uModel", &in.u.model, 1);
  get("uDistAmt", &in.u.distAmt, 1);
  get("uTcaR", in.u.tcaR, 3);
  get("uTcaB", in.u.tcaB, 3);
  get("uTcaAmt", &in.u.tcaAmt, 1);
  get("uVig", in.u.vig, 3);
  get("uVigAmt", &in.u.vigAmt, 1);
  return in;
}

// Maps backwards: from the output pixel it finds the place in the source to sample, so each output
// pixel gets exactly one value. Distortion comes first, because the colour scales multiply its
// result and the vignetting radius is derived from it.
Vec4f lensPixel(const LensKernelInputs& in, float px, float py) {
  const LensCorrectUniforms& u = in.u;
  // A fill above 1 moves the sampling point towards the centre, which makes up for a distortion
  // scale that would push the frame's border outside the source.
  const float dx = (px - u.center.x) / u.fill;
  const float dy = (py - u.center.y) / u.fill;
  // The radius is 1 at a corner when fill and rScale are 1. In a 3000 by 2000 picture the half
  // diagonal is about 1803, so the middle of the right edge has 1500 / 1803, about 0.83.
  const float un = std::sqrt(dx * dx + dy * dy) * u.invHalf * u.rScale;
  float s = 1.0f;
  // The amount blends between no change and the model's scale: a scale of 0.9 at amount 0.5 gives
  // 0.95.
  if (u.distAmt > 0.0f) s = 1.0f + (JWLensDistortionScale(modelCode(u.model), u.k, un) - 1.0f) * u.distAmt;
  Vec4f c;
  if (u.tcaAmt > 0.0f) {
    // Coefficients run from the constant upwards, so {1, 0, 0} is the neutral scale. The radius is
    // the one before distortion.
    float fr = u.tcaR[2] * un * un + u.tcaR[1] * un + u.tcaR[0];
    float fb = u.tcaB[2] * un * un + u.tcaB[1] * un + u.tcaB[0];
    fr = 1.0f + (fr - 1.0f) * u.tcaAmt;
    fb = 1.0f + (fb - 1.0f) * u.tcaAmt;
    const float sr = s * fr, sb = s * fb;
    const Vec4f red = in.src->eval(u.center.x + dx * sr, u.center.y + dy * sr);
    const Vec4f green = in.src->eval(u.center.x + dx * s, u.center.y + dy * s);
    const Vec4f blue = in.src->eval(u.center.x + dx * sb, u.center.y + dy * sb);
    // Green is the reference that red and blue are scaled against, so alpha is taken from its
    // sample.
    c = {red.r, green.g, blue.b, green.a};
  } else {
    c = in.src->eval(u.center.x + dx * s, u.center.y + dy * s);
  }
  if (u.vigAmt > 0.0f) {
    // The falloff belongs to the place in the source that was sampled, hence the radius after the
    // distortion scale.
    const float rs = un * s;
    const float r2 = rs * rs;
    const float v = 1.0f + u.vig[0] * r2 + u.vig[1] * r2 * r2 + u.vig[2] * r2 * r2 * r2;
    // A polynomial that falls to nothing would blow the pixel up: leave it as it is.
    if (v > 1e-3f) {
      // With v = 0.8 the full gain is 1.25, and an amount of 0.5 gives 1.125. Alpha is left alone.
      const float gain = 1.0f + (1.0f / v - 1.0f) * u.vigAmt;
      c.r *= gain;
      c.g *= gain;
      c.b *= gain;
    }
  }
  return c;
}

} // namespace lens_correction_detail

float JWLensDistortionScale(int model, const float k[3], float u) {
  // Written as a negation so that NaN also returns 1; it keeps the final division away from a
  // radius of zero.
  if (!(u > 1e-6f)) return 1.0f;
  const float u2 = u * u;
  float rd;
  switch (model) {
  case 0:
    // The constant term holds the corner in place: at u = 1 the scale is 1 for any k[0]. With k[0]
    // = 0.02 and u = 0.5 it is 1 - 0.02 + 0.005 = 0.985.
    rd = u * (1.0f - k[0] + k[0] * u2);
    break;
  case 1:
    rd = u * (1.0f + k[0] * u2 + k[1] * u2 * u2);
    break;
  case 2: {
    // d makes the four coefficients add up to 1, so the scale is 1 at u = 1 here too.
    const float d = 1.0f - k[0] - k[1] - k[2];
    rd = u * (k[0] * u * u2 + k[1] * u2 + k[2] * u + d);
    break;
  }
  default:
    return 1.0f;
  }
  return rd / u;
}

bool JWLensCorrectionActive(const JWLensCorrection& s, int32_t width, int32_t height) {
  namespace d = lens_correction_detail;
  if (width <= 1 || height <= 1) return false;
  if (d::distortionActive(s)) return true;
  // Unlike the other two parts, this one is not checked for neutral coefficients: the flag and the
  // amount are enough.
  if (s.hasTca && s.tcaAmount > d::kAmountEpsilon) return true;
  return s.hasVignetting && s.vignettingAmount > d::kAmountEpsilon &&
         (d::nonZero(s.vignetting[0]) || d::nonZero(s.vignetting[1]) || d::nonZero(s.vignetting[2]));
}

float JWLensFill(const JWLensCorrection& s, float width, float height) {
  namespace d = lens_correction_detail;
  if (!(s.hasDistortion && s.distortionAmount > d::kAmountEpsilon)) return 1.0f;
  const float hw = width / 2.0f, hh = height / 2.0f;
  const float diag = std::sqrt(hw * hw + hh * hh);
  if (!(diag > 0.0f)) return 1.0f;
  const float scale = d::boundRadiusScale(s.radiusScale);
  const int model = int(s.distortionModel);
  // The four corners and four edge midpoints stand for the whole border. Points between them are
  // not measured; the margin added at the end is the allowance for them.
  const float points[8][2] = {{0, 0},  {width, 0},   {0, height}, {width, height},
                              {hw, 0}, {hw, height}, {0, hh},     {width, hh}};
  float need = 1.0f;
  for (const auto& pt : points) {
    const float dx = pt[0] - hw, dy = pt[1] - hh;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (!(r >= 1e-4f)) continue;
    const float u = r / diag * scale;
    const float sc = u <= 1e-6f
                         ? 1.0f
                         : 1.0f + (JWLensDistortionScale(model, s.distortion, u) - 1.0f) * s.distortionAmount;
    // How far the scaled point lies from the centre as a share of the half frame, on the worse
    // axis; above 1 it is outside the picture.
    const float n =
        std::max(std::fabs(sc * dx) / std::max(hw, 1.0f), std::fabs(sc * dy) / std::max(hh, 1.0f));
    if (n > need) need = n; // a NaN never wins
  }
  // A largest push of 1.02 returns about 1.022. A distortion that pulls inwards leaves need at 1,
  // so the picture is not enlarged.
  return need > 1.0f ? need * 1.002f : 1.0f;
}

LensCorrectUniforms JWLensCorrectUniformsFor(const JWLensCorrection& s, int32_t width, int32_t height) {
  const float w = float(width), h = float(height);
  LensCorrectUniforms u;
  u.center = {w / 2.0f, h / 2.0f};
  u.invHalf = 1.0f / std::max(std::sqrt((w / 2.0f) * (w / 2.0f) + (h / 2.0f) * (h / 2.0f)), 1.0f);
  u.rScale = lens_correction_detail::boundRadiusScale(s.radiusScale);
  u.fill = JWLensFill(s, w, h);
  std::copy(s.distortion, s.distortion + 3, u.k);
  u.model = float(int(s.distortionModel));
  // lensPixel sees no flags, just amounts, so a part that the profile lacks is switched off by an
  // amount of 0.
  u.distAmt = s.hasDistortion ? s.distortionAmount : 0.0f;
  std::copy(s.tcaRed, s.tcaRed + 3, u.tcaR);
  std::copy(s.tcaBlue, s.tcaBlue + 3, u.tcaB);
  u.tcaAmt = s.hasTca ? s.tcaAmount : 0.0f;
  std::copy(s.vignetting, s.vignetting + 3, u.vig);
  u.vigAmt = s.hasVignetting ? s.vignettingAmount : 0.0f;
  return u;
}

// The names must match those readInputs asks for. Each call stands before "&& ok", so the
// remaining uniforms are still set after one has failed.
bool JWSetLensCorrectUniforms(HelperEffectBuilder& b, const LensCorrectUniforms& u) {
  const float center[2] = {u.center.x, u.center.y};
  bool ok = b.setUniform("uCenter", center);
  ok = b.setUniform("uInvHalf", u.invHalf) && ok;
  ok = b.setUniform("uRScale", u.rScale) && ok;
  ok = b.setUniform("uFill", u.fill) && ok;
  ok = b.setUniform("uK", u.k) && ok;
  ok = b.setUniform("uModel", u.model) && ok;
  ok = b.setUniform("uDistAmt", u.distAmt) && ok;
  ok = b.setUniform("uTcaR", u.tcaR) && ok;
  ok = b.setUniform("uTcaB", u.tcaB) && ok;
  ok = b.setUniform("uTcaAmt", u.tcaAmt) && ok;
  ok = b.setUniform("uVig", u.vig) && ok;
  ok = b.setUniform("uVigAmt", u.vigAmt) && ok;
  return ok;
}

RasterRef JWLensCorrectImage(const RasterRef& image, const JWLensCorrection& settings, DevelopGPUDevice*) {
  if (!image) return nullptr;
  const int32_t w = image->width(), h = image->height();
  if (!JWLensCorrectionActive(settings, w, h)) return image;
  const HelperEffectRef effect = lensCorrectEffect();
  if (!effect) return image;
  HelperEffectBuilder b(effect);
  DevelopChild src;
  src.image = image;
  // Samples that fall past the border repeat the edge pixel, and linear sampling serves positions
  // between pixels.
  src.tiling = ChildTiling::clamp;
  src.sampling = ChildSampling::linear;
  if (!b.setChild("src", src)) return image;
  if (!JWSetLensCorrectUniforms(b, JWLensCorrectUniformsFor(settings, w, h))) return image;
  const HelperShaderRef shader = b.makeShader();
  if (!shader) return image;
  RasterRef out = JWRenderHelperShaderF16(*shader, w, h);
  return out ? out : image;
}

bool JWLensCorrectF16Kernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  // The uniforms are looked up once per call, not per pixel.
  const lens_correction_detail::LensKernelInputs in = lens_correction_detail::readInputs(shader);
  writeHelperRows(width, y0, y1, out,
                  [&](float px, float py) { return lens_correction_detail::lensPixel(in, px, py); });
  return true;
}

} // namespace pm::develop
