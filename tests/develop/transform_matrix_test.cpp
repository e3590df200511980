// SPDX-License-Identifier: GPL-3.0-or-later
// The Transform sliders' matrix: neutral settings, clamps, offsets, aspect, the constrain zoom and
// its bisection, and the matrix helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "develop/transform_matrix.h"

namespace {

namespace dv = pm::develop;
using dv::JWMatrix3;

constexpr JWMatrix3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

::testing::AssertionResult matricesNear(const JWMatrix3& a, const JWMatrix3& b, double tolerance) {
  for (int i = 0; i < 9; ++i)
    if (!(std::fabs(a[i] - b[i]) <= tolerance))
      return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

void mapPoint(const JWMatrix3& m, double x, double y, double* ox, double* oy) {
  const double w = m[6] * x + m[7] * y + m[8];
  *ox = (m[0] * x + m[1] * y + m[2]) / w;
  *oy = (m[3] * x + m[4] * y + m[5]) / w;
}

JWMatrix3 zoomAbout(double z, double cx, double cy) {
  return {z, 0, cx - z * cx, 0, z, cy - z * cy, 0, 0, 1};
}

bool covers(const JWMatrix3& m, double w, double h) {
  JWMatrix3 inverse;
  return dv::JWMatrix3Invert(m, inverse) && dv::JWMatrix3CoversFrame(inverse, w, h);
}

TEST(TransformMatrix, NeutralSettingsGiveTheIdentity) {
  for (bool constrain : {false, true}) {
    dv::JWTransformSettings s;
    s.transformConstrain = constrain;
    EXPECT_TRUE(matricesNear(dv::JWTransformMatrix(s, 4000, 3000), kIdentity, 1e-9)) << constrain;
    EXPECT_TRUE(matricesNear(dv::JWTransformMatrix(s, 3, 700), kIdentity, 1e-9)) << constrain;
  }
}

TEST(TransformMatrix, SlidersMoveScaleAndStretchAboutTheCentre) {
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    dv::JWTransformSettings settings;
    JWMatrix3 expected; // on 4000 × 3000, centre (2000, 1500)
  };
  auto with = [](auto set) {
    dv::JWTransformSettings s;
    s.transformConstrain = false;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"x 100 moves a quarter of the width",
       with([](auto& s) { s.transformX = 100; }),
       {1, 0, 1000, 0, 1, 0, 0, 0, 1}},
      {"y -100 moves a quarter of the height up",
       with([](auto& s) { s.transformY = -100; }),
       {1, 0, 0, 0, 1, -750, 0, 0, 1}},
      {"x 300 is clamped to 100", with([](auto& s) { s.transformX = 300; }), {1, 0, 1000, 0, 1, 0, 0, 0, 1}},
      {"scale 10 is clamped to 50",
       with([](auto& s) { s.transformScale = 10; }),
       {0.5, 0, 1000, 0, 0.5, 750, 0, 0, 1}},
      {"scale 150", with([](auto& s) { s.transformScale = 150; }), {1.5, 0, -1000, 0, 1.5, -750, 0, 0, 1}},
      {"aspect 200 is clamped to 100",
       with([](auto& s) { s.transformAspect = 200; }),
       {r2, 0, 2000 - r2 * 2000, 0, 1 / r2, 1500 - 1500 / r2, 0, 0, 1}},
      {"aspect -100",
       with([](auto& s) { s.transformAspect = -100; }),
       {1 / r2, 0, 2000 - 2000 / r2, 0, r2, 1500 - r2 * 1500, 0, 0, 1}},
      {"a value that is not a number is neutral", with([](auto& s) { s.transformScale = std::nanf(""); }),
       kIdentity},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(matricesNear(dv::JWTransformMatrixFree(c.settings, 4000, 3000), c.expected, 1e-9)) << c.name;
}

TEST(TransformMatrix, RotationIsClampedToTenDegreesAboutTheCentre) {
  dv::JWTransformSettings s;
  s.transformConstrain = false;
  s.transformRotate = 45;
  const JWMatrix3 m = dv::JWTransformMatrixFree(s, 400, 300);
  s.transformRotate = 10;
  EXPECT_TRUE(matricesNear(m, dv::JWTransformMatrixFree(s, 400, 300), 1e-12));
  const double r = 10 * M_PI / 180;
  EXPECT_NEAR(m[0], std::cos(r), 1e-12);
  EXPECT_NEAR(m[1], -std::sin(r), 1e-12);
  EXPECT_NEAR(m[3], std::sin(r), 1e-12);
  double x = 0, y = 0;
  mapPoint(m, 200, 150, &x, &y);
  EXPECT_NEAR(x, 200, 1e-9);
  EXPECT_NEAR(y, 150, 1e-9);
}

TEST(TransformMatrix, TiltsKeepTheCentreOnTheTarget) {
  dv::JWTransformSettings s;
  s.transformConstrain = false;
  s.transformVertical = 70;
  s.transformHorizontal = -40;
  s.transformX = 20;
  const JWMatrix3 m = dv::JWTransformMatrixFree(s, 600, 400);
  double x = 0, y = 0;
  mapPoint(m, 300, 200, &x, &y);
  EXPECT_NEAR(x, 300 + 0.2 * 0.25 * 600, 1e-9);
  EXPECT_NEAR(y, 200, 1e-9);
  EXPECT_GT(std::fabs(m[6]) + std::fabs(m[7]), 1e-6); // a real perspective
}

TEST(TransformMatrix, TiltsTurnAboutTheirAxesBeforeTheZoom) {
  // The perspective row comes from the tilt alone: (0, sin tv, cos tv) or (−sin th, 0, cos th) of
  // the normalised position; the re-centring shift leaves it as it is.
  const double t = 25 * M_PI / 180, S = 400, cx = 200, cy = 150;
  struct Case {
    const char* name;
    float vertical, horizontal;
    double m20, m21, m22;
  };
  const Case cases[] = {
      {"vertical 100", 100, 0, 0, std::sin(t) / S, std::cos(t) - cy * std::sin(t) / S},
      {"vertical -100", -100, 0, 0, -std::sin(t) / S, std::cos(t) + cy * std::sin(t) / S},
      {"horizontal 100", 0, 100, -std::sin(t) / S, 0, std::cos(t) + cx * std::sin(t) / S},
      {"horizontal 250 is clamped", 0, 250, -std::sin(t) / S, 0, std::cos(t) + cx * std::sin(t) / S},
  };
  for (const Case& c : cases) {
    dv::JWTransformSettings s;
    s.transformVertical = c.vertical;
    s.transformHorizontal = c.horizontal;
    s.transformConstrain = false;
    const JWMatrix3 m = dv::JWTransformMatrixFree(s, 400, 300);
    EXPECT_NEAR(m[6], c.m20, 1e-15) << c.name;
    EXPECT_NEAR(m[7], c.m21, 1e-15) << c.name;
    EXPECT_NEAR(m[8], c.m22, 1e-12) << c.name;
  }
}

TEST(TransformMatrix, ConstrainZoomsByTheSmallestCoveringFactor) {
  struct Case {
    const char* name;
    int w, h;
    float rotate, vertical, horizontal;
  };
  const Case cases[] = {
      {"rotate 5", 4000, 3000, 5, 0, 0},
      {"rotate -7 portrait", 300, 500, -7, 0, 0},
      {"keystone", 400, 300, 0, 60, 0},
      {"both tilts and a turn", 640, 480, 3, -50, 35},
  };
  for (const Case& c : cases) {
    dv::JWTransformSettings s;
    s.transformRotate = c.rotate;
    s.transformVertical = c.vertical;
    s.transformHorizontal = c.horizontal;
    s.transformConstrain = false;
    const JWMatrix3 free = dv::JWTransformMatrixFree(s, c.w, c.h);
    EXPECT_TRUE(matricesNear(dv::JWTransformMatrix(s, c.w, c.h), free, 0)) << c.name;
    EXPECT_FALSE(covers(free, c.w, c.h)) << c.name << ": the free matrix leaves corners empty";

    s.transformConstrain = true;
    const JWMatrix3 m = dv::JWTransformMatrix(s, c.w, c.h);
    const double cx = c.w / 2.0, cy = c.h / 2.0;
    // The answer is Z(z) × free, whose m00 is z·f00 + cx·(1 − z)·f20: z from it.
    const double z = (m[0] - cx * free[6]) / (free[0] - cx * free[6]);
    EXPECT_GT(z, 1.0) << c.name;
    EXPECT_LE(z, 8.0) << c.name;
    EXPECT_TRUE(matricesNear(m, dv::JWMatrix3Multiply(zoomAbout(z, cx, cy), free), 1e-9)) << c.name;
    EXPECT_TRUE(covers(m, c.w, c.h)) << c.name;
    // 40 halvings of (1, 8] leave the answer within 7 / 2^40 (6.4e-12) above the least zoom.
    EXPECT_FALSE(covers(dv::JWMatrix3Multiply(zoomAbout(z - 1e-10, cx, cy), free), c.w, c.h)) << c.name;
  }
}

TEST(TransformMatrix, NoZoomWhenEvenEightDoesNotCover) {
  dv::JWTransformSettings s;
  s.transformRotate = 10; // a 1000 × 2 strip turned 10° needs a zoom near 90
  const JWMatrix3 free = dv::JWTransformMatrixFree(s, 1000, 2);
  EXPECT_FALSE(covers(dv::JWMatrix3Multiply(zoomAbout(8, 500, 1), free), 1000, 2));
  EXPECT_TRUE(matricesNear(dv::JWTransformMatrix(s, 1000, 2), free, 0));
}

TEST(TransformMatrix, InverseRefusesATinyDeterminant) {
  struct Case {
    const char* name;
    JWMatrix3 m;
    bool invertible;
  };
  const double k = std::cbrt(2e-15), t = std::cbrt(5e-16);
  const Case cases[] = {
      {"identity", kIdentity, true},
      {"determinant 2e-15", {k, 0, 0, 0, k, 0, 0, 0, k}, true},
      {"determinant 5e-16", {t, 0, 0, 0, t, 0, 0, 0, t}, false},
      {"two equal rows", {1, 2, 3, 1, 2, 3, 0, 0, 1}, false},
      {"not a number", {std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    JWMatrix3 out = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(dv::JWMatrix3Invert(c.m, out), c.invertible) << c.name;
    if (c.invertible)
      EXPECT_TRUE(matricesNear(dv::JWMatrix3Multiply(c.m, out), kIdentity, 1e-9)) << c.name;
    else
      EXPECT_EQ(out[0], 7) << c.name << ": untouched";
  }
  const JWMatrix3 perspective = {1.2, 0.1, 5, -0.2, 0.9, 3, 0.001, -0.002, 1};
  JWMatrix3 inv;
  ASSERT_TRUE(dv::JWMatrix3Invert(perspective, inv));
  EXPECT_TRUE(matricesNear(dv::JWMatrix3Multiply(inv, perspective), kIdentity, 1e-12));
}

TEST(TransformMatrix, ProductAppliesTheRightFactorFirst) {
  const JWMatrix3 shift = {1, 0, 10, 0, 1, 0, 0, 0, 1};
  const JWMatrix3 twice = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  double x = 0, y = 0;
  mapPoint(dv::JWMatrix3Multiply(twice, shift), 1, 1, &x, &y);
  EXPECT_DOUBLE_EQ(x, 22); // (1 + 10) × 2
  mapPoint(dv::JWMatrix3Multiply(shift, twice), 1, 1, &x, &y);
  EXPECT_DOUBLE_EQ(x, 12); // 1 × 2 + 10
}

TEST(TransformMatrix, CoverageChecksEachCornerWithHalfAPixelOfSlack) {
  auto shift = [](double dx, double dy) { return JWMatrix3{1, 0, dx, 0, 1, dy, 0, 0, 1}; };
  struct Case {
    const char* name;
    JWMatrix3 m;
    bool covered;
  };
  const Case cases[] = {
      {"identity", kIdentity, true},
      {"half a pixel right", shift(0.5, 0), true},
      {"0.6 pixel right", shift(0.6, 0), false},
      {"0.6 pixel up", shift(0, -0.6), false},
      {"shrunk", {0.5, 0, 0, 0, 0.5, 0, 0, 0, 1}, true},
      {"w negative", {-1, 0, 0, 0, -1, 0, 0, 0, -1}, false},
      {"w zero at the far corners", {1, 0, 0, 0, 1, 0, -0.01, 0, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(dv::JWMatrix3CoversFrame(c.m, 100, 50), c.covered) << c.name;
}

} // namespace
