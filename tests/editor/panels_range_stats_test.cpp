// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered-range statistics against a double-precision reference on half-float frames made here.
#include "editor/panels/range_stats.h"

#include "editor/editor_window_stage.h"
#include "panels_test_support.h"
#include "range_stats_reference.h"

#include "foundation/imageio/pixel_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace range_stats_test;

void expectPairs(const std::array<float, 10>& got, const std::array<float, 10>& want) {
  for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "value " << i;
}

TEST(RangeStatistics, ThinOrMissingFramesAreNotMeasured) {
  const Frame row = frame(40, 1), column = frame(1, 40);
  float out[10] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  EXPECT_FALSE(pme::measureRenderRange(row.halves.data(), 40, 1, out));
  EXPECT_FALSE(pme::measureRenderRange(column.halves.data(), 1, 40, out));
  EXPECT_FALSE(pme::measureRenderRange(nullptr, 4, 4, out));
  EXPECT_FALSE(pme::measureRenderRange(row.halves.data(), 4, 4, nullptr));
  for (float v : out) EXPECT_EQ(v, 5); // nothing written
}

TEST(RangeStatistics, AgreesWithTheReferenceOnMixedFrames) {
  // A random mix of display levels and highlights, on frames small enough to visit every pixel
  // and large enough to be sampled (step 2 at 1100 wide).
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> level(0, 1), bright(1, 300);
  for (auto [w, h] : {std::pair<int64_t, int64_t>{64, 48}, {1100, 90}, {7, 600}}) {
    Frame f = frame(w, h);
    for (size_t i = 0; i < size_t(w * h); ++i) {
      const bool hot = i % 37 == 0;
      f.set(i, hot ? bright(rng) : level(rng), level(rng), hot ? level(rng) * 3 : level(rng));
    }
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    expectPairs(measured(f), reference(f));
  }
}

TEST(RangeStatistics, EveryDisplayLevelLandsInItsBin) {
  // A grey ramp through every half value from 0 to 1, one level per frame, so that each pair is
  // the level's own bin: every lightness and luminance bin boundary is crossed.
  for (uint16_t h = 0; h <= 0x3C00; h = uint16_t(h + 7)) {
    Frame f = frame(2, 2);
    const float v = vxlib::imageio::pixel::floatFromHalf(h);
    f.fill(v, v, v);
    const std::array<float, 10> got = measured(f), want = reference(f);
    for (size_t i = 0; i < 10; ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "half " << h << " value " << i;
  }
}

TEST(RangeStatistics, DisplayRangeFramesReportNoStops) {
  Frame f = frame(30, 20);
  f.fill(0.25f, 0.5f, 1.0f);
  f.set(3, 0.8f, 1.0001f, 0.1f); // at the headroom start, still display range
  const std::array<float, 10> got = measured(f);
  expectPairs(got, reference(f));
  for (size_t c = 0; c < 5; ++c) EXPECT_EQ(got[2 * c + 1], 0) << c;
  EXPECT_NEAR(got[4], 1.0f, 1e-6);         // green's highest level
  EXPECT_NEAR(got[6], 1.0f, 1e-6);         // blue's
  EXPECT_NEAR(got[2], 204.0f / 255, 1e-6); // red reaches 0.8 once (204), the threshold is one sample
}

TEST(RangeStatistics, OneBrightPixelIsIgnoredOnceTheThresholdExceedsOne) {
  // 1000 x 1000 sampled at step 1: a million samples, threshold 10.
  Frame f = frame(1000, 1000);
  f.fill(0.5f, 0.5f, 0.5f);
  f.set(0, 40, 40, 40);
  const std::array<float, 10> got = measured(f);
  for (size_t c = 0; c < 5; ++c) EXPECT_EQ(got[2 * c + 1], 0) << c;
  expectPairs(got, reference(f));
  // The same pixel counts in a small frame (threshold 1).
  Frame small = frame(20, 20);
  small.fill(0.5f, 0.5f, 0.5f);
  small.set(0, 40, 40, 40);
  EXPECT_GT(measured(small)[3], 0);
}

TEST(RangeStatistics, InfinityAndNaNCountAsZero) {
  Frame f = frame(10, 10);
  const uint16_t inf = 0x7C00, nan = 0x7E00, minusInf = 0xFC00;
  for (size_t i = 0; i < 100; ++i) {
    f.halves[i * 4 + 0] = inf;
    f.halves[i * 4 + 1] = nan;
    f.halves[i * 4 + 2] = minusInf;
  }
  const std::array<float, 10> got = measured(f);
  for (float v : got) EXPECT_EQ(v, 0);
  const float* tables = pme::halfFloatTables();
  EXPECT_EQ(tables[inf], 0);
  EXPECT_EQ(tables[nan], 0);
  EXPECT_EQ(tables[0x0001], std::ldexp(1.0f, -24)); // the smallest subnormal, exact
  EXPECT_NEAR(tables[65536 + vxlib::imageio::pixel::halfFromFloat(0.5f)], decode(0.5), 1e-6);
  EXPECT_NEAR(tables[65536 + vxlib::imageio::pixel::halfFromFloat(2.0f)], decode(2.0),
              1e-5); // decoding beyond 1
}

TEST(RangeStatistics, HeadroomStepsAndTheirCeiling) {
  struct Case {
    float value;
    size_t channel; // pair index
    float stops;
  } cases[] = {
      // The next half above 1.0001 (1.0009766) decodes to a little above 1: bin 0, 1/32 stop.
      {1.0009766f, 0, 1.0f / 32},
      {1.0009766f, 4, 1.0f / 32}, // lightness from the linear luminance
      {300.0f, 0, 8.0f},          // 8 stops or more: bin 255
      {300.0f, 2, 8.0f},
  };
  for (const Case& c : cases) {
    Frame f = frame(8, 8);
    f.fill(c.value, c.value, c.value);
    const std::array<float, 10> got = measured(f);
    EXPECT_NEAR(got[2 * c.channel + 1], c.stops, 1e-6) << c.value << " channel " << c.channel;
    EXPECT_EQ(got[2 * c.channel], 1.0f);
    expectPairs(got, reference(f));
  }
}

} // namespace

