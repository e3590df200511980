// SPDX-License-Identifier: GPL-3.0-or-later
// The develop settings record: defaults of a new record and shared images on copy.
#include "develop/adjust_values.h"

#include <gtest/gtest.h>

namespace {

using pm::develop::JWAdjustValues;

TEST(AdjustValues, NewRecordDefaults) {
  const JWAdjustValues v;
  // Slot defaults come from the slot table: exposure 0, sharpen radius 1, detail 25,
  // lens-profile scales 100.
  EXPECT_EQ(v.slots[0], 0.0f);
  EXPECT_EQ(v.slots[13], 1.0f);
  EXPECT_EQ(v.slots[14], 25.0f);
  EXPECT_EQ(v.slots[16], 100.0f);
  EXPECT_EQ(v.preserveColors, 1);
  EXPECT_EQ(v.printL0, 0.0f);
  EXPECT_EQ(v.printL1, 1.0f);
  EXPECT_EQ(v.desatWhiteMax, 1.0f);
  EXPECT_EQ(v.toneWhite, 0.0f);
  EXPECT_EQ(v.sharpenScale, 1.0f);
  const float wheels[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12f, 0.22f, 0.22f};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(v.wheels[size_t(i)], wheels[i]) << i;
  EXPECT_EQ(v.vigFrame, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(v.maskFrame, (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_FALSE(v.toneCurveImage);
  EXPECT_EQ(v.lookId, 0);
  EXPECT_EQ(v.sectionsBypassed, 0);
}

TEST(AdjustValues, CopySharesImagesAndCopiesTexts) {
  JWAdjustValues a;
  a.lutImage = pm::develop::Raster::makeHalf(1, 1, std::vector<uint16_t>(4, 0x3C00));
  a.masksJson = "[]";
  JWAdjustValues b = a;
  EXPECT_EQ(b.lutImage.get(), a.lutImage.get());
  EXPECT_EQ(b.lutImage->uniqueId(), a.lutImage->uniqueId());
  b.masksJson += "x";
  EXPECT_EQ(a.masksJson, "[]");
}

} // namespace
