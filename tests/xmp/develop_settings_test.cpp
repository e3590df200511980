// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the develop-settings record: defaults, the per-kind rules, both spellings of each
// name, and the value readers.
#include "xmp/develop_settings.h"

#include "xmp/develop_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using pm::xmp::applyCameraRawProperty;
using pm::xmp::CameraRawSettings;
using pm::xmp::CurvePoint;

TEST(DevelopSettings, NewRecordHasItsDefaults) {
  CameraRawSettings s;
  EXPECT_FALSE(s.exposure);
  for (auto field :
       {&CameraRawSettings::exposure2012, &CameraRawSettings::contrast, &CameraRawSettings::contrast2012,
        &CameraRawSettings::highlights, &CameraRawSettings::shadows2012, &CameraRawSettings::blacks2012,
        &CameraRawSettings::clarity2012, &CameraRawSettings::dehaze, &CameraRawSettings::texture})
    EXPECT_EQ(s.*field, 0.0);
  EXPECT_EQ(s.brightness, 50.0);
  EXPECT_FALSE(s.hasSettings);
  EXPECT_FALSE(s.hasCrop);
  EXPECT_FALSE(s.temperature);
}

// Applies name=value pairs in order to a fresh record.
CameraRawSettings applied(std::initializer_list<std::pair<const char*, const char*>> props) {
  CameraRawSettings s;
  for (auto [name, value] : props) applyCameraRawProperty(name, value, s);
  return s;
}

TEST(DevelopSettings, RulesByKind) {
  struct Case {
    const char* what;
    CameraRawSettings got;
    CameraRawSettings want;
  };
  auto with = [](auto change) {
    CameraRawSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"real with sign", applied({{"Exposure2012", "+0.50"}}), with([](auto& s) { s.exposure2012 = 0.5; })},
      {"unreadable real empties the default", applied({{"Exposure2012", "abc"}}),
       with([](auto& s) { s.exposure2012.reset(); })},
      {"double sign fails", applied({{"Exposure2012", "+-1"}}),
       with([](auto& s) { s.exposure2012.reset(); })},
      {"lone sign fails", applied({{"Contrast2012", "+"}}), with([](auto& s) { s.contrast2012.reset(); })},
      {"both spellings set one field, later wins", applied({{"exposure2012", "1"}, {"Exposure2012", "2"}}),
       with([](auto& s) { s.exposure2012 = 2.0; })},
      {"whole or nearest rounds halves away from zero",
       applied(
           {{"HueAdjustmentRed", "12.5"}, {"hueAdjustmentOrange", "-12.5"}, {"HueAdjustmentYellow", " 7 "}}),
       with([](auto& s) {
         s.hueAdjustmentRed = 13;
         s.hueAdjustmentOrange = -13;
         s.hueAdjustmentYellow = 7;
       })},
      {"whole or nearest keeps the value on junk",
       applied({{"HueAdjustmentRed", "5"}, {"HueAdjustmentRed", "abc"}}),
       with([](auto& s) { s.hueAdjustmentRed = 5; })},
      {"whole or nearest refuses out of range", applied({{"GrainSize", "3e10"}}), CameraRawSettings()},
      {"whole is strict, whole or nearest is not",
       applied({{"Temperature", "5500.0"}, {"GrainSize", "25.0"}}), with([](auto& s) { s.grainSize = 25; })},
      {"bool", applied({{"HasSettings", "True"}, {"HasCrop", "yes"}}),
       with([](auto& s) { s.hasSettings = true; })},
      {"flag three-way", applied({{"JWToneCurveLabLink", "FALSE"}}),
       with([](auto& s) { s.jwToneCurveLabLink = false; })},
      {"flag three-way empties on junk",
       applied({{"JWToneCurveLabLink", "1"}, {"jWToneCurveLabLink", "maybe"}}), CameraRawSettings()},
      {"flag always", applied({{"JWMaskLimitsNode", "maybe"}}),
       with([](auto& s) { s.jwMaskLimitsNode = false; })},
      {"text empty clears vs text", applied({{"JWMasks", "m"}, {"jWMasks", ""}, {"LookName", ""}}),
       with([](auto& s) { s.lookName = ""; })},
      {"text is kept untrimmed", applied({{"LookName", " B&W 05 "}}),
       with([](auto& s) { s.lookName = " B&W 05 "; })},
      {"legacy profile name", applied({{"CameraProfile", "Panavision Genesis Tungsten Log (by Adobe)"}}),
       with([](auto& s) { s.cameraProfile = "Film Tungsten"; })},
      {"JW setter spellings", applied({{"jwPreserveHighlights", "true"}, {"jWPreserveColors", "true"}}),
       with([](auto& s) { s.jwPreserveHighlights = true; })},
      {"curve as simple value", applied({{"ToneCurvePV2012", "0, 0, 255, 255"}}), with([](auto& s) {
         s.toneCurvePV2012 = std::vector<CurvePoint>{{0, 0}, {255, 255}};
       })},
      {"list-only curve ignored as simple value", applied({{"ToneCurvePV2012Red", "0, 0, 255, 255"}}),
       CameraRawSettings()},
  };
  for (const auto& c : cases) EXPECT_TRUE(c.got == c.want) << c.what;
}

