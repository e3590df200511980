// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered-range statistics against a double-precision reference on half-float frames made here.
#include "editor/panels/range_stats.h"

#include "editor/editor_window_stage.h"
#include "panels_test_support.h"

#include "foundation/imageio/pixel_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Frame {
  int64_t width = 0, height = 0;
  std::vector<uint16_t> halves; // RGBA
  void fill(float r, float g, float b) {
    for (size_t i = 0; i < halves.size(); i += 4) set(i / 4, r, g, b);
  }
  void set(size_t pixel, float r, float g, float b) {
    halves[pixel * 4 + 0] = vxlib::imageio::pixel::halfFromFloat(r);
    halves[pixel * 4 + 1] = vxlib::imageio::pixel::halfFromFloat(g);
    halves[pixel * 4 + 2] = vxlib::imageio::pixel::halfFromFloat(b);
    halves[pixel * 4 + 3] = vxlib::imageio::pixel::halfFromFloat(1);
  }
};

Frame frame(int64_t w, int64_t h) {
  Frame f;
  f.width = w;
  f.height = h;
  f.halves.assign(size_t(w * h * 4), 0);
  return f;
}

// The measurement written out again in doubles, straight from its description.
double halfValue(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  const double sign = (h & 0x8000) ? -1 : 1;
  if (e == 31) return 0; // infinities and NaN count as 0
  if (e == 0) return sign * m * std::ldexp(1.0, -24);
  return sign * (1 + m / 1024.0) * std::ldexp(1.0, e - 15);
}
double decode(double v) {
  if (v <= 0) return 0;
  if (v <= 0.04045) return v / 12.92;
  return std::pow((v + 0.055) / 1.055, 2.4);
}
std::array<float, 10> reference(const Frame& f) {
  std::array<std::array<int64_t, 256>, 5> sdr{}, hdr{};
  const int64_t s = std::max<int64_t>(1, std::max(f.width, f.height) / 512);
  int64_t n = 0;
  const auto hbin = [](double d) { return int(std::clamp(std::trunc(32 * std::log2(d)), 0.0, 255.0)); };
  const auto sbin = [](double v) { return int(std::lround(255 * std::clamp(v, 0.0, 1.0))); };
  for (int64_t y = 0; y < f.height; y += s)
    for (int64_t x = 0; x < f.width; x += s) {
      const uint16_t* p = &f.halves[size_t((y * f.width + x) * 4)];
      const double r = halfValue(p[0]), g = halfValue(p[1]), b = halfValue(p[2]);
      const double v[4] = {0.2126 * r + 0.7152 * g + 0.0722 * b, r, g, b};
      for (int c = 0; c < 4; ++c) {
        if (v[c] > 1.0001)
          ++hdr[size_t(c)][size_t(hbin(decode(v[c])))];
        else
          ++sdr[size_t(c)][size_t(sbin(v[c]))];
      }
      const double Y = 0.22249317 * decode(r) + 0.716887 * decode(g) + 0.06061981 * decode(b);
      if (Y > 1.0001) {
        ++hdr[4][size_t(hbin(Y))];
      } else {
        const double fy = Y > 0.008856452 ? std::cbrt(Y) : 7.787037 * Y + 0.13793103;
        ++sdr[4][size_t(sbin((116 * fy - 16) / 100))];
      }
      ++n;
    }
  const int64_t t = std::max<int64_t>(1, n / 100000);
  std::array<float, 10> out{};
  for (size_t c = 0; c < 5; ++c) {
    int top = -1;
    for (int i = 255; i >= 0 && top < 0; --i)
      if (hdr[c][size_t(i)] >= t) top = i;
    if (top >= 0) {
      out[2 * c] = 1;
      out[2 * c + 1] = float(top + 1) / 32;
      continue;
    }
    for (int i = 255; i >= 0 && top < 0; --i)
      if (sdr[c][size_t(i)] >= t) top = i;
    if (top >= 0) out[2 * c] = float(top) / 255;
  }
  return out;
}

std::array<float, 10> measured(const Frame& f) {
  std::array<float, 10> out;
  out.fill(-7);
  EXPECT_TRUE(pme::measureRenderRange(f.halves.data(), f.width, f.height, out.data()));
  return out;
}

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
