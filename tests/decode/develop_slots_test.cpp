// SPDX-License-Identifier: GPL-3.0-or-later
// The develop slot table and the crop check.
#include "decode/develop_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {

TEST(DevelopSlots, OneRowPerSlotInOrderWithDistinctNames) {
  // Field names and alternative names share one set, so an alternative that equals another slot's
  // field name fails as well. Such a clash would let one sidecar property feed two slots.
  std::set<std::string_view> names;
  for (size_t i = 0; i < pm::editor::developSlots().size(); ++i) {
    const auto& row = pm::editor::developSlots()[i];
    // Other code picks rows by position, as the next test does with developSlots()[r.slot], so a
    // row out of place would silently swap settings.
    EXPECT_EQ(row.slot, static_cast<int32_t>(i));
    EXPECT_FALSE(row.fieldName.empty());
    EXPECT_TRUE(names.insert(row.fieldName).second) << row.fieldName;
    // Rows without an alternative are skipped; otherwise the second empty name would count as a
    // duplicate.
    if (!row.altName.empty()) {
      EXPECT_TRUE(names.insert(row.altName).second) << row.altName;
    }
  }
  // Slots 0 to 100, the same 101 that the long form stores in cr.adj.n.
  EXPECT_EQ(pm::editor::developSlots().size(), 101u);
}

TEST(DevelopSlots, RowsTheReaderDependsOn) {
  struct Row {
    int slot;
    std::string_view field, alternative;
    double defaultValue;
  };
  // An empty alternative is checked too: such a row must offer no second spelling.
  const Row rows[] = {
      {0, "Exposure2012", "Exposure", 0},
      {1, "Temperature", "", 0},
      {13, "SharpenRadius", "", 1},
      {14, "SharpenDetail", "", 25},
      {18, "LensProfileChromaticAberrationScale", "", 100},
      {38, "HueAdjustmentMagenta", "", 0},
      {39, "SaturationAdjustmentRed", "", 0},
      {54, "LuminanceAdjustmentMagenta", "", 0},
      {55, "JWFilmSimulationAmount", "", 100},
      {63, "SplitToningShadowHue", "ColorGradeShadowHue", 0},
      {75, "ColorGradeBlending", "", 50},
      {76, "SplitToningBalance", "ColorGradeBalance", 0},
      {77, "GrainSize", "", 25},
      {78, "GrainFrequency", "GrainRoughness", 50},
      {86, "GrayMixerMagenta", "", 0},
      {89, "DefringePurpleHueHi", "", 70},
      {94, "PostCropVignetteStyle", "", 1},
      {100, "BlueSaturation", "", 0},
  };
  for (const auto& r : rows) {
    const auto& row = pm::editor::developSlots()[r.slot];
    EXPECT_EQ(row.fieldName, r.field);
    EXPECT_EQ(row.altName, r.alternative);
    EXPECT_EQ(row.defaultValue, r.defaultValue) << r.field;
  }
}

TEST(DevelopSlots, CropCheck) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double l, t, r, b;
    bool valid;
  };
  // The edges are left, top, right, bottom. A width of 0.50005 - 0.5 = 0.00005 is too narrow,
  // while 0.2002 - 0.2 = 0.0002 passes, so the smallest size lies between them. Swapped edges
  // fail. The NaN rows matter because ordered comparisons with NaN are false, so a check that only
  // looks for values out of range would let it through.
  const Case cases[] = {
      {0, 0, 1, 1, true},          {0.1, 0.1, 0.9, 0.9, true},      {0, 0, 1.2, 1, false},
      {-0.01, 0, 1, 1, false},     {0.5, 0.5, 0.50005, 0.9, false}, {0.2, 0.2, 0.2002, 0.2002, true},
      {0.9, 0.1, 0.1, 0.9, false}, {nan, 0, 1, 1, false},           {0, 0, 1, nan, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pm::editor::isValidCrop(c.l, c.t, c.r, c.b), c.valid)
        << c.l << " " << c.t << " " << c.r << " " << c.b;
}

} // namespace

namespace develop_slot_ranges_test {

// The range table agrees with the field table, and each default lies inside its range; a few
// rows the renderer's clamping depends on.
TEST(DevelopSlotRanges, AgreeWithTheFieldTableAndHoldTheirDefaults) {
  const auto& fields = pm::editor::developSlots();
  for (size_t i = 0; i < fields.size(); ++i) {
    // Both tables are indexed by the same slot number, so the range table needs a row for every
    // field row.
    const auto& range = pm::editor::kDevelopSlotRanges[i];
    // The field table's default is narrowed to float before comparing, since the range is compared
    // as float.
    EXPECT_EQ(range.defaultValue, static_cast<float>(fields[i].defaultValue)) << i;
    EXPECT_EQ(range.decimals, fields[i].decimals) << i;
    // Both ends are inclusive, and some defaults sit right on one: slot 94 has default 1 and
    // minimum 1.
    EXPECT_LE(range.minValue, range.defaultValue) << i;
    EXPECT_LE(range.defaultValue, range.maxValue) << i;
    EXPECT_FALSE(range.title.empty()) << i;
  }
  // Ranges are not all symmetric: slots 5 and 8 can only go down from 0, and slot 13 starts at 0.5
  // rather than 0.
  struct Row {
    size_t slot;
    std::string_view title;
    float minValue, maxValue;
  } rows[] = {{0, "Exposure", -5, 5},  {5, "Saturation", -100, 0},         {8, "Desat white", -100, 0},
              {13, "Radius", 0.5f, 3}, {63, "Shadows Hue", 0, 360},        {87, "Purple Amount", 0, 20},
              {94, "Style", 1, 3},     {100, "Blue Saturation", -100, 100}};
  for (const auto& r : rows) {
    const auto& range = pm::editor::kDevelopSlotRanges[r.slot];
    EXPECT_EQ(range.title, r.title);
    EXPECT_EQ(range.minValue, r.minValue) << r.slot;
    EXPECT_EQ(range.maxValue, r.maxValue) << r.slot;
  }
}

} // namespace develop_slot_ranges_test
