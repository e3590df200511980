// SPDX-License-Identifier: GPL-3.0-or-later
// The flat settings map: built from a develop map, and its readers with their defaults, kinds,
// array counts and the values (1e300, NaN) whose conversions must stay defined.
#include "decode/develop_map.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace settings_map_test {

using pm::decode::JWDevelopSetting;
using pm::decode::JWSettingsMap;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

JWSettingsMap sample() {
  JWSettingsMap m;
  m["zero"] = JWDevelopSetting::ofNumber(0);
  m["one"] = JWDevelopSetting::ofNumber(1);
  m["tenth"] = JWDevelopSetting::ofNumber(0.1);
  m["huge"] = JWDevelopSetting::ofNumber(1e300);
  m["tiny"] = JWDevelopSetting::ofNumber(-1e300);
  m["nan"] = JWDevelopSetting::ofNumber(kNaN);
  m["inf"] = JWDevelopSetting::ofNumber(INFINITY);
  m["text"] = JWDevelopSetting::ofText("1");
  return m;
}

TEST(SettingsMap, ScalarReaders) {
  const JWSettingsMap m = sample();
  struct Case {
    const char* key;
    bool boolWithFalse, boolWithTrue;
    float floatValue; // with the default 7
    bool hasDouble;
  } cases[] = {
      {"missing", false, true, 7, false},
      {"text", false, true, 7, false}, // a text where a number is wanted counts as missing
      {"zero", false, false, 0, true},
      {"one", true, true, 1, true},
      {"tenth", true, true, 0.1f, true},
      {"huge", true, true, FLT_MAX, true},
      {"tiny", true, true, -FLT_MAX, true},
      {"inf", true, true, INFINITY, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(pm::decode::boolValue(m, c.key, false), c.boolWithFalse);
    EXPECT_EQ(pm::decode::boolValue(m, c.key, true), c.boolWithTrue);
    EXPECT_EQ(pm::decode::floatValue(m, c.key, 7), c.floatValue);
    double d = -2;
    EXPECT_EQ(pm::decode::doubleValue(m, c.key, d), c.hasDouble);
    if (!c.hasDouble) EXPECT_EQ(d, -2);
  }
  // NaN is on, and stays NaN as a float.
  EXPECT_TRUE(pm::decode::boolValue(m, "nan", false));
  EXPECT_TRUE(std::isnan(pm::decode::floatValue(m, "nan", 7)));

  std::string s = "kept";
  EXPECT_FALSE(pm::decode::stringValue(m, "one", s));
  EXPECT_FALSE(pm::decode::stringValue(m, "missing", s));
  EXPECT_EQ(s, "kept");
  EXPECT_TRUE(pm::decode::stringValue(m, "text", s));
  EXPECT_EQ(s, "1");
}

JWSettingsMap arrayWith(double count, std::vector<std::pair<int, JWDevelopSetting>> elements) {
  JWSettingsMap m;
  m["a.n"] = JWDevelopSetting::ofNumber(count);
  for (auto& [i, v] : elements) m["a." + std::to_string(i)] = v;
  return m;
}

TEST(SettingsMap, IndexedArrays) {
  struct Case {
    const char* what;
    JWSettingsMap map;
    bool result;
    std::vector<float> values;
  };
  const auto num = JWDevelopSetting::ofNumber;
  const std::vector<Case> cases = {
      {"no count", {}, false, {}},
      {"a text count", {{"a.n", JWDevelopSetting::ofText("2")}, {"a.0", num(1)}}, false, {}},
      {"elements missing or texts read 0",
       arrayWith(3, {{0, num(0.5)}, {2, JWDevelopSetting::ofText("3")}}),
       true,
       {0.5f, 0, 0}},
      {"count truncated", arrayWith(2.9, {{0, num(1)}, {1, num(2)}, {2, num(3)}}), true, {1, 2}},
      {"negative count", arrayWith(-5, {{0, num(1)}}), true, {}},
      {"NaN count", arrayWith(kNaN, {{0, num(1)}}), true, {}},
      {"count below 1", arrayWith(0.5, {{0, num(1)}}), true, {}},
      {"elements beyond the float range",
       arrayWith(2, {{0, num(1e300)}, {1, num(-1e300)}}),
       true,
       {FLT_MAX, -FLT_MAX}},
      {"keys past the count unread", arrayWith(1, {{0, num(4)}, {10, num(5)}}), true, {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> out = {9, 9};
    EXPECT_EQ(pm::decode::floatArray(c.map, "a.", out), c.result);
    EXPECT_EQ(out, c.values);
  }
  // A count far beyond any develop array reads 256 elements (300, 1e300 and infinity alike).
  for (double count : {300.0, 1e300, double(INFINITY)}) {
    std::vector<float> out;
    EXPECT_TRUE(pm::decode::floatArray(arrayWith(count, {{255, num(2)}, {256, num(3)}}), "a.", out));
    ASSERT_EQ(out.size(), 256u) << count;
    EXPECT_EQ(out[255], 2);
  }
}

TEST(SettingsMap, FromDictKeepsNumbersAndTexts) {
  ns::Dict dict;
  dict.set("b", true);
  dict.set("i", int64_t{-3});
  dict.set("u", uint64_t{7});
  dict.set("d", 0.25);
  dict.set("s", "text");
  dict.set("null", ns::Any());
  dict.set("list", std::vector<ns::Any>{ns::Any(1.0)});
  dict.set("dict", ns::Dict{{"x", 1.0}});
  dict.set("data", std::vector<uint8_t>{1, 2});
  const JWSettingsMap m = pm::decode::JWSettingsMapFromDict(dict);
  const JWSettingsMap want = {{"b", JWDevelopSetting::ofNumber(1)},
                              {"d", JWDevelopSetting::ofNumber(0.25)},
                              {"i", JWDevelopSetting::ofNumber(-3)},
                              {"s", JWDevelopSetting::ofText("text")},
                              {"u", JWDevelopSetting::ofNumber(7)}};
  EXPECT_EQ(m, want);
}

TEST(SettingsMap, ClampedConversions) {
  struct Case {
    double value;
    int32_t i32;
    long long i64;
  } cases[] = {{1e300, INT32_MAX, LLONG_MAX},
               {-1e300, INT32_MIN, LLONG_MIN},
               {kNaN, 0, 0},
               {INFINITY, INT32_MAX, LLONG_MAX},
               {-2.9, -2, -2},
               {2147483647.5, INT32_MAX, 2147483647},
               {9.3e18, INT32_MAX, LLONG_MAX}};
  for (const auto& c : cases) {
    EXPECT_EQ(pm::decode::clampedInteger<int32_t>(c.value), c.i32) << c.value;
    EXPECT_EQ(pm::decode::clampedInteger<long long>(c.value), c.i64) << c.value;
  }
  EXPECT_EQ(pm::decode::clampedFloat(1e39), FLT_MAX);
  EXPECT_EQ(pm::decode::clampedFloat(-INFINITY), -INFINITY);
  EXPECT_EQ(pm::decode::clampedFloat(0.5), 0.5f);
}

} // namespace settings_map_test
