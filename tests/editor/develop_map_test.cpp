// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map's accessors (number arrays, slots, curves, output spaces, sources) and the
// checks of the two slot tables.
#include "decode/develop_slots.h"
#include "editor/develop_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace pm::editor;

namespace {

// The count varies per case while the elements stay fixed: index 0 holds a real number, index 3
// holds text, and the indexes between them have no key. One array thus shows a good element,
// missing ones and one of the wrong kind.
ns::Dict adjWithCount(ns::Any count) {
  ns::Dict d;
  d.set("cr.adj.n", std::move(count));
  d.set("cr.adj.0", ns::Any(1.25));
  d.set("cr.adj.3", ns::Any(std::string("7"))); // a number stored as text reads 0
  return d;
}

} // namespace

TEST(DevelopMap, NumberArrayCounts) {
  struct Case {
    const char* what;
    ns::Any count;
    size_t length;
  };
  // The count alone sets the length. 5.9 truncates to 5, a negative count gives 0, and integers
  // above the limit, 1000 or the largest unsigned value, are cut to 256. Doubles too large for an
  // integer are not cut: 1e300 and infinity give 0, as NaN and text do.
  const Case cases[] = {
      {"5", ns::Any(uint64_t(5)), 5},
      {"5 as a double", ns::Any(5.9), 5},
      {"1000", ns::Any(int64_t(1000)), 256},
      {"-3", ns::Any(int64_t(-3)), 0},
      {"text", ns::Any(std::string("5")), 0},
      {"NaN", ns::Any(std::nan("")), 0},
      {"1e300", ns::Any(1e300), 0},
      {"-1e300", ns::Any(-1e300), 0},
      {"+infinity", ns::Any(std::numeric_limits<double>::infinity()), 0},
      {"2^64 unsigned", ns::Any(std::numeric_limits<uint64_t>::max()), 256},
      {"true", ns::Any(true), 1},
      {"null", ns::Any(), 0},
  };
  for (const Case& c : cases) {
    const std::vector<double> v = readNumberArray(adjWithCount(c.count), "cr.adj.");
    EXPECT_EQ(v.size(), c.length) << c.what;
    if (!v.empty()) EXPECT_EQ(v[0], 1.25) << c.what;
    // Index 3 exists only from length 4 on, so the lengths 0 and 1 must not reach these reads. A
    // missing or textual element reads as 0.0 and keeps its place; it does not shorten the array.
    if (v.size() > 3) {
      EXPECT_EQ(v[1], 0.0) << c.what;
      EXPECT_EQ(v[3], 0.0) << c.what;
    }
  }
}

TEST(DevelopMap, SlotValuesFillTheDefaultsBeyondTheArray) {
  // A count of 5 covers slots 0 to 4. Within it a slot without a usable number reads 0, not its
  // default; defaults begin at slot 5.
  const std::vector<double> v = slotValues(adjWithCount(ns::Any(uint64_t(5))));
  ASSERT_EQ(v.size(), 101u);
  EXPECT_EQ(v[0], 1.25);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(v[size_t(i)], 0.0) << i;
  EXPECT_EQ(v[14], 25.0); // SharpenDetail's default
  EXPECT_EQ(v[94], 1.0);  // PostCropVignetteStyle
  // This loop compares two results of the code under test, so it would pass if both shared a wrong
  // default. The literal values for slots 14 and 94 pin the table itself.
  for (int i = 5; i < 101; ++i) EXPECT_EQ(v[size_t(i)], editorSlotDefault(i)) << i;
  EXPECT_EQ(editorSlotDefault(101), 0);
  EXPECT_EQ(editorSlotDefault(-1), 0);
  // A count that is no integer reads as no array: every slot at its default.
  const std::vector<double> nan = slotValues(adjWithCount(ns::Any(std::nan(""))));
  // Slot 0 reads 0.0 although the dictionary holds 1.25 for it: with an unusable count the stored
  // elements are ignored as well.
  EXPECT_EQ(nan[0], 0.0);
  EXPECT_EQ(nan[14], 25.0);
}

