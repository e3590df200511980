// SPDX-License-Identifier: GPL-3.0-or-later
// Shared rasters: size checks, unique ids, typed rows.
#include "develop/raster.h"

#include <gtest/gtest.h>

namespace {

using pm::develop::Raster;
using pm::develop::RasterFormat;

TEST(Raster, RefusesMismatchedSizesAndGivesUniqueIds) {
  EXPECT_FALSE(Raster::makeHalf(0, 1, {}));
  EXPECT_FALSE(Raster::makeHalf(2, 2, std::vector<uint16_t>(15)));
  EXPECT_FALSE(Raster::makeFloat(RasterFormat::kRGBAHalf, 1, 1, std::vector<float>(4)));
  EXPECT_FALSE(Raster::makeFloat(RasterFormat::kGrayFloat, 2, 2, std::vector<float>(5)));
  auto a = Raster::makeFloat(RasterFormat::kGrayFloat, 2, 2, {1, 2, 3, 4});
  auto b = Raster::makeHalf(1, 1, {0x3C00, 0, 0, 0x3C00});
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->uniqueId(), b->uniqueId());
  EXPECT_EQ(a->valueAt(1, 1, 0), 4.0f);
  EXPECT_EQ(a->valueAt(2, 0, 0), 0.0f);
  EXPECT_EQ(b->valueAt(0, 0, 3), 1.0f);
  EXPECT_EQ(a->floatRow(1)[0], 3.0f);
  EXPECT_EQ(a->halfRow(0), nullptr);
  EXPECT_EQ(b->floatRow(0), nullptr);
}

} // namespace
