// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the palettes' shared operations: the wheel reset, the grade values and the HSL curve
// sampler's wrap, extension, point dropping and clamps.
#include "editor/palette_support.h"

#include <gtest/gtest.h>

namespace pm::editor::detail {
namespace {

TEST(PaletteSupport, ResettingAWheel) {
  GradeValues start;
  for (size_t i = 0; i < start.size(); ++i) start[i] = 0.5 + static_cast<double>(i);
  struct Case {
    int wheel;
    std::vector<std::pair<size_t, double>> changed; // index → value
  };
  const Case cases[] = {
      {0, {{0, 0}, {4, 0}, {8, 0}, {12, 1}, {16, 0.12}}},
      {1, {{1, 0}, {5, 0}, {9, 0}, {13, 1}, {17, 0.22}}},
      {2, {{2, 0}, {6, 0}, {10, 0}, {14, 1}, {18, 0.22}}},
      {3, {{3, 0}, {7, 0}, {11, 0}, {15, 1}}}, // the Global wheel has no range
      {4, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    GradeValues values = start;
    resetGradeWheel(values, c.wheel);
    GradeValues expected = start;
    for (const auto& [index, value] : c.changed) expected[index] = value;
    EXPECT_EQ(values, expected) << c.wheel;
  }
  EXPECT_EQ(gradeValues(start), std::vector<double>(start.begin(), start.end()));
}

TEST(PaletteSupport, SamplingHslCurves) {
  std::array<double, 256> out;
  HslCurves curves;
  // Empty: the neutral line; an index beyond the six curves likewise.
  sampleHslCurve(curves, out, 0);
  for (double v : out) EXPECT_EQ(v, 0.5);
  curves[5] = {{0.5, 0.8}};
  sampleHslCurve(curves, out, 6);
  for (double v : out) EXPECT_EQ(v, 0.5);

  struct Case {
    const char* what;
    int curve;
    std::vector<std::pair<double, double>> points;
    std::vector<std::pair<size_t, double>> expected; // output index → value
  };
  const Case cases[] = {
      {"single point", 5, {{0.5, 0.8}}, {{0, 0.8}, {128, 0.8}, {255, 0.8}}},
      {"a point 0.001 after another is dropped", 3, {{0.5, 0.2}, {0.501, 0.9}}, {{0, 0.2}, {255, 0.2}}},
      {"unsorted points, straight line",
       4,
       {{1, 1}, {0, 0}},
       {{0, 0}, {51, 0.2}, {128, 128.0 / 255}, {255, 1}}},
      {"clamped", 3, {{0, -0.5}, {1, 1.5}}, {{0, 0}, {255, 1}}},
      {"flat beyond the ends", 3, {{0.25, 0.3}, {0.75, 0.6}}, {{0, 0.3}, {63, 0.3}, {255, 0.6}}},
      {"hue wraps: symmetric across 0", 0, {{0.1, 0.3}, {0.9, 0.7}}, {{0, 0.5}, {255, 0.5}}},
  };
  for (const Case& c : cases) {
    HslCurves one;
    one[static_cast<size_t>(c.curve)] = c.points;
    sampleHslCurve(one, out, c.curve);
    for (const auto& [index, value] : c.expected)
      EXPECT_NEAR(out[index], value, 1e-9) << c.what << " at " << index;
    for (double v : out) {
      EXPECT_GE(v, 0) << c.what;
      EXPECT_LE(v, 1) << c.what;
    }
  }
  // The wrap is continuous: the first samples lead smoothly into the 0.1 point.
  HslCurves hue;
  hue[0] = {{0.1, 0.3}, {0.9, 0.7}};
  sampleHslCurve(hue, out, 0);
  for (size_t i = 1; i < 26; ++i)
    EXPECT_LE(out[i], out[i - 1] + 1e-12) << i; // falling towards 0.3 at x = 0.1
  EXPECT_NEAR(out[0], out[255], 1e-12);
  // Monotone data stays monotone (no overshoot between points).
  HslCurves steep;
  steep[3] = {{0, 0.5}, {0.1, 0.5}, {0.2, 1}, {1, 1}};
  sampleHslCurve(steep, out, 3);
  for (size_t i = 1; i < 256; ++i) EXPECT_GE(out[i], out[i - 1] - 1e-12) << i;
}

} // namespace
} // namespace pm::editor::detail
