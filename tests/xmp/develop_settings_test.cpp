// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the develop-settings record: defaults, the per-kind rules, both spellings of each
// name, and the value readers.
#include "xmp/develop_settings.h"

#include "xmp/develop_slots.h"
#include "xmp/xmp_text.h"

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
      {"whole is strict outside the slots, a slot's whole and whole or nearest round",
       applied({{"LookAmount", "50.0"}, {"Temperature", "5500.4"}, {"GrainSize", "25.0"}}), with([](auto& s) {
         s.temperature = 5500;
         s.grainSize = 25;
       })},
      {"whole floor: the whole number not above, junk empties",
       applied({{"JWSectionsBypassed", "6.9"}, {"JWLUTDomain", "3"}, {"JWLUTDomain", "x"}}),
       with([](auto& s) { s.jwSectionsBypassed = 6; })},
      {"whole floor keeps to int32_t", applied({{"JWSectionsBypassed", "1e300"}}),
       with([](auto& s) { s.jwSectionsBypassed = 2147483647; })},
      {"flag reads true and false, junk empties it",
       applied({{"JWDenoise", "TRUE"},
                {"JWPreserveColors", "0"},
                {"JWPrintSimulation", "1"},
                {"JWPrintSimulation", "maybe"}}),
       with([](auto& s) {
         s.jwDenoise = true;
         s.jwPreserveColors = false;
       })},
      {"a tint keeps its decimal and is not bounded here", applied({{"Tint", "120.5"}}),
       with([](auto& s) { s.tint = 120.5; })},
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

// One pass over a scan reads what the photo's own Descriptions say, by namespace whatever the
// prefix, the first of a field's properties counting; a structure's fields are not the photo's.
TEST(DevelopSettings, ReadingAScannedText) {
  const std::string text =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:cr='http://ns.adobe.com/camera-raw-settings/1.0/' "
      "xmlns:other='http://example.com/other/' cr:Exposure2012=' 1.5 ' cr:exposure2012='3' "
      "other:Contrast2012='40' "
      "cr:LookName=' B&amp;W ' cr:Tint='7.5' cr:JWICCProfile=' Wide.icc ' cr:Unknown='1'>"
      "<cr:Look><rdf:Description cr:Exposure2012='-2' cr:Name='Look'/></cr:Look>"
      "<cr:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>128, 150</rdf:li><rdf:li>255, "
      "255</rdf:li>"
      "</rdf:Seq></cr:ToneCurvePV2012Red>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(text);
  const pm::xmp::DevelopTextReading reading = pm::xmp::readDevelopSettings(scan);
  EXPECT_EQ(reading.settings.exposure2012, 1.5);
  EXPECT_FALSE(reading.settings.contrast2012)
      << "another namespace's Contrast2012 is not the photo's develop";
  EXPECT_EQ(reading.settings.lookName, " B&W ") << "a text is kept as written";
  EXPECT_EQ(reading.settings.tint, 7.5);
  EXPECT_EQ(reading.iccName, "Wide.icc");
  ASSERT_TRUE(reading.settings.toneCurvePV2012Red);
  EXPECT_EQ(*reading.settings.toneCurvePV2012Red, (std::vector<CurvePoint>{{0, 0}, {128, 150}, {255, 255}}));
  EXPECT_FALSE(reading.settings.brightness) << "nothing starts engaged in a reading";
  // Exposure2012 (once, whatever its spellings), LookName, Tint, JWICCProfile, the red curve.
  EXPECT_EQ(reading.found, 5);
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
