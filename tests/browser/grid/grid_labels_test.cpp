// SPDX-License-Identifier: GPL-3.0-or-later
// Label shortening over grapheme clusters and digit grouping with injected and real locales.
#include "browser/grid/grid_labels.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace grid_labels_test {

// One point per code point: cuts are easy to predict and a split pair would show as U+FFFD.
float codePointWidth(const std::string& s) {
  float w = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) w += 1;
  return w;
}

const std::string kEllipsis = "\xE2\x80\xA6";

std::string join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += parts[i];
  return out;
}

TEST(GridLabels, EllipsisCutsOnlyBetweenClusters) {
  // Each text as its clusters: a shortened form must be whole clusters from the start, "…",
  // whole clusters from the end.
  const std::vector<std::vector<std::string>> texts = {
      // emoji as surrogate pairs
      {"a", "\xF0\x9F\x98\x80", "b", "\xF0\x9F\x98\x80", "c", "\xF0\x9F\x98\x80", "d", "e"},
      // letters with one and two combining accents (U+0301, U+0323)
      {"e\xCC\x81", "x", "o\xCC\x81\xCC\xA3", "y", "a\xCC\x81", "z", "u\xCC\x81\xCC\xA3"},
      // a family ZWJ sequence and a text-style variation selector (U+FE0E)
      {"A", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "B", "C",
       "\xE2\x98\x82\xEF\xB8\x8E", "D", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x92\xBB", "E"},
  };
  for (const auto& clusters : texts) {
    std::string text = join(clusters, 0, clusters.size());
    float full = codePointWidth(text);
    for (float max = 0; max <= full; max += 1) {
      std::string got = pmg::ellipsizeMiddleMeasured(text, max, codePointWidth);
      SCOPED_TRACE(text + " at " + std::to_string(max) + " -> " + got);
      if (max >= full) {
        EXPECT_EQ(got, text);
        continue;
      }
      EXPECT_EQ(got.find("\xEF\xBF\xBD"), std::string::npos) << "a surrogate pair was split";
      size_t cut = got.find(kEllipsis);
      ASSERT_NE(cut, std::string::npos);
      std::string head = got.substr(0, cut), tail = got.substr(cut + kEllipsis.size());
      bool headWhole = false, tailWhole = false;
      for (size_t m = 0; m <= clusters.size(); ++m) {
        headWhole |= head == join(clusters, 0, m);
        tailWhole |= tail == join(clusters, clusters.size() - m, clusters.size());
      }
      EXPECT_TRUE(headWhole) << "head ends inside a cluster";
      EXPECT_TRUE(tailWhole) << "tail starts inside a cluster";
      if (max >= 1) {
        EXPECT_LE(codePointWidth(got), max);
      }
    }
  }
}

TEST(GridLabels, EllipsisKeepsHeadOneLongerAndFallsBackToEllipsisAlone) {
  const std::string name = "IMG_20240101_123456.dng";
  EXPECT_EQ(pmg::ellipsizeMiddleMeasured(name, 23, codePointWidth), name) << "fits: unchanged";
  // 11 units kept: head 6, tail 5.
  EXPECT_EQ(pmg::ellipsizeMiddleMeasured(name, 12, codePointWidth), "IMG_20" + kEllipsis + "6.dng");
  EXPECT_EQ(pmg::ellipsizeMiddleMeasured(name, 11, codePointWidth), "IMG_2" + kEllipsis + "6.dng");
  EXPECT_EQ(pmg::ellipsizeMiddleMeasured(name, 0.5f, codePointWidth), kEllipsis) << "nothing fits";
  EXPECT_EQ(pmg::ellipsizeMiddleMeasured("", 0, codePointWidth), "");
}

TEST(GridLabels, ClusterBoundaries) {
  // a, e + U+0301, 😀 (pair), 👨 ZWJ 👩
  std::u16string t = u"ae\u0301\U0001F600\U0001F468\u200D\U0001F469";
  struct Case {
    size_t index, start, end;
  } cases[] = {{0, 0, 1}, {1, 1, 3}, {2, 1, 3}, {3, 3, 5}, {4, 3, 5}, {6, 5, 10}, {8, 5, 10}, {99, 5, 10}};
  for (const auto& c : cases) {
    auto got = pmg::clusterAround(t, c.index);
    EXPECT_EQ(got.first, c.start) << c.index;
    EXPECT_EQ(got.second, c.end) << c.index;
  }
  EXPECT_EQ(pmg::clusterAround(u"", 3), std::make_pair(size_t(0), size_t(0)));
  // Head and tail overlap: only the head is kept.
  EXPECT_EQ(pmg::middleEllipsisCandidate(u"ab\U0001F600", 2), "a" + kEllipsis + "\xF0\x9F\x98\x80");
  EXPECT_EQ(pmg::middleEllipsisCandidate(u"abc", 3), "abc");
}

TEST(GridLabels, GroupingWithInjectedSymbols) {
  struct Case {
    int64_t n;
    std::string separator, grouping, expected;
  } cases[] = {
      {1234567, ".", "\3", "1.234.567"},
      {-1000, ".", "\3", "-1.000"},
      {999, ".", "\3", "999"},
      {0, ".", "\3", "0"},
      {12345678, ",", std::string("\3\2"), "1,23,45,678"},
      {1234567, "", "\3", "1234567"},
      {1234567, ".", "", "1234567"},
      {1234567, ".", std::string("\3\x7f"), "1234.567"}, // 127: no further groups
      {1234567, ".", std::string("\3\0", 2), "1234.567"},
      {INT64_MIN, ".", "\3", "-9.223.372.036.854.775.808"},
      {1234567, "\xE2\x80\xAF", "\3",
       "1\xE2\x80\xAF"
       "234\xE2\x80\xAF"
       "567"},
  };
  for (const auto& c : cases) {
    pmg::GroupingSymbols symbols{c.separator, c.grouping};
    EXPECT_EQ(pmg::formatGroupedInteger(c.n, symbols), c.expected) << c.n;
  }
}

TEST(GridLabels, GroupingFromLocales) {
  pmg::GroupingSymbols missing = pmg::groupingSymbolsOfLocale("xx_NOWHERE.UTF-8");
  EXPECT_TRUE(missing.separator.empty() && missing.grouping.empty()) << "a missing locale groups nothing";
  EXPECT_EQ(pmg::formatGroupedInteger(1234567, missing), "1234567");
  // The tests run with LC_ALL=C.UTF-8, whose numbers are not grouped.
  EXPECT_EQ(pmg::formatGroupedInteger(-1234567), "-1234567");
  EXPECT_EQ(&pmg::groupingSymbols(), &pmg::groupingSymbols()) << "read once";
  try {
    std::locale probe("de_DE.UTF-8");
  } catch (const std::exception&) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
  }
  pmg::GroupingSymbols german = pmg::groupingSymbolsOfLocale("de_DE.UTF-8");
  EXPECT_EQ(german.separator, ".");
  EXPECT_EQ(pmg::formatGroupedInteger(1234567, german), "1.234.567");
  EXPECT_EQ(pmg::formatGroupedInteger(-1000, german), "-1.000");
}

} // namespace grid_labels_test
