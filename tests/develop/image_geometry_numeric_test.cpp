// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry resamplers' numbers: the vector kernels against the scalar one on every compiled
// target, and the straighten rotation against a double-precision Mitchell reference.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "develop/float_half.h"
#include "develop/image_geometry.h"
#include "tests/develop/develop_simd_targets.h"
#include "tests/develop/geometry_test_pictures.h"

namespace {

namespace dv = pm::develop;
using pm::develop::geometry_test::geometryHalfStep;
using pm::develop::geometry_test::hashedPicture;

TEST(GeometryResample, VectorKernelsMatchTheScalarReferenceOnEveryTarget) {
  // A few infinities and not-a-numbers among the values: every target must read them as such.
  const dv::RasterRef hashed = hashedPicture(37, 29);
  std::vector<uint16_t> px(hashed->halfPixels().begin(), hashed->halfPixels().end());
  for (size_t i : {size_t(400), size_t(1203), size_t(2900)}) px[i] = 0x7C00;
  for (size_t i : {size_t(801), size_t(2302)}) px[i] = 0xFC00;
  for (size_t i : {size_t(1600), size_t(3500)}) px[i] = 0x7C1C;
  const dv::RasterRef picture = dv::Raster::makeHalf(37, 29, std::move(px));
  dv::JWTransformSettings s;
  s.transformVertical = 45;
  s.transformHorizontal = 20;
  s.transformRotate = -4;
  s.transformConstrain = false;
  dv::JWMatrix3 warp;
  ASSERT_TRUE(dv::JWMatrix3Invert(dv::JWTransformMatrix(s, 37, 29), warp));
  const double c = std::cos(0.3) / 1.4, n = std::sin(0.3) / 1.4;
  const dv::JWMatrix3 turn = {c, n, 3, -n, c, 9, 0, 0, 1};
  // Turned about the centre without scaling: the corners leave the frame, so the pixels along the
  // picture's sides read taps past each of its edges, which the vector kernels copy aside first.
  const double cs = std::cos(0.3), sn = std::sin(0.3), cx = 18.5, cy = 14.5;
  const dv::JWMatrix3 spin = {cs, sn, cx - cs * cx - sn * cy, -sn, cs, cy + sn * cx - cs * cy, 0, 0, 1};
  const struct {
    const char* name;
    const dv::JWMatrix3& inverse;
    bool cubic;
  } cases[] = {
      {"warp, bilinear", warp, false},
      {"turn, cubic", turn, true},
      {"spin past the edges, bilinear", spin, false},
      {"spin past the edges, cubic", spin, true},
  };
  for (const auto& k : cases) {
    dv::JWGeometryResample job;
    job.source = picture->halfPixels().data();
    job.sourceWidth = 37;
    job.sourceHeight = 29;
    job.inverse = k.inverse;
    job.cubic = k.cubic;
    std::vector<uint16_t> expected(37 * 4), actual(37 * 4);
    const int targets = develop_simd::forEachTarget([&](int64_t target) {
      for (int32_t y = 0; y < 29; ++y) {
        dv::JWGeometryResampleRowScalar(job, y, 37, expected.data());
        std::fill(actual.begin(), actual.end(), uint16_t(0xFFFF));
        dv::JWGeometryResampleRow(job, y, 37, actual.data());
        for (size_t i = 0; i < expected.size(); ++i) {
          const double e = dv::halfToFloat(expected[i]), a = dv::halfToFloat(actual[i]);
          ASSERT_LE(std::fabs(a - e), e == 65504 || e == -65504 ? 0 : geometryHalfStep(e))
              << hwy::TargetName(target) << ", " << k.name << ": row " << y << " value " << i;
        }
      }
    });
    EXPECT_GE(targets, 1);
  }
}

// The straightened picture at (x, y) in doubles: the Mitchell cubic of the source halves.
void mitchellReference(const dv::Raster& src, double angleDegrees, int32_t x, int32_t y, double out[4]) {
  auto k = [](double d) {
    d = std::fabs(d);
    const double B = 1.0 / 3, C = 1.0 / 3;
    if (d < 1) return ((12 - 9 * B - 6 * C) * d * d * d + (-18 + 12 * B + 6 * C) * d * d + (6 - 2 * B)) / 6;
    if (d < 2)
      return ((-B - 6 * C) * d * d * d + (6 * B + 30 * C) * d * d + (-12 * B - 48 * C) * d +
              (8 * B + 24 * C)) /
             6;
    return 0.0;
  };
  const int32_t w = src.width(), h = src.height();
  const double s = dv::JWStraightenScale(w, h, angleDegrees);
  const double a = angleDegrees * M_PI / 180;
  const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
  // Undo the turn and the scale about the centre.
  const double sx = w / 2.0 + (std::cos(a) * dx + std::sin(a) * dy) / s;
  const double sy = h / 2.0 + (-std::sin(a) * dx + std::cos(a) * dy) / s;
  const double fx = sx - 0.5, fy = sy - 0.5;
  const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
  for (int c = 0; c < 4; ++c) out[c] = 0;
  for (int32_t j = iy - 1; j <= iy + 2; ++j)
    for (int32_t i = ix - 1; i <= ix + 2; ++i) {
      const double weight = k(fx - i) * k(fy - j);
      const int32_t ci = std::clamp(i, 0, w - 1), cj = std::clamp(j, 0, h - 1);
      for (int c = 0; c < 4; ++c) out[c] += weight * src.valueAt(ci, cj, c);
    }
}

TEST(StraightenImage, MatchesADoublePrecisionMitchellWithinOneHalfStep) {
  const dv::RasterRef picture = hashedPicture(90, 70);
  for (double angle : {5.0, -12.5}) {
    const dv::RasterRef out = dv::JWStraightenImage(picture, angle);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), 90);
    ASSERT_EQ(out->height(), 70);
    for (int32_t y = 0; y < 70; ++y)
      for (int32_t x = 0; x < 90; ++x) {
        double ref[4];
        mitchellReference(*picture, angle, x, y, ref);
        for (int c = 0; c < 4; ++c)
          ASSERT_LE(std::fabs(out->valueAt(x, y, c) - ref[c]), geometryHalfStep(ref[c]))
              << angle << "° at " << x << "," << y << " channel " << c;
      }
  }
}

} // namespace
