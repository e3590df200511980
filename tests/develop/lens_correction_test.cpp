// SPDX-License-Identifier: GPL-3.0-or-later
// The lens-correction effect and pass: the three distortion models, identity at rest, the
// vignetting guard, alpha under TCA, the inset, when the pass runs and how it falls back.
#include "develop/lens_correction.h"

#include "develop/float_half.h"
#include "tests/develop/develop_test_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lens_correction_test {

namespace dv = pm::develop;
using dv::JWLensCorrection;

// A half raster of seeded colours with alpha from 0.25 to 1 across the width.
dv::RasterRef noiseRaster(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> any(0.0f, 2.0f);
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      for (int c = 0; c < 3; ++c) p[c] = dv::floatToHalf(any(rng));
      p[3] = dv::floatToHalf(0.25f + 0.75f * float(x) / float(std::max(w - 1, 1)));
    }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

dv::HelperShaderRef lensShader(const dv::RasterRef& src, const dv::LensCorrectUniforms& u) {
  dv::HelperEffectBuilder b(dv::JWBuildLensCorrectEffect());
  dv::DevelopChild c;
  c.image = src;
  c.tiling = dv::ChildTiling::clamp;
  c.sampling = dv::ChildSampling::linear;
  EXPECT_TRUE(b.setChild("src", c));
  EXPECT_TRUE(dv::JWSetLensCorrectUniforms(b, u));
  return b.makeShader();
}

JWLensCorrection distortion(JWLensDistortionModel model, float k1, float k2 = 0, float k3 = 0,
                            float amount = 1) {
  JWLensCorrection s;
  s.hasDistortion = true;
  s.distortionModel = model;
  s.distortion[0] = k1, s.distortion[1] = k2, s.distortion[2] = k3;
  s.distortionAmount = amount;
  return s;
}

TEST(LensCorrection, DistortionScaleOfEachModel) {
  struct Case {
    int model;
    float k[3];
    float u;
    double want;
  };
  const Case cases[] = {
      {0, {0.1f, 0, 0}, 0.5f, 1 - 0.1 + 0.1 * 0.25},
      {1, {0.1f, 0.05f, 0}, 0.5f, 1 + 0.1 * 0.25 + 0.05 * 0.0625},
      {2, {0.01f, 0.02f, 0.03f}, 0.5f, 0.01 * 0.125 + 0.02 * 0.25 + 0.03 * 0.5 + 0.94},
      // At u = 1 poly3 and ptlens give 1 by construction.
      {0, {-0.3f, 0, 0}, 1.0f, 1.0},
      {2, {0.2f, -0.1f, 0.05f}, 1.0f, 1.0},
      {7, {0.5f, 0.5f, 0.5f}, 0.5f, 1.0}, // an unknown model does nothing
  };
  for (const Case& c : cases)
    EXPECT_NEAR(dv::JWLensDistortionScale(c.model, c.k, c.u), c.want, 1e-6) << c.model;
  // At the optical centre the scale is 1 for every model.
  const float k[3] = {0.7f, -0.4f, 0.3f};
  for (int model = 0; model < 3; ++model)
    for (float u : {0.0f, 1e-7f, 1e-6f})
      EXPECT_EQ(dv::JWLensDistortionScale(model, k, u), 1.0f) << model << " " << u;
}

// With every amount 0 the effect samples (p − centre)/uFill + centre: the input itself at uFill 1.
TEST(LensCorrection, AtRestTheEffectReturnsItsInputExactly) {
  const dv::RasterRef src = noiseRaster(37, 70, 3);
  JWLensCorrection s = distortion(JWLensDistortionModel::ptlens, 0.02f, -0.05f, 0.01f);
  s.hasTca = s.hasVignetting = true;
  s.tcaRed[0] = 1.01f;
  s.vignetting[0] = -0.4f;
  dv::LensCorrectUniforms u = dv::JWLensCorrectUniformsFor(s, 37, 70);
  u.distAmt = u.tcaAmt = u.vigAmt = 0;
  u.fill = 1;
  const dv::RasterRef out = dv::JWRenderHelperShaderF16(*lensShader(src, u), 37, 70);
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::equal(out->halfPixels().begin(), out->halfPixels().end(), src->halfPixels().begin()));
  // An inset alone shrinks the picture towards the centre: the centre stays, an edge pixel reads
  // from further in.
  u.fill = 2;
  const dv::RasterRef inset = dv::JWRenderHelperShaderF16(*lensShader(src, u), 37, 70);
  ASSERT_TRUE(inset);
  // Pixel (0, 0) reads (0.5 − 18.5)/2 + 18.5 = 9.5, (0.5 − 35)/2 + 35 = 17.75: texels (9, 17) and (9, 18).
  const float want = src->valueAt(9, 17, 0) * 0.75f + src->valueAt(9, 18, 0) * 0.25f;
  EXPECT_NEAR(inset->valueAt(0, 0, 0), want, want * 1e-3f);
}

