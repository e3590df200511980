// SPDX-License-Identifier: GPL-3.0-or-later
// The number layouts the palettes exchange with the develop: the colour-grading record
// ("cr.cw.") and the six hue curves ("cr.hsl.").
#include "editor/palettes.h"

#include <algorithm>
#include <cmath>

namespace pm::editor::detail {

namespace palette_numbers_detail {

struct GradeRange {
  double lo, hi, fallback;
};

// Numbers 0..7 (groups 1 and 2), 8..11 (group 3), 12..15 (group 4), then one per wheel 0..2.
GradeRange gradeRange(size_t i) {
  if (i < 8) return {-1, 1, 0};
  if (i < 12) return {-2, 2, 0};
  if (i < 16) return {0, 4, 1};
  static constexpr double kExtraDefaults[3] = {0.12, 0.22, 0.22};
  return {0.05, 0.45, kExtraDefaults[i - 16]};
}

// A stored point count beyond this is not a count.
constexpr double kMaxCurveCount = 1e6;
// A point counts as off the middle line beyond this distance.
constexpr double kFlatTolerance = 0.0005;

double unitClamp(double v) {
  // NaN needs its own test: it compares false with both limits, so std::clamp would hand it on.
  // Infinities do clamp, to 0 or 1.
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

} // namespace palette_numbers_detail

GradeRecord defaultGrade() {
  GradeRecord g{};
  for (size_t i = 0; i < g.size(); ++i) g[i] = palette_numbers_detail::gradeRange(i).fallback;
  return g;
}

// Missing and non-finite numbers take their defaults, so an empty list gives defaultGrade();
// numbers beyond the record are ignored. A finite one is clamped: 7 at index 12 becomes 4.
GradeRecord parseGrade(const std::vector<double>& numbers) {
  GradeRecord g{};
  for (size_t i = 0; i < g.size(); ++i) {
    const palette_numbers_detail::GradeRange r = palette_numbers_detail::gradeRange(i);
    const double v = i < numbers.size() && std::isfinite(numbers[i]) ? numbers[i] : r.fallback;
    g[i] = std::clamp(v, r.lo, r.hi);
  }
  return g;
}

// Tests exactly for the rest values 0, 0, 0 and 1 of each wheel. The three range numbers at the
// end are not looked at.
bool gradeNeutral(const GradeRecord& grade) {
  for (size_t wheel = 0; wheel < 4; ++wheel) {
    if (grade[wheel] != 0 || grade[4 + wheel] != 0 || grade[8 + wheel] != 0 || grade[12 + wheel] != 1)
      return false;
  }
  return true;
}

// Each curve is its point count followed by its x, y pairs. One point (0.25, 0.5) in the first
// curve gives 1, 0.25, 0.5, 0, 0, 0, 0, 0. Six empty curves give an empty list, which parseCurves
// reads back the same way.
std::vector<double> serializeCurves(const HueCurves& curves) {
  std::vector<double> out;
  if (std::all_of(curves.begin(), curves.end(), [](const auto& c) { return c.empty(); })) return out;
  for (const auto& curve : curves) {
    out.push_back(double(curve.size()));
    for (const PalettePoint& p : curve) {
      out.push_back(p.x);
      out.push_back(p.y);
    }
  }
  return out;
}

HueCurves parseCurves(const std::vector<double>& numbers) {
  HueCurves curves;
  size_t pos = 0;
  for (size_t c = 0; c < curves.size() && pos < numbers.size(); ++c) {
    const double stored = numbers[pos++];
    double count = std::round(stored); // halves away from zero
    // This must precede the conversion to size_t, which is undefined for NaN, negative or huge
    // values.
    if (!std::isfinite(count) || count < 0 || count > palette_numbers_detail::kMaxCurveCount) count = 0;
    // Whole pairs only, which keeps pos + 1 inside the list: a count of 3 with five numbers left
    // takes two points.
    const size_t pairsLeft = (numbers.size() - pos) / 2;
    const size_t take = std::min(size_t(count), pairsLeft);
    for (size_t k = 0; k < take; ++k) {
      curves[c].push_back({palette_numbers_detail::unitClamp(numbers[pos]),
                           palette_numbers_detail::unitClamp(numbers[pos + 1])});
      pos += 2;
    }
  }
  return curves;
}

bool curveEdited(const HueCurves& curves, int index) {
  if (index < 0 || index > 5) return false;
  for (const PalettePoint& p : curves[size_t(index)])
    if (std::fabs(p.y - 0.5) > palette_numbers_detail::kFlatTolerance) return true;
  return false;
}

// Empty curves are flat, and so are points resting on the middle line. The negated comparison
// makes a NaN count as not flat.
bool curvesFlat(const HueCurves& curves) {
  for (const auto& curve : curves)
    for (const PalettePoint& p : curve)
      if (!(std::fabs(p.y - 0.5) < palette_numbers_detail::kFlatTolerance)) return false;
  return true;
}

} // namespace pm::editor::detail