TEST(DevelopMap, WritingAnArrayRemovesOnlyItsOwnKeys) {
  ns::Dict d;
  d.set("cr.tc.n", ns::Any(uint64_t(2)));
  d.set("cr.tc.0", ns::Any(0.0));
  // Both this index and the next lie far beyond the count of 2. Removal therefore has to go by the
  // form of the key; walking from 0 to the count would leave them behind.
  d.set("cr.tc.9999", ns::Any(0.5));
  d.set("cr.tc.123456789012", ns::Any(0.5));
  d.set("cr.tcR.n", ns::Any(uint64_t(2)));
  d.set("cr.tcR.0", ns::Any(0.25));
  d.set("cr.tcABLink", ns::Any(int64_t(1)));
  d.set("cr.tc.x", ns::Any(1.0));
  d.set("cr.tc.", ns::Any(1.0));
  // A null array removes the count too, whereas the empty vector written further down leaves a
  // count of 0. The dictionary can so tell "no array" from "an array of no elements".
  writeNumberArray(nullptr, d, "cr.tc.");
  for (const char* gone : {"cr.tc.n", "cr.tc.0", "cr.tc.9999", "cr.tc.123456789012"})
    EXPECT_FALSE(d.contains(gone)) << gone;
  for (const char* kept : {"cr.tcR.n", "cr.tcR.0", "cr.tcABLink", "cr.tc.x", "cr.tc."})
    EXPECT_TRUE(d.contains(kept)) << kept;
  writeNumberArray(std::vector<double>{}, d, "cr.tc.");
  // The kind is checked apart from the value, since a count stored as the double 0.0 would be
  // numerically equal.
  EXPECT_EQ(d.get("cr.tc.n").kind, ns::Any::Kind::UInt);
  EXPECT_EQ(d.get("cr.tc.n").unsignedIntegerValue(), 0u);
  writeNumberArray(std::vector<double>{0.5, 0.75}, d, "cr.tc.");
  EXPECT_EQ(d.get("cr.tc.1").kind, ns::Any::Kind::Double);
  EXPECT_EQ(readNumberArray(d, "cr.tc."), (std::vector<double>{0.5, 0.75}));
}

TEST(DevelopMap, RewritingAnArrayLeavesExactlyTheNewOne) {
  // The array's keys after writing over an older array: only "n" and the plain spelling of each
  // new index, whatever the older array had.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, ns::Any>> before;
    std::vector<double> values;
  };
  // In the last case "00" and "01" are digits but not the spelling std::to_string gives, so
  // rewriting indexes 0 and 1 does not overwrite them; they must be removed. 18446744073709551616
  // is 2^64, one more than 64 bits hold, so a key must count as an index even when its number does
  // not fit.
  const std::vector<Case> cases = {
      {"same length",
       {{"cr.cw.n", ns::Any(uint64_t(2))}, {"cr.cw.0", ns::Any(1.0)}, {"cr.cw.1", ns::Any(2.0)}},
       {0.25, 0.5}},
      {"shorter",
       {{"cr.cw.n", ns::Any(uint64_t(3))},
        {"cr.cw.0", ns::Any(1.0)},
        {"cr.cw.1", ns::Any(2.0)},
        {"cr.cw.2", ns::Any(3.0)}},
       {0.25}},
      {"longer", {{"cr.cw.n", ns::Any(uint64_t(1))}, {"cr.cw.0", ns::Any(1.0)}}, {0.25, 0.5, 0.75}},
      {"odd spellings and kinds",
       {{"cr.cw.n", ns::Any("two")},
        {"cr.cw.00", ns::Any(1.0)},
        {"cr.cw.01", ns::Any(2.0)},
        {"cr.cw.1", ns::Any("text")},
        {"cr.cw.18446744073709551616", ns::Any(1.0)}},
       {0.25, 0.5}},
  };
  for (const Case& c : cases) {
    ns::Dict d;
    for (const auto& [key, value] : c.before) d.set(key, value);
    d.set("cr.cw.x", ns::Any(7.0)); // not an element: the array leaves it
    writeNumberArray(c.values, d, "cr.cw.");
    std::vector<std::string> keys;
    for (const auto& entry : d)
      if (entry.first.rfind("cr.cw.", 0) == 0 && entry.first != "cr.cw.x") keys.push_back(entry.first);
    std::vector<std::string> expected = {"cr.cw.n"};
    for (size_t i = 0; i < c.values.size(); ++i) expected.push_back("cr.cw." + std::to_string(i));
    // Both lists are sorted so that only the set of keys matters, not the dictionary's order.
    // Comparing whole lists catches a leftover key as well as a missing one.
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << c.name;
    EXPECT_EQ(d.get("cr.cw.n").kind, ns::Any::Kind::UInt) << c.name;
    for (size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(d.get("cr.cw." + std::to_string(i)).kind, ns::Any::Kind::Double) << c.name << " " << i;
    EXPECT_EQ(readNumberArray(d, "cr.cw."), c.values) << c.name;
    EXPECT_EQ(d.get("cr.cw.x").doubleValue(), 7.0) << c.name;
  }
}