TEST(LensCorrection, VignettingAtOrBelowOneThousandthLeavesThePixel) {
  const int w = 60, h = 40;
  const dv::RasterRef src = noiseRaster(w, h, 5);
  JWLensCorrection s;
  s.hasVignetting = true;
  s.vignetting[0] = -10.0f; // v = 1 − 10·r²: at or below 1e-3 from r² ≈ 0.0999 outwards
  s.vignettingAmount = 0.8f;
  const dv::RasterRef out = dv::JWLensCorrectImage(src, s, nullptr);
  ASSERT_TRUE(out);
  ASSERT_NE(out, src);
  const double cx = w / 2.0, cy = h / 2.0, half = std::sqrt(cx * cx + cy * cy);
  int kept = 0, brightened = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double r2 = (dx * dx + dy * dy) / (half * half);
      const double v = 1 - 10 * r2;
      if (std::fabs(v - 1e-3) < 1e-4) continue; // too close to the edge of the guard to call
      for (int c = 0; c < 4; ++c) {
        const double in = src->valueAt(x, y, c);
        const double want = v > 1e-3 && c < 3 ? in * (1 + (1 / v - 1) * 0.8) : in;
        ASSERT_NEAR(out->valueAt(x, y, c), want, std::max(1e-3, want * 1e-3)) << x << "," << y << " " << c;
      }
      (v > 1e-3 ? brightened : kept)++;
    }
  EXPECT_GT(kept, 1000);
  EXPECT_GT(brightened, 100);
}

TEST(LensCorrection, WithTcaAlphaComesFromTheGreenSample) {
  const int w = 64, h = 48;
  const dv::RasterRef src = noiseRaster(w, h, 9);
  JWLensCorrection s;
  s.hasTca = true;
  s.tcaAmount = 1;
  s.tcaRed[0] = 1.08f;
  s.tcaRed[2] = 0.05f;
  s.tcaBlue[0] = 0.9f;
  s.tcaBlue[1] = -0.04f;
  const dv::RasterRef out = dv::JWLensCorrectImage(src, s, nullptr);
  ASSERT_TRUE(out);
  int redMoved = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Without distortion green and alpha are read where the pixel is.
      ASSERT_EQ(out->valueAt(x, y, 3), src->valueAt(x, y, 3)) << x << "," << y;
      ASSERT_EQ(out->valueAt(x, y, 1), src->valueAt(x, y, 1)) << x << "," << y;
      if (out->valueAt(x, y, 0) != src->valueAt(x, y, 0)) ++redMoved;
    }
  EXPECT_GT(redMoved, w * h / 2);
}

