// SPDX-License-Identifier: GPL-3.0-or-later
// Golden images of the geometry steps: the test card keystoned by the Transform sliders (frame
// left open, so the transparent corners show) and straightened by 5 degrees.
#include <gtest/gtest.h>

#include "develop/image_geometry.h"
#include "tests/develop/develop_test_card.h"
#include "tests/support/png_io.h"

namespace {

namespace dv = pm::develop;
using pm::test::kCardH;
using pm::test::kCardW;

TEST(GeometryGolden, KeystonedCard) {
  dv::JWTransformSettings s;
  s.transformVertical = 55;
  s.transformHorizontal = -20;
  s.transformRotate = 2;
  s.transformConstrain = false;
  const dv::RasterRef out = dv::JWTransformWarp(pm::test::makeDevelopCard(), s);
  ASSERT_TRUE(out);
  EXPECT_TRUE(
      pm::test::matchesGolden("develop/geometry_keystone", kCardW, kCardH, pm::test::encodedRaster(*out)));
}

TEST(GeometryGolden, StraightenedCard) {
  const dv::RasterRef out = dv::JWStraightenImage(pm::test::makeDevelopCard(), 5.0);
  ASSERT_TRUE(out);
  EXPECT_TRUE(
      pm::test::matchesGolden("develop/geometry_straighten", kCardW, kCardH, pm::test::encodedRaster(*out)));
}

} // namespace