TEST(DevelopSettings, PropertyNameTable) {
  for (const char* name : {"Exposure2012", "exposure2012", "hueAdjustmentRed", "JWToneCurveLabLink",
                           "JWSpots", "jWSpots", "jwLUTPath", "LookName", "CameraProfile", "jwNegative"})
    EXPECT_TRUE(pm::xmp::isDevelopPropertyName(name)) << name;
  for (const char* name : {"Chain", "ToneCurvePV2012Red", "JWToneCurveLabL", "HUEAdjustmentRed", "jwMasks",
                           "jWPreserveHighlights", "Rating", ""})
    EXPECT_FALSE(pm::xmp::isDevelopPropertyName(name)) << name;
  // 74 adjustments, then the white-balance offsets: the program's own and the incremental ones.
  using pm::xmp::FieldRule;
  const auto fields = pm::xmp::developFields();
  const auto rows = [&](FieldRule rule) {
    return std::count_if(fields.begin(), fields.end(), [&](const auto& row) { return row.rule == rule; });
  };
  EXPECT_EQ(rows(FieldRule::wholeOrNearest), 78);
  EXPECT_EQ(rows(FieldRule::textField), 10);
  // Every row names the field its name sets; a slot's row is spelled as the slot table spells it.
  for (const auto& row : fields) {
    if (row.slot >= 0) {
      const auto& slot = pm::editor::developSlots()[static_cast<size_t>(row.slot)];
      EXPECT_TRUE(row.name == slot.fieldName || row.name == slot.altName) << row.name;
    }
    CameraRawSettings s;
    if (row.rule == FieldRule::wholeOrNearest) {
      ASSERT_TRUE(applyCameraRawProperty(row.name, "17", s)) << row.name;
      EXPECT_EQ(s.*std::get<CameraRawSettings::Whole CameraRawSettings::*>(row.field), 17) << row.name;
    } else if (row.rule == FieldRule::textField) {
      ASSERT_TRUE(applyCameraRawProperty(row.name, "v", s)) << row.name;
      EXPECT_EQ(s.*std::get<CameraRawSettings::Text CameraRawSettings::*>(row.field), "v") << row.name;
    } else {
      EXPECT_EQ(pm::xmp::isDevelopPropertyName(row.name), row.rule != FieldRule::none) << row.name;
    }
  }
  // No name is spelled by two rows.
  std::set<std::string_view> names;
  for (const auto& row : fields) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

TEST(DevelopSettings, ValueReaders) {
  using pm::xmp::parseInt32;
  using pm::xmp::parseReal;
  EXPECT_EQ(parseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parseInt32("+2147483647"), INT32_MAX);
  for (const char* bad :
       {"2147483648", "-2147483649", "", "+", " 1", "1 ", "1.0", "0x1", "99999999999999999999"})
    EXPECT_FALSE(parseInt32(bad)) << bad;
  struct RealCase {
    const char* text;
    std::optional<double> value;
  };
  const RealCase reals[] = {{"1.5", 1.5},          {"-2e3", -2000.0},       {".5", 0.5},
                            {"5.", 5.0},           {"1E+2", 100.0},         {"1e999", INFINITY},
                            {"1e-999", 0.0},       {"Infinity", INFINITY},  {"-inf", -INFINITY},
                            {"", std::nullopt},    {"1 ", std::nullopt},    {"e5", std::nullopt},
                            {"1e", std::nullopt},  {"0x10", std::nullopt},  {"--1", std::nullopt},
                            {"1,5", std::nullopt}, {"nan(1)", std::nullopt}};
  for (const auto& r : reals) EXPECT_EQ(parseReal(r.text), r.value) << r.text;
  EXPECT_TRUE(std::isnan(*parseReal("NaN")));
  EXPECT_TRUE(std::signbit(*parseReal("-0")));
  EXPECT_TRUE(pm::xmp::parseBool("TRUE"));
  EXPECT_TRUE(pm::xmp::parseBool("1"));
  EXPECT_FALSE(pm::xmp::parseBool(" true"));
}

TEST(DevelopSettings, CurvePointsAcceptCommasWithOrWithoutSpaces) {
  using V = std::vector<CurvePoint>;
  struct Case {
    const char* text;
    std::optional<V> points;
  };
  const Case cases[] = {
      {"0, 0, 255, 255", V{{0, 0}, {255, 255}}},
      {"0,0,255,255", V{{0, 0}, {255, 255}}},
      {"0 ,0,  128, 140,255,255", V{{0, 0}, {128, 140}, {255, 255}}},
      {"0, 0, x, 5, 255, 255", V{{0, 0}, {255, 255}}},
      {"0, 0, 255", V{{0, 0}}},
      {"", std::nullopt},
      {"a, b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::xmp::parseCurvePoints(c.text), c.points) << c.text;
}

} // namespace
