// SPDX-License-Identifier: GPL-3.0-or-later
// Hot-pixel repair: isolated stuck photosites are replaced and counted, a star-like detail that
// spills into its neighbours is kept; the neighbour table and the noise bins behave as designed
// (the vector sieve against the plain loop: hot_pixels_numeric_test.cpp).
#include "fennic_ffi/hot_pixels.h"
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/fennic_ffi/flat_bayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using fennic_test::flatBayer;

TEST(FennicHotPixels, NeighbourTableOfBayerPattern) {
  fennic::CfaPattern cfa;
  cfa.width = cfa.height = 2;
  cfa.colour = {0, 1, 1, 2};
  const auto table = fennic::buildCfaNeighbourTable(cfa, 2, 2);
  ASSERT_EQ(table.size(), 4u);
  const size_t same[4] = {8, 12, 12, 8};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table[i].same_colour.size(), same[i]) << i;
    EXPECT_EQ(table[i].cross_colour.size(), 4u) << i;
  }
  // The axis offsets at distance 2 come first, in the documented order.
  EXPECT_EQ(table[0].same_colour[0].dx, -2);
  EXPECT_EQ(table[0].same_colour[3].dy, 2);
  EXPECT_EQ(table[1].same_colour[6].dy, -1); // green's diagonal neighbours follow the far ones
}

TEST(FennicHotPixels, StuckPhotositesAreReplacedButSpillingLightIsKept) {
  fennic::RawImage raw = flatBayer(64, 48, 2000);
  const size_t W = raw.width;
  // Two hot photosites (red at (10,10), green at (31,20)).
  raw.samples[10 * W + 10] = 15000;
  raw.samples[20 * W + 31] = 12000;
  // A star: a bright blue centre whose adjacent photosites of other colours are raised too.
  const size_t sy = 31, sx = 41; // blue site (odd row, odd column)
  raw.samples[sy * W + sx] = 15000;
  for (auto [dy, dx] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
    raw.samples[(sy + size_t(dy)) * W + sx + size_t(dx)] = 12000;
  FennicHotPixelStats stats{};
  fennic::repairHotPixels(raw, true, 7.0f, stats);
  EXPECT_EQ(stats.ran, 1);
  EXPECT_EQ(stats.replaced, 2u);
  EXPECT_EQ(stats.examined, uint64_t(64 - 6) * (48 - 6));
  EXPECT_EQ(raw.samples[10 * W + 10], 2000);
  EXPECT_EQ(raw.samples[20 * W + 31], 2000);
  EXPECT_EQ(raw.samples[sy * W + sx], 15000);
}

TEST(FennicHotPixels, StageIsSkippedWhenPreconditionsFail) {
  struct Case {
    const char* label;
    fennic::RawImage raw;
  };
  std::vector<Case> cases;
  cases.push_back({"narrow", flatBayer(6, 40, 2000)});
  fennic::RawImage mono = flatBayer(40, 40, 2000);
  mono.cfa->colour = {1, 1, 1, 1};
  cases.push_back({"single colour", mono});
  fennic::RawImage tiny_area = flatBayer(40, 40, 2000);
  tiny_area.active_area = fennic::Rect{4, 4, 6, 30};
  cases.push_back({"active area narrower than 7", tiny_area});
  fennic::RawImage linear = flatBayer(40, 40, 2000);
  linear.cfa.reset();
  cases.push_back({"no pattern", linear});
  for (Case& c : cases) {
    c.raw.samples[20 * c.raw.width + 4] = 15000;
    const auto before = c.raw.samples;
    FennicHotPixelStats stats{};
    fennic::repairHotPixels(c.raw, true, 7.0f, stats);
    EXPECT_EQ(stats.ran, 0) << c.label;
    EXPECT_EQ(stats.replaced, 0u) << c.label;
    EXPECT_EQ(c.raw.samples, before) << c.label;
  }
}

TEST(FennicHotPixels, DecodeWithRepairReportsTheReplacements) {
  const std::string dng = fennic_test::makeDng(
      "hot.dng", {"--size", "64x48", "--black", "512", "--white", "16383", "--fill", "2000", "--noise", "8",
                  "--pixel", "10,10,15000", "--pixel", "33,21,15000"});
  ASSERT_FALSE(dng.empty());
  FennicHotPixelStats stats{};
  const FennicDecodeOptions options{0, 1, 7.0f};
  fennic_test::ImagePtr image(fennic_decode_path_ex(dng.c_str(), &options, &stats));
  ASSERT_TRUE(image);
  EXPECT_EQ(stats.ran, 1);
  EXPECT_EQ(stats.replaced, 2u);
  EXPECT_GE(stats.milliseconds, 0.0);
}

} // namespace