// ---- The stage keeps the statistics of each delivered frame.

namespace {

using namespace range_stats_test;

TEST(RangeStatistics, TheStageMeasuresHalfFloatFramesOnly) {
  panels_test::RecordingHost host;
  PMEditorWindowStage stage(&host);
  Frame f = frame(64, 32);
  f.fill(2.0f, 0.5f, 0.25f);
  const auto* bytes = reinterpret_cast<const uint8_t*>(f.halves.data());
  stage.setHDRImage(bytes, f.halves.size() * 2, 64, 32, "render#1");
  ASSERT_EQ(stage.context().imageStats.size(), 10u);
  expectPairs(*reinterpret_cast<const std::array<float, 10>*>(stage.context().imageStats.data()),
              reference(f));
  const std::vector<uint8_t> sdr(64 * 32 * 4, 128);
  stage.setSDRImage(sdr.data(), sdr.size(), 64, 32, "render#2");
  EXPECT_TRUE(stage.context().imageStats.empty());
  stage.setHDRImage(bytes, f.halves.size() * 2, 64, 32, "render#3");
  EXPECT_EQ(stage.context().imageStats.size(), 10u);
  stage.setHDRImage(bytes, f.halves.size() * 2 - 8, 64, 32, "render#4"); // short: refused, kept
  EXPECT_EQ(stage.context().imageStats.size(), 10u);
  // Once the renderer supplies its own statistics they stay.
  const float supplied[10] = {0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0};
  stage.setImageStats(supplied, 10);
  stage.setSDRImage(sdr.data(), sdr.size(), 64, 32, "render#5");
  stage.setHDRImage(bytes, f.halves.size() * 2, 64, 32, "render#6");
  ASSERT_EQ(stage.context().imageStats.size(), 10u);
  EXPECT_EQ(stage.context().imageStats[0], 0.5f);
}

} // namespace
