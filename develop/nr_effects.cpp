// SPDX-License-Identifier: GPL-3.0-or-later
// The noise-reduction helper kernels: the single-pass edge-aware smoothing of luminance and colour
// over three rings of eight taps, and the luma/colour-difference planes of the wavelet passes.
#include "develop/helper_effects.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

namespace nr_effects_detail {

// Both kernels fill rows y0 up to y1 of an RGBA float buffer whose first row is y0, sampling their
// child at pixel centres. JWNoiseReductionKernel turns the uniforms into one SinglePass per call,
// and singlePassPixel then reads it for each pixel, smoothing luminance and the
// colour-to-luminance ratio separately before multiplying them together again. JWNRYccKernel looks
// at one texel at a time and only changes the colour representation. Neither keeps state between
// calls.
const Vec3f kNRLum{0.2126f, 0.7152f, 0.0722f};

// An absent uniform reads as 0, which for uNRLum or uNRCol turns that half of the smoothing off.
float uniform1(const HelperShader& shader, std::string_view name) {
  const float* v = shader.uniform(name);
  return v ? v[0] : 0.0f;
}

Vec3f uniform3(const HelperShader& shader, std::string_view name) {
  const float* v = shader.uniform(name);
  return v ? Vec3f{v[0], v[1], v[2]} : Vec3f{};
}

inline Vec3f max0(Vec3f c) {
  return {std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f)};
}

inline float smoothstepNR(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// wl and wc are 0 or 1 switches for luminance and colour. sy and syc are Gaussian widths in the
// square-root domain, tc is one in colour-ratio units, and rc scales the ring radii to source
// pixels.
struct SinglePass {
  Vec3f wb;
  float lum, lumDetail, lumContrast, col, colDetail;
  float rc, sy, syc, tc;
  float wl, wc;
};

// The luminance the develop will see, in a square-root domain.
inline float nrLuma(const SinglePass& k, Vec3f s) {
  return std::sqrt(
      std::max(s.r * k.wb.r * kNRLum.r + s.g * k.wb.g * kNRLum.g + s.b * k.wb.b * kNRLum.b, 0.0f));
}

Vec4f singlePassPixel(const SinglePass& k, const DevelopChild& src, float px, float py) {
  const Vec4f c4 = src.eval(px, py);
  if (c4.a < 0.999f) return c4; // outside the picture
  const Vec3f c0 = max0(Vec3f{c4.r, c4.g, c4.b});
  const float y0 = nrLuma(k, c0);
  // The floor keeps the ratios finite in black; the taps use the same one, so black compares equal
  // to black.
  const float Y0 = std::max(y0 * y0, 1e-5f);
  const Vec3f r0{c0.r / Y0, c0.g / Y0, c0.b / Y0};

  // The centre counts with full weight, so a switched-on sum never divides by zero; a switched-off
  // one keeps weight 0 and falls back to the centre below.
  float lumSum = y0 * k.wl, lumW = k.wl;
  Vec3f colSum{r0.r * k.wc, r0.g * k.wc, r0.b * k.wc};
  float colW = k.wc;
  static constexpr float kRadius[3] = {1.0f, 2.0f, 4.0f};
  for (int ring = 0; ring < 3; ++ring) {
    // The outer luminance ring grows with the strength: at lum 0.5 its weight is 0.175.
    const float lw = ring == 0 ? k.wl : (ring == 1 ? 0.5f * k.wl : 0.35f * k.wl * k.lum);
    const float cw = ring == 2 ? 0.8f * k.wc : k.wc;
    if (!(lw + cw > 0.0f)) continue;
    const float rr = kRadius[ring] * k.rc;
    // Half a step turns the middle ring by 22.5 degrees, so its taps lie between the directions of
    // the other two.
    const float o = ring == 1 ? 0.5f : 0.0f;
    for (int t = 0; t < 8; ++t) {
      const float a = (float(t) + o) * 0.78539816f;
      const Vec4f tap = src.eval(px + rr * std::cos(a), py + rr * std::sin(a));
      // A tap past the border counts as the centre, so edges never darken.
      const Vec3f s = tap.a < 0.999f ? c0 : max0(Vec3f{tap.r, tap.g, tap.b});
      const float y = nrLuma(k, s);
      const float dy = y - y0;
      if (lw > 0.0f) {
        // A tap that differs by exactly sy keeps about 0.61 of its ring weight.
        const float w = lw * std::exp(-dy * dy / (2.0f * k.sy * k.sy));
        lumSum += w * y;
        lumW += w;
      }
      if (cw > 0.0f) {
        const float Y = std::max(y * y, 1e-5f);
        const Vec3f r{s.r / Y, s.g / Y, s.b / Y};
        const Vec3f dr{r.r - r0.r, r.g - r0.g, r.b - r0.b};
        const float w = cw * std::exp(-dy * dy / (2.0f * k.syc * k.syc)) *
                        std::exp(-(dr.r * dr.r + dr.g * dr.g + dr.b * dr.b) / (2.0f * k.tc * k.tc));
        colSum.r += w * r.r, colSum.g += w * r.g, colSum.b += w * r.b;
        colW += w;
      }
    }
  }
  float yN = lumW > 0.0f ? lumSum / lumW : y0;
  if (k.lumContrast > 0.0f && k.wl == 1.0f) {
    // Strong local differences are given back.
    const float d = y0 - yN;
    // With sy 0.04, a difference up to 0.02 stays smoothed, and from 0.1 on the full lumContrast
    // share returns.
    yN = yN + d * k.lumContrast * smoothstepNR(0.5f * k.sy, 2.5f * k.sy, std::fabs(d));
  }
  Vec3f rN = r0;
  if (colW > 0.0f) {
    // The blend is complete from col 0.6 upwards; 0.3 gives half.
    const float m = std::min(1.0f, 1.6667f * k.col);
    const Vec3f mean{colSum.r / colW, colSum.g / colW, colSum.b / colW};
    rN = {r0.r + (mean.r - r0.r) * m, r0.g + (mean.g - r0.g) * m, r0.b + (mean.b - r0.b) * m};
  }
  // Squaring leaves the square-root domain, and the ratios then take the new luminance.
  const float YN = std::max(yN * yN, 1e-5f);
  return {std::max(rN.r * YN, 0.0f), std::max(rN.g * YN, 0.0f), std::max(rN.b * YN, 0.0f), c4.a};
}

} // namespace nr_effects_detail

