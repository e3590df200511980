// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the helper effects on the test card: a camera profile with its tables and a
// look cube, the calibration matrix, and lens correction with distortion, TCA and vignetting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "develop/camera_profile_effect.h"
#include "develop/develop_output_encoding.h"
#include "develop/float_half.h"
#include "develop/helper_effects.h"
#include "develop/lens_correction.h"
#include "tests/develop/develop_test_card.h"
#include "tests/support/png_io.h"

namespace helper_effects_golden {

namespace dv = pm::develop;
using pm::test::kCardH;
using pm::test::kCardW;

dv::DevelopChild child(dv::RasterRef image, dv::ChildSampling sampling = dv::ChildSampling::nearest) {
  dv::DevelopChild c;
  c.image = std::move(image);
  c.tiling = dv::ChildTiling::clamp;
  c.sampling = sampling;
  return c;
}

dv::RasterRef floatImage(int w, int h, const std::vector<float>& rgb) {
  std::vector<float> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    for (size_t c = 0; c < 3; ++c) px[i * 4 + c] = rgb[i * 3 + c];
    px[i * 4 + 3] = 1.0f;
  }
  return dv::Raster::makeFloat(dv::RasterFormat::kRGBAFloat, w, h, std::move(px));
}

// Column-major inverse of a column-major 3×3.
void invert3(const float m[9], float out[9]) {
  const double a = m[0], b = m[3], c = m[6], d = m[1], e = m[4], f = m[7], g = m[2], h = m[5], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  const double inv[9] = {(e * i - f * h) / det,  -(d * i - f * g) / det, (d * h - e * g) / det,
                         -(b * i - c * h) / det, (a * i - c * g) / det,  -(a * h - b * g) / det,
                         (b * f - c * e) / det,  -(a * f - c * d) / det, (a * e - b * d) / det};
  for (int k = 0; k < 9; ++k) out[k] = float(inv[k]);
}

TEST(HelperEffectsGolden, CameraProfileWithALookCube) {
  const dv::RasterRef card = pm::test::makeDevelopCard();
  dv::HelperEffectBuilder b(dv::JWBuildCameraProfileEffect());
  ASSERT_TRUE(b.setChild("src", child(card)));
  const float to[9] = {0.80f, 0.12f, 0.02f, 0.15f, 0.82f, 0.08f, 0.05f, 0.06f, 0.90f};
  float from[9];
  invert3(to, from);
  ASSERT_TRUE(b.setUniform("uTo", to));
  ASSERT_TRUE(b.setUniform("uFrom", from));
  ASSERT_TRUE(b.setUniform("uGain", 1.1f));
  ASSERT_TRUE(b.setUniform("uShoulderKnee", 0.9f));

  // Hue/saturation map: 6 hues × 3 saturations × 2 values (sRGB axis), reds turned towards orange,
  // blues made richer, the value lifted a little in the darks.
  {
    const int H = 6, S = 3, V = 2;
    std::vector<float> t;
    for (int v = 0; v < V; ++v)
      for (int h = 0; h < H; ++h)
        for (int s = 0; s < S; ++s) {
          t.push_back(h == 0 ? 8.0f : (h == 4 ? -6.0f : 0.0f));
          t.push_back(h == 4 ? 1.0f + 0.1f * float(s) : 1.0f - 0.03f * float(s));
          t.push_back(v == 0 ? 1.08f : 1.0f);
        }
    ASSERT_TRUE(b.setChild("hsTex", child(floatImage(S, V * H, t))));
    const float dims[3] = {float(H), float(S), float(V)};
    b.setUniform("uhsDims", dims);
    b.setUniform("uhsSrgb", 1.0f);
    b.setUniform("uhsOn", 1.0f);
  }
  // Look table: 4 hues × 2 saturations × 1 value, a gentle greens-to-yellow turn.
  {
    std::vector<float> t;
    for (int h = 0; h < 4; ++h)
      for (int s = 0; s < 2; ++s) {
        t.push_back(h == 1 ? -10.0f : 0.0f);
        t.push_back(s == 0 ? 1.0f : 0.92f);
        t.push_back(1.0f);
      }
    ASSERT_TRUE(b.setChild("lkTex", child(floatImage(2, 4, t))));
    const float dims[3] = {4, 2, 1};
    b.setUniform("ulkDims", dims);
    b.setUniform("ulkOn", 1.0f);
  }
  // Look cube, 9 nodes in sRGB-encoded values: teal shadows and warm highlights with a little
  // extra contrast. Node (r, g, b) at column g·N + b, row r.
  {
    const int n = 9;
    std::vector<float> cube(size_t(n) * n * n * 3);
    for (int r = 0; r < n; ++r)
      for (int g = 0; g < n; ++g)
        for (int bl = 0; bl < n; ++bl) {
          const float e[3] = {float(r) / (n - 1), float(g) / (n - 1), float(bl) / (n - 1)};
          const float l = (e[0] + e[1] + e[2]) / 3.0f;
          const float s = l + (l - 0.5f) * 0.15f - l;
          float* out = &cube[((size_t(r) * n) * n + size_t(g) * n + size_t(bl)) * 3];
          out[0] = std::clamp(e[0] + s + 0.06f * (l - 0.5f), 0.0f, 1.0f);
          out[1] = std::clamp(e[1] + s + 0.01f, 0.0f, 1.0f);
          out[2] = std::clamp(e[2] + s - 0.06f * (l - 0.5f), 0.0f, 1.0f);
        }
    // Stored r-major, then g, then b: row r, column g·N + b of the atlas, row by row.
    ASSERT_TRUE(b.setChild("cubeTex", child(floatImage(n * n, n, cube))));
    b.setUniform("uCubeOn", 1.0f);
    b.setUniform("uCubeN", float(n));
    b.setUniform("uCubeGamma", 1.0f);
    b.setUniform("uCubeAmount", 0.8f);
    b.setUniform("uCubeTo", from);
    b.setUniform("uCubeFrom", to);
  }
  b.bindPlaceholders();
  const dv::RasterRef out = dv::JWRenderHelperShaderF16(*b.makeShader(), kCardW, kCardH);
  ASSERT_TRUE(out);
  EXPECT_TRUE(pm::test::matchesGolden("develop/helper_profile_look_cube", kCardW, kCardH,
                                      pm::test::encodedRaster(*out)));
}