TEST(DevelopMap, IdentityCurves) {
  struct Case {
    PointList points;
    bool identity;
  };
  // The numbers are x, y pairs, and identity means y stays close to x. A difference of 0.0015 (0.5
  // to 0.5015) still passes and 0.003 does not, so the tolerance lies between them. A NaN must not
  // pass as close.
  const Case cases[] = {
      {{0, 0.001, 0.5, 0.5015, 1, 0.999}, true},
      {{0, 0, 0.5, 0.503, 1, 1}, false},
      {{}, true},
      {{0, 0, 1, 1, 0.7}, true}, // a trailing odd value is ignored
      {{0, std::nan("")}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isIdentityCurve(c.points), c.identity) << c.points.size();
  ns::Dict d;
  EXPECT_FALSE(hasToneCurve(d));
  // Two points, the second off the diagonal, under the last curve prefix: a check of the first
  // prefix alone would miss it.
  writeNumberArray({0, 0, 0.5, 0.7}, d, "cr.tcLb.");
  EXPECT_TRUE(hasToneCurve(d));
  EXPECT_FALSE(hasToneCurve(developWithoutCurves(d)));
  writeNumberArray({0.5, 0.7}, d, "cr.tcLb."); // one point is no curve
  EXPECT_FALSE(hasToneCurve(d));
}

TEST(DevelopMap, CurvePrefixesOutputSpacesAndSources) {
  EXPECT_EQ(curvePrefix(0).value_or("-"), "cr.tc.");
  EXPECT_EQ(curvePrefix(6).value_or("-"), "cr.tcLb.");
  EXPECT_FALSE(curvePrefix(7).has_value());
  EXPECT_FALSE(curvePrefix(-1).has_value());
  const char* names[] = {"", "p3", "hdr", "p3-assign", "adobergb-assign", "pq", "hlg"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(outputSpaceName(i), names[i]);
    // Index 0 is left out of the round trip because it is also the answer for an unknown name, as
    // "rec2020" shows below.
    if (i > 0) EXPECT_EQ(outputSpaceIndex(names[i]), i);
  }
  EXPECT_EQ(outputSpaceName(7), "");
  EXPECT_EQ(outputSpaceName(-1), "");
  EXPECT_EQ(outputSpaceIndex("PQ"), 5);
  EXPECT_EQ(outputSpaceIndex("rec2020"), 0);
  EXPECT_EQ(sourceTitle("FENNIC"), "Fennic");
  EXPECT_EQ(sourceTitle("apple"), "Apple Raw");
  EXPECT_EQ(sourceTitle("classic"), "Default");
  EXPECT_EQ(sourceEngine("Apple"), 1);
  // Case is ignored but spaces are not trimmed, so the trailing space makes the name unknown.
  EXPECT_EQ(sourceEngine("apple "), -1);
  EXPECT_EQ(sourceEngine("fennic"), 0);
  EXPECT_TRUE(isRawPath("/a/IMG_1.CR2"));
  EXPECT_TRUE(isRawPath("x.dng"));
  // Only the last path component's extension counts, not one in a folder name.
  EXPECT_FALSE(isRawPath("/a.dng/photo"));
  EXPECT_FALSE(isRawPath("/a/photo.jpg"));
}

TEST(DevelopMap, BypassBitsAndNumbers) {
  ns::Dict d;
  d.set("cr.bypass", ns::Any(int64_t(384)));
  // 384 is 256 + 128, so exactly two sections are off, listed in the order of bypassSections().
  const int64_t bits = integerOfNumber(d.get("cr.bypass")).value_or(0);
  std::vector<std::string> off;
  for (const BypassSection& s : bypassSections())
    if (bits & s.bit) off.push_back(std::string(s.name));
  EXPECT_EQ(off, (std::vector<std::string>{"colorGrading", "masks"}));
  struct Case {
    ns::Any value;
    std::optional<int64_t> integer;
  };
  // -2.9 truncates toward zero to -2, where rounding down would give -3. 9.3e18 exceeds the
  // largest int64_t, about 9.22e18, and gives no value, but -2^63 is exactly the smallest one and
  // is accepted.
  const Case cases[] = {{ns::Any(-2.9), -2},
                        {ns::Any(std::nan("")), std::nullopt},
                        {ns::Any(9.3e18), std::nullopt},
                        {ns::Any(-9223372036854775808.0), std::numeric_limits<int64_t>::min()},
                        {ns::Any(std::string("1")), std::nullopt},
                        {ns::Any(false), 0}};
  for (const Case& c : cases) EXPECT_EQ(integerOfNumber(c.value), c.integer) << c.value.description();
  d.set("cr.lensOn", ns::Any(std::string("1")));
  // Text is not parsed as a number, so the fallback returns. -4 differs from both 1 and 0, which
  // shows where the result came from.
  EXPECT_EQ(numberValue(d, "cr.lensOn", -4), -4);
  EXPECT_EQ(stringValue(d, "cr.bypass"), "");
}

TEST(DevelopMap, DevelopsCompareNumbersByValue) {
  ns::Dict a, b;
  a.set("cr.adj.0", ns::Any(int64_t(1)));
  b.set("cr.adj.0", ns::Any(1.0));
  EXPECT_TRUE(developsEqual(a, b));
  // A key holding null still counts as present, so it differs from a missing key.
  b.set("cr.x", ns::Any());
  EXPECT_FALSE(developsEqual(a, b));
  a.set("cr.x", ns::Any(std::string("")));
  EXPECT_FALSE(developsEqual(a, b));
}

TEST(DevelopSlotTables, AgreeRowByRow) {
  // The check returns a description of the first disagreement or nothing, so a failure here prints
  // what is wrong.
  EXPECT_EQ(developSlotTableProblem(), "");
  EXPECT_EQ(kDevelopSlotRanges[0].title, "Exposure");
  EXPECT_EQ(kDevelopSlotRanges[5].maxValue, 0.0f);
  EXPECT_EQ(kDevelopSlotRanges[8].minValue, -100.0f);
  EXPECT_EQ(kDevelopSlotRanges[63].maxValue, 360.0f);
  EXPECT_EQ(developSlots()[13].decimals, 1);
  EXPECT_EQ(developSlots()[12].group, kSlotGroupSharpening);
  EXPECT_EQ(developSlots()[17].group, kSlotGroupLensProfile);
  EXPECT_EQ(developSlots()[23].group, kSlotGroupVignette);
  // Fields are found by either name; the older name of slot 0 is "Exposure".
  EXPECT_EQ(slotForFieldName("Exposure2012"), 0);
  EXPECT_EQ(slotForFieldName("Exposure"), 0);
  EXPECT_EQ(slotForFieldName("GrainRoughness"), 78);
  EXPECT_EQ(slotForFieldName("Vibrance"), 8);
  // Not found is -1, never 0, because 0 is a real slot.
  EXPECT_EQ(slotForFieldName(""), -1);
  EXPECT_EQ(slotForFieldName("NoSuchField"), -1);
}