bool JWNoiseReductionKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  namespace d = nr_effects_detail;
  d::SinglePass k{};
  k.wb = d::uniform3(shader, "uWB");
  k.lum = d::uniform1(shader, "uNRLum");
  k.lumDetail = d::uniform1(shader, "uNRLumDetail");
  k.lumContrast = d::uniform1(shader, "uNRLumContrast");
  k.col = d::uniform1(shader, "uNRCol");
  k.colDetail = d::uniform1(shader, "uNRColDetail");
  // The lower bound prevents a division by zero; a value of 2 gives radii of 0.5, 1 and 2 pixels.
  k.rc = 1.0f / std::max(d::uniform1(shader, "uSrcPerCanvas"), 1e-4f);
  const float nz = std::clamp(d::uniform1(shader, "uNRScale"), 0.1f, 1.0f);
  // More detail narrows the tolerance: lum 1, detail 0.5 and scale 1 give 0.045 * 1.1 = 0.0495.
  // The floor keeps the exponent's divisor above zero when lum is 0.
  k.sy = std::max(k.lum * 0.045f * (1.8f + (0.4f - 1.8f) * k.lumDetail) * nz, 1e-4f);
  k.syc = 0.02f + 0.06f * nz;
  k.tc = std::max((0.9f + (0.08f - 0.9f) * k.colDetail) * (0.25f + 0.75f * k.col), 1e-3f);
  k.wl = k.lum > 0.0f ? 1.0f : 0.0f;
  k.wc = k.col > 0.0f ? 1.0f : 0.0f;
  const DevelopChild& src = shader.child("src");
  for (int32_t y = y0; y < y1; ++y) {
    float* row = out + size_t(y - y0) * size_t(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      const Vec4f p = d::singlePassPixel(k, src, float(x) + 0.5f, float(y) + 0.5f);
      row[x * 4 + 0] = p.r, row[x * 4 + 1] = p.g, row[x * 4 + 2] = p.b, row[x * 4 + 3] = p.a;
    }
  }
  return true;
}

bool JWNRYccKernel(const HelperShader& shader, int32_t width, int32_t y0, int32_t y1, float* out) {
  const DevelopChild& src = shader.child("srcImg");
  for (int32_t y = y0; y < y1; ++y) {
    float* row = out + size_t(y - y0) * size_t(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      const Vec4f c = src.eval(float(x) + 0.5f, float(y) + 0.5f);
      const float Y = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
      // The order Y, B − Y, R − Y is what the step kernel inverts. Pure red becomes 0.2126,
      // −0.2126, 0.7874.
      row[x * 4 + 0] = Y, row[x * 4 + 1] = c.b - Y, row[x * 4 + 2] = c.r - Y, row[x * 4 + 3] = 1.0f;
    }
  }
  return true;
}

} // namespace pm::develop