TEST(HelperEffectsGolden, Calibration) {
  dv::HelperEffectBuilder b(dv::JWBuildCalibrationEffect());
  ASSERT_TRUE(b.setChild("src", child(pm::test::makeDevelopCard())));
  const float cal[9] = {1.15f, 0.05f, -0.10f, 0.0f, 1.0f, 0.0f, -0.12f, 0.08f, 0.85f};
  ASSERT_TRUE(b.setUniform("uCal", cal));
  const dv::RasterRef out = dv::JWRenderHelperShaderF16(*b.makeShader(), kCardW, kCardH);
  ASSERT_TRUE(out);
  EXPECT_TRUE(
      pm::test::matchesGolden("develop/helper_calibration", kCardW, kCardH, pm::test::encodedRaster(*out)));
}

TEST(HelperEffectsGolden, LensWithAllThreeCorrections) {
  pm::develop::JWLensCorrection s;
  s.hasDistortion = true;
  s.distortionModel = JWLensDistortionModel::poly3;
  s.distortion[0] = -0.08f; // pincushion correction: an inset shows
  s.distortionAmount = 1;
  s.hasTca = true;
  s.tcaRed[0] = 1.012f;
  s.tcaBlue[0] = 0.99f;
  s.tcaBlue[2] = -0.004f;
  s.tcaAmount = 1;
  s.hasVignetting = true;
  s.vignetting[0] = -0.35f;
  s.vignetting[1] = 0.05f;
  s.vignettingAmount = 0.9f;
  s.radiusScale = 1.1f;
  const dv::RasterRef card = pm::test::makeDevelopCard();
  const dv::RasterRef out = dv::JWLensCorrectImage(card, s, nullptr);
  ASSERT_TRUE(out);
  ASSERT_NE(out, card);
  EXPECT_TRUE(pm::test::matchesGolden("develop/helper_lens", kCardW, kCardH, pm::test::encodedRaster(*out)));
}

} // namespace helper_effects_golden
