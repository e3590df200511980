// SPDX-License-Identifier: GPL-3.0-or-later
// Area plans, the reduction and the mosaic develop row kernels.
#include "raw/mgraw_area.h"

#include "tests/raw/mgraw_area_support.h"

#include <gtest/gtest.h>

namespace {

// Expected window of one output sample: the first source index it covers and one weight for each
// consecutive source sample from there.
struct PlanEntry {
  uint64_t first;
  std::vector<float> weights;
};

struct PlanCase {
  const char* what;
  uint64_t source, output;
  // Smallest window width in source samples. The width used is the larger of this and source /
  // output, but at most the whole source.
  double minimumWidth;
  std::vector<PlanEntry> entries;
};

TEST(AreaPlan, WindowsAreCentredClampedAndKeepTinyOverlapsAsZero) {
  // Traced for 10 to 5 with minimum 3: output 1 has its centre at 3, so its window runs from 1.5
  // to 4.5 and covers samples 1 to 4 with weights 0.5, 1, 1, 0.5. Output 0 would start at -0.5 and
  // is moved to 0..3 at full width. In the last case the window reaches 2e-10 into sample 5, which
  // keeps its place in the count with weight 0.
  const std::vector<PlanCase> cases = {
      {"halving", 4, 2, 1, {{0, {1, 1}}, {2, {1, 1}}}},
      {"wider minimum, centred and moved inside both ends",
       10,
       5,
       3,
       {{0, {1, 1, 1}},
        {1, {0.5f, 1, 1, 0.5f}},
        {3, {0.5f, 1, 1, 0.5f}},
        {5, {0.5f, 1, 1, 0.5f}},
        {7, {1, 1, 1}}}},
      {"window capped at the source", 3, 2, 5, {{0, {1, 1, 1}}, {0, {1, 1, 1}}}},
      {"enlarging", 2, 4, 1, {{0, {1}}, {0, {0.75f, 0.25f}}, {0, {0.25f, 0.75f}}, {1, {1}}}},
      {"overlaps of 1e-9 or less stay as 0",
       10,
       2,
       5 + 2e-10,
       {{0, {1, 1, 1, 1, 1, 0}}, {4, {0, 1, 1, 1, 1, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const mgraw::AreaPlan plan = mgraw::makeAreaPlan(c.source, c.output, c.minimumWidth);
    // The size and count checks are fatal because the loops index the expected entries with them.
    ASSERT_EQ(plan.size(), c.entries.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(plan.first[i], c.entries[i].first);
      ASSERT_EQ(plan.count[i], c.entries[i].weights.size());
      for (size_t k = 0; k < plan.count[i]; ++k)
        EXPECT_NEAR(plan.weightsOf(i)[k], c.entries[i].weights[k], 1e-6);
    }
  }
  // An output of 0 gives an empty plan and no division by it.
  EXPECT_EQ(mgraw::makeAreaPlan(10, 0, 1).size(), 0u);
}

TEST(ReducedArea, CopiesOrScalesTheLargerSide) {
  mgraw::Rgb32f small(3, 2);
  // Each value differs from the others, so a moved or resampled pixel would show in the
  // comparison.
  for (size_t i = 0; i < small.pixels.size(); ++i) small.pixels[i] = float(i) / 20;
  // Side 0 means no limit, 3 equals the longer side and 7 exceeds it. All three return the picture
  // as it is; it is not enlarged.
  for (uint32_t side : {0u, 3u, 7u}) {
    const mgraw::Rgb32f copy = mgraw::reducedArea(small, side, 1.0f);
    EXPECT_EQ(copy.width, 3u);
    EXPECT_EQ(copy.pixels, small.pixels);
  }
  mgraw::Rgb32f large(4000, 3000);
  // The mean of a constant picture is that constant, so a wrong division by the weights would show
  // at the first or last pixel.
  std::fill(large.pixels.begin(), large.pixels.end(), 0.25f);
  const mgraw::Rgb32f reduced = mgraw::reducedArea(large, 1000, 1.0f);
  EXPECT_EQ(reduced.width, 1000u);
  EXPECT_EQ(reduced.height, 750u);
  EXPECT_FLOAT_EQ(reduced.pixels[0], 0.25f);
  EXPECT_FLOAT_EQ(reduced.pixels.back(), 0.25f);

  // 10 * 100 / 4001 is about 0.25.
  mgraw::Rgb32f tall(10, 4001);
  const mgraw::Rgb32f thin = mgraw::reducedArea(tall, 100, 1.0f);
  EXPECT_EQ(thin.width, 1u); // rounds to 0, kept at 1
  EXPECT_EQ(thin.height, 100u);
}

TEST(ReductionRow, AClippedPixelWinsAndZeroWeightsGiveBlack) {
  mgraw::Rgb32f source(2, 2);
  for (uint32_t i = 0; i < 4; ++i) {
    // With the limit at 1.0, the red of 1.5 is returned as it stands; a plain mean would be 0.525.
    // Green and blue of the same pixel are still averaged.
    source.pixels[i * 3 + 0] = i == 3 ? 1.5f : 0.2f; // one clipped red
    source.pixels[i * 3 + 1] = 0.1f * float(i + 1);  // greens average
    source.pixels[i * 3 + 2] = 0.9f;
  }
  // One window over both samples with weights 1 and 1. The picture is square, so the plan serves
  // both directions.
  const mgraw::AreaPlan plan = mgraw::makeAreaPlan(2, 1, 1);
  float out[3];
  mgraw::reductionRow({&plan, 1, &plan, &source, 1.0f}, 0, out);
  EXPECT_FLOAT_EQ(out[0], 1.5f);
  EXPECT_NEAR(out[1], 0.25f, 1e-6);
  EXPECT_NEAR(out[2], 0.9f, 1e-6);

  // With a weight sum of 0 the mean would be 0 / 0. The row must give black, and the clipped red
  // must not win either, as it carries no weight.
  mgraw::AreaPlan zero = plan;
  std::fill(zero.weights.begin(), zero.weights.end(), 0.0f);
  mgraw::reductionRow({&zero, 1, &plan, &source, 1.0f}, 0, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
}

TEST(DevelopRow, ClippedSamplesWinOnlyWithHalfTheirColoursWeight) {
  // A 4x4 RGGB block into one pixel: four samples of red, eight of green, four of blue.
  struct Case {
    int clippedReds;
    float red;
  };
  // One clipped red of four holds a quarter of the weight and is averaged in: 0.5 * 3 / 4 + 1.2 /
  // 4 = 0.675. Two of four hold exactly half, which is enough for the clipped value 1.2 to win.
  for (const Case c : {Case{1, 0.5f * 3 / 4 + 1.2f / 4}, Case{2, 1.2f}}) {
    SCOPED_TRACE(c.clippedReds);
    pm::test::area::MosaicCase m(4, 4, 0.5f);
    // Red lies where both column and row are even.
    const uint32_t reds[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    for (int i = 0; i < c.clippedReds; ++i) m.at(reds[i][0], reds[i][1]) = 1.2f;
    const mgraw::AreaPlan plan = mgraw::makeAreaPlan(4, 1, 2);
    float out[3];
    mgraw::developRow(m.context(plan, plan, 1), 0, out);
    EXPECT_NEAR(out[0], c.red, 1e-6);
    EXPECT_NEAR(out[1], 0.5f, 1e-6);
    // The block holds all three colours, so the pixel is not counted as incomplete.
    EXPECT_EQ(m.incomplete.load(), 0u);
  }
}

TEST(DevelopRow, AMissingColourGivesZeroAndCountsIncomplete) {
  pm::test::area::MosaicCase m(4, 2, 0.5f);
  // Each output column covers one mosaic column: red/green in even columns, green/blue in odd.
  const mgraw::AreaPlan vertical = mgraw::makeAreaPlan(2, 1, 2);
  // Four columns to four with width 1 gives each output its own column, while the vertical plan
  // spans both rows.
  const mgraw::AreaPlan horizontal = mgraw::makeAreaPlan(4, 4, 1);
  float out[12];
  mgraw::developRow(m.context(vertical, horizontal, 4), 0, out);
  EXPECT_EQ(out[2], 0.0f); // no blue under column 0
  EXPECT_EQ(out[3], 0.0f); // no red under column 1
  EXPECT_FLOAT_EQ(out[4], 0.5f);
  // Even columns lack blue and odd ones lack red, so each of the four pixels counts once.
  EXPECT_EQ(m.incomplete.load(), 4u);

  mgraw::AreaPlan zero = vertical;
  std::fill(zero.weights.begin(), zero.weights.end(), 0.0f);
  // developRow adds to the counter and does not reset it, so it has to be cleared between runs.
  m.incomplete = 0;
  mgraw::developRow(m.context(zero, horizontal, 4), 0, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // All three colours are missing now, yet a pixel still counts once and not once per colour.
  EXPECT_EQ(m.incomplete.load(), 4u);
}

TEST(SourceReader, SixteenBitAndPositionDependentBlack) {
  // Two rows of three. Starting at x0 = 1, y0 = 1, row 0 of the reader is the pair 500, 600, and
  // (500 - 100) * 0.5 = 200.
  const std::vector<uint16_t> samples = {100, 200, 300, 400, 500, 600};
  mgraw::SourceReader r;
  r.kind = mgraw::SourceReader::Kind::samples16;
  r.samples = samples.data();
  // The stride is the full row length in samples and not the two columns that are read.
  r.stride = 3;
  r.x0 = 1;
  r.y0 = 1;
  r.columns = 2;
  r.black = 100;
  r.scale = 0.5f;
  float row[2];
  r.readRow(0, row);
  EXPECT_FLOAT_EQ(row[0], 200);
  EXPECT_FLOAT_EQ(row[1], 250);
  r.kind = mgraw::SourceReader::Kind::generic;
  // The black function receives positions in the whole sample array, not in the window: (1, 1)
  // gives 11 and (2, 1) gives 21. The constant black of 100 no longer applies.
  r.blackAt = [](uint32_t x, uint32_t y) { return float(x * 10 + y); };
  r.readRow(0, row);
  EXPECT_FLOAT_EQ(row[0], (500 - 11) * 0.5f);
  EXPECT_FLOAT_EQ(row[1], (600 - 21) * 0.5f);
}

} // namespace