TEST(LensCorrection, Inset) {
  const float w = 300, h = 200;
  const double D = std::sqrt(150.0 * 150 + 100.0 * 100);
  // Barrel: poly3 with k1 > 0 scales every point of the frame by at most 1.
  EXPECT_EQ(dv::JWLensFill(distortion(JWLensDistortionModel::poly3, 0.1f), w, h), 1.0f);
  EXPECT_EQ(dv::JWLensFill(distortion(JWLensDistortionModel::poly5, -0.05f, -0.01f), w, h), 1.0f);
  // Pincushion: k1 < 0 pushes the edge midpoints out; the top midpoint (u = 100/D) pushes most.
  const double u = 100 / D;
  const double push = 1 + 0.1 - 0.1 * u * u;
  EXPECT_NEAR(dv::JWLensFill(distortion(JWLensDistortionModel::poly3, -0.1f), w, h), push * 1.002, 1e-5);
  // Half the amount, half the push.
  EXPECT_NEAR(dv::JWLensFill(distortion(JWLensDistortionModel::poly3, -0.1f, 0, 0, 0.5f), w, h),
              (1 + (push - 1) * 0.5) * 1.002, 1e-5);
  // poly5 pushing the corners: the corner's scale itself.
  const double corner = 1 + 0.05 + 0.02;
  EXPECT_NEAR(dv::JWLensFill(distortion(JWLensDistortionModel::poly5, 0.05f, 0.02f), w, h), corner * 1.002,
              1e-5);
  // TCA alone: 1 however far it moves red and blue.
  JWLensCorrection tca;
  tca.hasTca = true;
  tca.tcaAmount = 1;
  tca.tcaRed[0] = 1.2f;
  tca.tcaBlue[0] = 1.3f;
  EXPECT_EQ(dv::JWLensFill(tca, w, h), 1.0f);
  // A radius scale of 0.01 or less is bound as 1, and the inset follows the scale bound.
  JWLensCorrection scaled = distortion(JWLensDistortionModel::poly3, -0.1f);
  const float one = dv::JWLensFill(scaled, w, h);
  for (float rs : {0.0f, 0.005f, 0.01f, -2.0f}) {
    scaled.radiusScale = rs;
    EXPECT_EQ(dv::JWLensFill(scaled, w, h), one) << rs;
    EXPECT_EQ(dv::JWLensCorrectUniformsFor(scaled, 300, 200).rScale, 1.0f) << rs;
  }
  scaled.radiusScale = 0.5f;
  EXPECT_NEAR(dv::JWLensFill(scaled, w, h), (1 + 0.1 - 0.1 * (u * 0.5) * (u * 0.5)) * 1.002, 1e-5);
  EXPECT_EQ(dv::JWLensCorrectUniformsFor(scaled, 300, 200).rScale, 0.5f);
  // Off, an amount of 0.0005 or less, or a picture with no size: 1.
  JWLensCorrection off = distortion(JWLensDistortionModel::poly3, -0.1f);
  off.hasDistortion = false;
  EXPECT_EQ(dv::JWLensFill(off, w, h), 1.0f);
  EXPECT_EQ(dv::JWLensFill(distortion(JWLensDistortionModel::poly3, -0.1f, 0, 0, 0.0005f), w, h), 1.0f);
  EXPECT_EQ(dv::JWLensFill(distortion(JWLensDistortionModel::poly3, -0.1f), 0, 0), 1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(dv::JWLensFill(distortion(JWLensDistortionModel::poly3, nan), w, h), 1.0f);
}

// Pincushion correction with its inset leaves no empty border: every edge pixel reads inside.
TEST(LensCorrection, PincushionCorrectionWithItsInsetShowsNoBorder) {
  const int w = 90, h = 60;
  JWLensCorrection s = distortion(JWLensDistortionModel::poly3, -0.15f);
  const dv::LensCorrectUniforms u = dv::JWLensCorrectUniformsFor(s, w, h);
  ASSERT_GT(u.fill, 1.0f);
  auto reads = [&](int x, int y) {
    const float dx = (x + 0.5f - u.center.x) / u.fill, dy = (y + 0.5f - u.center.y) / u.fill;
    const float sc = dv::JWLensDistortionScale(0, u.k, std::sqrt(dx * dx + dy * dy) * u.invHalf);
    return std::fabs(dx * sc) <= w / 2.0f && std::fabs(dy * sc) <= h / 2.0f;
  };
  for (int x = 0; x < w; ++x) {
    EXPECT_TRUE(reads(x, 0)) << x;
    EXPECT_TRUE(reads(x, h - 1)) << x;
  }
  for (int y = 0; y < h; ++y) {
    EXPECT_TRUE(reads(0, y)) << y;
    EXPECT_TRUE(reads(w - 1, y)) << y;
  }
  // Without the inset the top edge's middle would read above the picture.
  dv::LensCorrectUniforms bare = u;
  bare.fill = 1;
  const float dy = 0.5f - bare.center.y;
  EXPECT_GT(std::fabs(dy * dv::JWLensDistortionScale(0, bare.k, std::fabs(dy) * bare.invHalf)), h / 2.0f);
}

TEST(LensCorrection, WhenThePassRuns) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  JWLensCorrection tca;
  tca.hasTca = true;
  tca.tcaAmount = 0.3f;
  JWLensCorrection vig;
  vig.hasVignetting = true;
  vig.vignettingAmount = 1;
  vig.vignetting[2] = 0.1f;
  JWLensCorrection vigZero = vig;
  vigZero.vignetting[2] = 0;
  JWLensCorrection tcaSmall = tca;
  tcaSmall.tcaAmount = 0.0005f;
  struct Case {
    const char* what;
    JWLensCorrection s;
    int w, h;
    bool active;
  };
  const Case cases[] = {
      {"nothing on", JWLensCorrection{}, 10, 10, false},
      {"distortion", distortion(JWLensDistortionModel::poly3, 0.01f), 10, 10, true},
      {"distortion, zero coefficients", distortion(JWLensDistortionModel::poly5, 0, 0, 0), 10, 10, false},
      {"distortion, NaN coefficient", distortion(JWLensDistortionModel::poly5, 0, nan, 0), 10, 10, true},
      {"distortion, amount 0.0005", distortion(JWLensDistortionModel::poly3, 0.01f, 0, 0, 0.0005f), 10, 10,
       false},
      {"TCA", tca, 10, 10, true},
      {"TCA, amount 0.0005", tcaSmall, 10, 10, false},
      {"vignetting", vig, 10, 10, true},
      {"vignetting, zero coefficients", vigZero, 10, 10, false},
      {"one pixel wide", distortion(JWLensDistortionModel::poly3, 0.01f), 1, 10, false},
      {"one pixel high", tca, 10, 1, false},
      {"2 × 2", vig, 2, 2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(dv::JWLensCorrectionActive(c.s, c.w, c.h), c.active) << c.what;

  // What does not run is the input itself; a null input gives null.
  JWLensCorrection all = distortion(JWLensDistortionModel::poly3, -0.05f);
  all.hasTca = all.hasVignetting = true;
  all.tcaAmount = all.vignettingAmount = 1;
  all.tcaRed[0] = 1.01f;
  all.vignetting[0] = -0.3f;
  const dv::RasterRef narrow = noiseRaster(1, 30, 1);
  EXPECT_EQ(dv::JWLensCorrectImage(narrow, all, nullptr), narrow);
  const dv::RasterRef flat = noiseRaster(30, 1, 1);
  EXPECT_EQ(dv::JWLensCorrectImage(flat, all, nullptr), flat);
  const dv::RasterRef pic = noiseRaster(30, 20, 1);
  EXPECT_EQ(dv::JWLensCorrectImage(pic, distortion(JWLensDistortionModel::ptlens, 0, 0, 0), nullptr), pic);
  EXPECT_EQ(dv::JWLensCorrectImage(nullptr, all, nullptr), nullptr);
  const dv::RasterRef out = dv::JWLensCorrectImage(pic, all, nullptr);
  ASSERT_TRUE(out);
  EXPECT_NE(out, pic);
  EXPECT_TRUE(out->isHalf());
  EXPECT_EQ(out->width(), 30);
  EXPECT_EQ(out->height(), 20);
}

TEST(LensCorrection, UniformsOfThePass) {
  JWLensCorrection s = distortion(JWLensDistortionModel::ptlens, 0, 0, 0, 0.7f);
  s.tcaAmount = 0.4f; // not on: bound as 0
  s.vignettingAmount = 0.6f;
  s.hasVignetting = true;
  s.vignetting[1] = 0.2f;
  s.radiusScale = 1.5f;
  const dv::LensCorrectUniforms u = dv::JWLensCorrectUniformsFor(s, 400, 300);
  EXPECT_EQ(u.center.x, 200.0f);
  EXPECT_EQ(u.center.y, 150.0f);
  EXPECT_FLOAT_EQ(u.invHalf, 1.0f / 250.0f);
  EXPECT_EQ(u.rScale, 1.5f);
  EXPECT_EQ(u.fill, 1.0f); // zero coefficients push nothing
  EXPECT_EQ(u.model, 2.0f);
  EXPECT_EQ(u.distAmt, 0.7f); // on with zero coefficients still binds its amount
  EXPECT_EQ(u.tcaAmt, 0.0f);
  EXPECT_EQ(u.vigAmt, 0.6f);
  EXPECT_EQ(u.vig[1], 0.2f);
  // A picture smaller than a pixel's half-diagonal keeps uInvHalf at 1.
  EXPECT_EQ(dv::JWLensCorrectUniformsFor(s, 1, 1).invHalf, 1.0f);
}

// Runs alone in its process (one test per process), so the effect slot is still unbuilt here.
TEST(LensCorrection, AnUnavailableEffectGivesTheInputBack) {
  const std::string line = "[cameraraw] [JWLensCorrectF16] SkSL error: test: no lens effect";
  dv::setDevelopEffectBuildHook([](dv::DevelopEffectKind k) -> std::optional<std::string> {
    if (k == dv::DevelopEffectKind::lensCorrect) return std::string("test: no lens effect");
    return std::nullopt;
  });
  const dv::RasterRef pic = noiseRaster(20, 20, 2);
  const JWLensCorrection s = distortion(JWLensDistortionModel::poly3, -0.05f);
  const dv::RasterRef first = dv::JWLensCorrectImage(pic, s, nullptr);
  const dv::RasterRef second = dv::JWLensCorrectImage(pic, s, nullptr);
  dv::setDevelopEffectBuildHook({});
  if (develop_test_log::logCount(line) == 0) GTEST_SKIP() << "the effect was built before the hook";
  EXPECT_EQ(first, pic);
  EXPECT_EQ(second, pic);
  EXPECT_EQ(develop_test_log::logCount(line), 1);
}

} // namespace lens_correction_test
