// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes' number layouts: the colour-grading record ("cr.cw.") and the six hue curves
// ("cr.hsl.") read from stored arrays, written back, and judged flat or neutral.
#include "editor/palettes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace pm::editor::detail;

// A number missing from the end of the stored array takes its own default, such as 0 at index 11,
// 1 at 12 and 0.12 at 16.
TEST(PaletteNumbers, GradeRecordFromStoredArrays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> stored;
    std::vector<std::pair<size_t, double>> expect; // index → value
  };
  // A number out of range goes to the nearest limit, and limits differ by index: -3 at 0 becomes
  // -1, -5 at 8 becomes -2, 0.9 at 17 becomes 0.45. A number that is not finite takes its default
  // instead: inf at 1 gives 0, not 1.
  const std::vector<Case> cases = {
      {"empty", {}, {{0, 0}, {7, 0}, {11, 0}, {12, 1}, {15, 1}, {16, 0.12}, {17, 0.22}, {18, 0.22}}},
      {"group 4 of 9 becomes 4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, {{12, 4}, {13, 1}}},
      {"ranges",
       {-3, 3, 0.5, 0, 0, 0, 0, -1.5, -5, 5, 1, 0, -1, 0, 0, 0, 0.01, 0.9, 0.3},
       {{0, -1},
        {1, 1},
        {2, 0.5},
        {7, -1},
        {8, -2},
        {9, 2},
        {10, 1},
        {12, 0},
        {16, 0.05},
        {17, 0.45},
        {18, 0.3}}},
      {"not finite",
       {nan, inf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nan, -inf, 0, 0, nan, 0.2},
       {{0, 0}, {1, 0}, {12, 1}, {13, 1}, {16, 0.12}, {17, 0.2}, {18, 0.22}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GradeRecord g = parseGrade(c.stored);
    for (const auto& [i, v] : c.expect) EXPECT_DOUBLE_EQ(g[i], v) << "number " << i;
  }
  EXPECT_TRUE(gradeNeutral(parseGrade({})));
  GradeRecord g = defaultGrade();
  g[16] = 0.4; // the extra numbers are not looked at
  EXPECT_TRUE(gradeNeutral(g));
  // One index from each group of four, moved alone from a fresh default. 0.5 differs from both
  // defaults here, 0 and 1, so one value serves all four.
  for (size_t i : {3u, 7u, 11u, 15u}) {
    GradeRecord moved = defaultGrade();
    moved[i] = 0.5;
    EXPECT_FALSE(gradeNeutral(moved)) << i;
  }
}

// The array is a run of blocks, one per curve: a count, then that many x, y pairs. A block starts
// where the reading of the last one stopped, so a curve with a zero, negative or NaN count still
// uses up one number: {-2, nan, 1, 0.5, 0.25} puts its point in curve 2.
TEST(PaletteNumbers, HueCurvesFromStoredArrays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> stored;
    std::vector<size_t> sizes;                                      // points per curve
    std::vector<std::tuple<size_t, size_t, double, double>> points; // curve, point, x, y
  };
  const std::vector<Case> cases = {
      {"count 3 with two pairs", {3, 0.1, 0.2, 0.3, 0.4}, {2, 0, 0, 0, 0, 0}, {{0, 1, 0.3, 0.4}}},
      {"count 2.5 reads three", {2.5, 0, 0.5, 0.5, 0.5, 1, 0.5}, {3, 0, 0, 0, 0, 0}, {{0, 2, 1, 0.5}}},
      {"x of 1.7 stored as 1", {1, 1.7, -0.2}, {1, 0, 0, 0, 0, 0}, {{0, 0, 1, 0}}},
      {"NaN becomes 0", {1, nan, nan}, {1, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}}},
      {"negative and non-finite counts", {-2, nan, 1, 0.5, 0.25}, {0, 0, 1, 0, 0, 0}, {{2, 0, 0.5, 0.25}}},
      {"blocks follow the points read",
       {1, 0.1, 0.6, 0, 2, 0.2, 0.5, 0.8, 0.5},
       {1, 0, 2, 0, 0, 0},
       {{2, 1, 0.8, 0.5}}},
      {"at most six curves", {0, 0, 0, 0, 0, 0, 1, 0.5, 0.5}, {0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HueCurves curves = parseCurves(c.stored);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(curves[i].size(), c.sizes[i]) << "curve " << i;
    for (const auto& [curve, point, x, y] : c.points) {
      // Stops the test before the two reads below could index past the curve's end.
      ASSERT_LT(point, curves[curve].size());
      EXPECT_DOUBLE_EQ(curves[curve][point].x, x);
      EXPECT_DOUBLE_EQ(curves[curve][point].y, y);
    }
  }
}

TEST(PaletteNumbers, HueCurvesWrittenBackAndJudged) {
  HueCurves curves;
  EXPECT_TRUE(serializeCurves(curves).empty());
  EXPECT_TRUE(curvesFlat(curves));
  curves[1] = {{0, 0.5}, {0.5, 0.8}};
  const std::vector<double> stored = serializeCurves(curves);
  // Once one curve has points, all six counts are written, zeros included, since the reader finds
  // a curve only by its place in the sequence.
  EXPECT_EQ(stored, (std::vector<double>{0, 2, 0, 0.5, 0.5, 0.8, 0, 0, 0, 0}));
  const HueCurves back = parseCurves(stored);
  ASSERT_EQ(back[1].size(), 2u);
  EXPECT_DOUBLE_EQ(back[1][1].y, 0.8);
  EXPECT_FALSE(curvesFlat(curves));
  EXPECT_TRUE(curveEdited(curves, 1));
  EXPECT_FALSE(curveEdited(curves, 0));
  // An index outside 0 to 5 counts as not edited.
  EXPECT_FALSE(curveEdited(curves, 6));
  EXPECT_FALSE(curveEdited(curves, -1));
  // A curve is judged by its heights, not by having points: 0.5 and 0.5004 both count as the
  // neutral 0.5.
  curves[1][1].y = 0.5004; // within the tolerance
  EXPECT_FALSE(curveEdited(curves, 1));
  EXPECT_TRUE(curvesFlat(curves));
}

} // namespace
