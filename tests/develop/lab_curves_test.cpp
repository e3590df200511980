// SPDX-License-Identifier: GPL-3.0-or-later
// Lab curves: which curves act, the tables and matrices a build makes, the mapping of pixels and
// its two loops.
#include "develop/lab_curves.h"

#include "develop/float_half.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <limits>
#include <vector>

namespace pm::develop::lab_curves_test {

const std::vector<float> kIdentity = {0, 0, 1, 1};
const std::vector<float> kLift = {0, 0, 0.5f, 0.6f, 1, 1}; // L*/100 0.5 to 0.6

TEST(LabCurves, OnlyCurvesOffTheDiagonalAct) {
  struct Case {
    std::vector<float> points;
    bool active;
  };
  const Case cases[] = {
      {{}, false},
      {{0, 0}, false},                     // one pair
      {{0, 0, 1, 1}, false},               // the identity
      {{0, 0, 0.5f, 0.501f, 1, 1}, false}, // 0.001 off
      {{0, 0, 0.5f, 0.51f, 1, 1}, true},   // 0.01 off
      {{0, 0, 0.5f, 0.51f, 1}, false},     // an odd count
      {{0, 0.1f, 1, 1}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JWLabCurveIsActive(c.points), c.active) << c.points.size();
    JWLabCurves r;
    EXPECT_EQ(JWLabCurvesBuild(c.points, kIdentity, {}, false, r), c.active);
    EXPECT_EQ(r.enabled, c.active);
    EXPECT_EQ(r.floatLut.size(), c.active ? 3072u : 0u);
  }
}

TEST(LabCurves, TablesHoldHalfValuesAndInactiveCurvesTheDiagonal) {
  JWLabCurves r;
  ASSERT_TRUE(JWLabCurvesBuild(kLift, {}, {}, false, r));
  for (size_t i = 0; i < r.floatLut.size(); ++i) {
    const float v = r.floatLut[i];
    EXPECT_EQ(halfToFloat(vxlib::imageio::pixel::halfFromFloat(v)), v) << i;
  }
  EXPECT_NEAR(JWLabCurveLookup(r.floatLut.data(), 0.5f), 0.6f, 1e-3f);
  for (int j : {0, 100, 511, 1023}) EXPECT_NEAR(r.floatLut[size_t(1024 + j)], j / 1023.0f, 5e-4f);
  // Outside 0..1 the curve goes on with slope 1 from its ends; NaN stays NaN.
  EXPECT_NEAR(JWLabCurveLookup(r.floatLut.data(), 1.25f), 1.25f, 1e-6f);
  EXPECT_NEAR(JWLabCurveLookup(r.floatLut.data(), -0.5f), -0.5f, 1e-6f);
  EXPECT_TRUE(std::isnan(JWLabCurveLookup(r.floatLut.data(), std::numeric_limits<float>::quiet_NaN())));
}

// L*, a*, b* (D50) of linear sRGB through the record's matrix.
std::array<double, 3> labOf(const JWLabCurves& r, float R, float G, float B) {
  auto f = [](double t) { return t > 0.008856452 ? std::cbrt(t) : 7.787037 * t + 0.13793103; };
  const auto& m = r.toXYZ;
  const double x = f(m[0] * R + m[1] * G + m[2] * B), y = f(m[3] * R + m[4] * G + m[5] * B),
               z = f(m[6] * R + m[7] * G + m[8] * B);
  return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

TEST(LabCurves, MatrixGivesLittleCMSLab) {
  JWLabCurves r;
  ASSERT_TRUE(JWLabCurvesBuild(kLift, {}, {}, false, r));
  // Linear sRGB and CIE Lab (D50) profiles, relative colorimetric.
  const cmsCIExyY d65{0.3127, 0.329, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {lin, lin, lin};
  cmsHPROFILE rgb = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
  cmsHTRANSFORM t = cmsCreateTransform(rgb, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(t, nullptr);
  const float colours[][3] = {
      {1, 1, 1}, {0.18f, 0.18f, 0.18f}, {1, 0, 0},           {0, 1, 0},
      {0, 0, 1}, {0.8f, 0.4f, 0.1f},    {0.05f, 0.3f, 0.6f}, {0.002f, 0.001f, 0.003f}};
  for (const auto& c : colours) {
    float ref[3];
    cmsDoTransform(t, c, ref, 1);
    const auto got = labOf(r, c[0], c[1], c[2]);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(got[size_t(i)], ref[i], 0.1) << c[0] << " " << c[1] << " " << c[2];
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(rgb);
  cmsCloseProfile(lab);
  cmsFreeToneCurve(lin);
}

TEST(LabCurves, LiftingLightnessBrightensMidGreyWithoutAHueChange) {
  JWLabCurves r;
  ASSERT_TRUE(JWLabCurvesBuild(kLift, kIdentity, kIdentity, false, r));
  float R = 0.184f, G = 0.184f, B = 0.184f;
  JWLabCurvesApply(r, R, G, B);
  EXPECT_NEAR(R, 0.281f, 0.002f);
  EXPECT_NEAR(G, R, 1e-4f);
  EXPECT_NEAR(B, R, 1e-4f);
  // A coloured pixel keeps its a* and b* and gains ten L*.
  const auto before = labOf(r, 0.3f, 0.15f, 0.05f);
  float r2 = 0.3f, g2 = 0.15f, b2 = 0.05f;
  JWLabCurvesApply(r, r2, g2, b2);
  const auto after = labOf(r, r2, g2, b2);
  EXPECT_NEAR(after[1], before[1], 0.05);
  EXPECT_NEAR(after[2], before[2], 0.05);
  EXPECT_GT(after[0], before[0] + 5);
  // Brighter than white: slope 1 beyond the curve's end.
  float hr = 2.0f, hg = 2.0f, hb = 2.0f;
  JWLabCurvesApply(r, hr, hg, hb);
  EXPECT_NEAR(hr, 2.0f, 0.01f);
}

TEST(LabCurves, ChromaCurvesAndTheLink) {
  // An a* curve pushing towards red; b given its own curve that the link overrides.
  const std::vector<float> aRed = {0, 0, 0.5f, 0.55f, 1, 1}, bBlue = {0, 0, 0.5f, 0.4f, 1, 1};
  JWLabCurves linked, apart;
  ASSERT_TRUE(JWLabCurvesBuild(kIdentity, aRed, bBlue, true, linked));
  ASSERT_TRUE(JWLabCurvesBuild(kIdentity, aRed, aRed, false, apart));
  EXPECT_EQ(linked.floatLut, apart.floatLut);
  // A neutral grey sits at the curves' 0.5: a* and b* of 0.55 (12.8) each.
  float r = 0.18f, g = 0.18f, b = 0.18f;
  JWLabCurvesApply(linked, r, g, b);
  const auto lab = labOf(linked, r, g, b);
  EXPECT_NEAR(lab[1], 12.8, 0.3);
  EXPECT_NEAR(lab[2], 12.8, 0.3);
  // With the identity on a* and b*, neutral greys keep a* = b* = 0.
  JWLabCurves lOnly;
  ASSERT_TRUE(JWLabCurvesBuild(kLift, kIdentity, bBlue, true, lOnly));
  float gr = 0.05f, gg = 0.05f, gb = 0.05f;
  JWLabCurvesApply(lOnly, gr, gg, gb);
  const auto grey = labOf(lOnly, gr, gg, gb);
  EXPECT_NEAR(grey[1], 0, 0.05);
  EXPECT_NEAR(grey[2], 0, 0.05);
}

TEST(LabCurves, LoopsOverLinearAndEncodedHalves) {
  JWLabCurves r;
  ASSERT_TRUE(JWLabCurvesBuild(kLift, {}, {}, false, r));
  const size_t count = 65536 + 5; // two chunks
  std::vector<uint16_t> linear(count * 4), encoded(count * 4);
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      linear[i * 4 + size_t(c)] = floatToHalf(0.184f);
      encoded[i * 4 + size_t(c)] = floatToHalf(0.4663f); // sRGB of 0.184
    }
    linear[i * 4 + 3] = encoded[i * 4 + 3] = 0x3800;
  }
  linear[4] = 0x7E00;  // NaN
  encoded[4] = 0xBC00; // negative: decoded as 0
  JWLabCurvesApplyLinear(r, linear.data(), count);
  JWLabCurvesApplyEncoded(r, encoded.data(), count);
  for (size_t i : {size_t(0), size_t(65535), size_t(65536), count - 1}) {
    EXPECT_NEAR(halfToFloat(linear[i * 4]), 0.281f, 0.002f) << i;
    EXPECT_NEAR(halfToFloat(encoded[i * 4]), 0.5667f, 0.003f) << i; // sRGB of 0.281
    EXPECT_EQ(linear[i * 4 + 3], 0x3800);
    EXPECT_EQ(encoded[i * 4 + 3], 0x3800);
  }
  EXPECT_EQ(linear[4] & 0x7C00, 0x7C00); // the NaN pixel stays not a number
  EXPECT_GE(halfToFloat(encoded[4]), 0.0f);
  // A disabled record, an empty range and no buffer change nothing.
  JWLabCurves off;
  std::vector<uint16_t> same = linear;
  JWLabCurvesApplyLinear(off, same.data(), count);
  JWLabCurvesLinearRange(r, same.data(), 5, 5);
  JWLabCurvesLinearRange(r, nullptr, 0, 5);
  EXPECT_EQ(same, linear);
}

} // namespace pm::develop::lab_curves_test
