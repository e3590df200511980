// SPDX-License-Identifier: GPL-3.0-or-later
// Shared rasters: size checks, unique ids, typed rows.
#include "develop/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

TEST(Raster, HalfFilledInPlaceReadsLikeAGivenVector) {
  EXPECT_FALSE(Raster::makeHalfFilled(0, 3, [](uint16_t*) {}));
  EXPECT_FALSE(Raster::makeHalfFilled(3, 2, nullptr));
  std::vector<uint16_t> given(3 * 2 * 4);
  for (size_t i = 0; i < given.size(); ++i) given[i] = uint16_t(0x3C00 + i);
  auto filled =
      Raster::makeHalfFilled(3, 2, [&](uint16_t* px) { std::copy(given.begin(), given.end(), px); });
  auto copied = Raster::makeHalf(3, 2, given);
  ASSERT_TRUE(filled && copied);
  EXPECT_NE(filled->uniqueId(), copied->uniqueId());
  EXPECT_TRUE(filled->isHalf());
  ASSERT_EQ(filled->halfPixels().size(), given.size());
  EXPECT_TRUE(std::equal(given.begin(), given.end(), filled->halfPixels().begin()));
  EXPECT_EQ(filled->halfRow(1)[0], given[12]);
  EXPECT_EQ(filled->halfRow(2), nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(filled->valueAt(x, y, c), copied->valueAt(x, y, c));
}

} // namespace
