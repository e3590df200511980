// SPDX-License-Identifier: GPL-3.0-or-later
// Colour-grading wheel reset and values, and the HSL curve sampler of the palettes.
#include "editor/palette_support.h"

#include <algorithm>
#include <cmath>

namespace pm::editor::detail {

namespace {

// Points closer than this in x draw as one.
constexpr double kHslPointMinGap = 1.0 / 512.0;

double clampUnit(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

} // namespace

// Each group of four holds one number per wheel: wheel 1 sets indexes 1, 5 and 9 to 0, 13 to 1 and
// 17 to 0.22. Wheel 3 has no range, and 16 + 3 would be past the end.
void resetGradeWheel(GradeValues& values, int wheel) {
  if (wheel < 0 || wheel > 3) return;
  const size_t w = static_cast<size_t>(wheel);
  values[w] = 0;
  values[4 + w] = 0;
  values[8 + w] = 0;
  values[12 + w] = 1;
  static constexpr double kRanges[3] = {0.12, 0.22, 0.22};
  if (wheel < 3) values[16 + w] = kRanges[w];
}

std::vector<double> gradeValues(const GradeValues& values) {
  return std::vector<double>(values.begin(), values.end());
}

std::array<double, 256>& sampleHslCurve(const HslCurves& curves, std::array<double, 256>& out, int curve) {
  out.fill(0.5);
  if (curve < 0 || curve > 5) return out;
  // Sorting a copy leaves the caller's point order alone. The sort is stable, so of points with
  // equal x the first stored one is kept below.
  std::vector<std::pair<double, double>> sorted = curves[static_cast<size_t>(curve)];
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<double, double>> kept;
  for (const auto& point : sorted)
    if (kept.empty() || point.first - kept.back().first > kHslPointMinGap) kept.push_back(point);
  if (kept.empty()) return out;

  std::vector<std::pair<double, double>> pts;
  // Hue curves get copies one turn to each side, so the slopes at 0 and 1 take in the neighbours
  // across the seam. The others are held level out to both ends.
  if (curve <= 2) {
    for (const auto& p : kept) pts.emplace_back(p.first - 1, p.second);
    pts.insert(pts.end(), kept.begin(), kept.end());
    for (const auto& p : kept) pts.emplace_back(p.first + 1, p.second);
  } else {
    if (kept.front().first > 0) pts.emplace_back(0.0, kept.front().second);
    pts.insert(pts.end(), kept.begin(), kept.end());
    if (kept.back().first < 1) pts.emplace_back(1.0, kept.back().second);
  }
  const size_t n = pts.size();
  if (n == 1) {
    out.fill(clampUnit(pts[0].second));
    return out;
  }

  std::vector<double> h(n - 1), s(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k) {
    // Avoids dividing by zero: hue points at both 0 and 1 meet their shifted copies at the same x.
    h[k] = std::max(1e-6, pts[k + 1].first - pts[k].first);
    s[k] = (pts[k + 1].second - pts[k].second) / h[k];
  }
  m[0] = s[0];
  m[n - 1] = s[n - 2];
  // A level tangent at peaks and dips keeps the curve from overshooting the points.
  for (size_t i = 1; i + 1 < n; ++i) m[i] = s[i - 1] * s[i] <= 0 ? 0 : (s[i - 1] + s[i]) / 2;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (std::fabs(s[k]) < 1e-12) {
      m[k] = m[k + 1] = 0;
      continue;
    }
    const double a = m[k] / s[k];
    const double b = m[k + 1] / s[k];
    const double r = a * a + b * b;
    // Steep tangents are scaled back to a radius of 3 to keep the segment monotone: a = 4, b = 3
    // has root 5 and becomes 2.4 and 1.8.
    if (r > 9) {
      const double root = std::sqrt(r);
      m[k] = 3 * a * s[k] / root;
      m[k + 1] = 3 * b * s[k] / root;
    }
  }

  for (size_t i = 0; i < 256; ++i) {
    const double x = static_cast<double>(i) / 255.0;
    double value;
    if (x <= pts[0].first) {
      value = pts[0].second;
    } else if (x >= pts[n - 1].first) {
      value = pts[n - 1].second;
    } else {
      size_t k = 0;
      while (k + 1 < n - 1 && !(x <= pts[k + 1].first)) ++k;
      const double t = (x - pts[k].first) / h[k];
      const double u = 1 - t;
      // Cubic Hermite form: t = 0 gives the left point's y, t = 1 the right one's.
      value = (2 * t + 1) * u * u * pts[k].second + t * u * u * h[k] * m[k] +
              t * t * (3 - 2 * t) * pts[k + 1].second + t * t * (t - 1) * h[k] * m[k + 1];
    }
    out[i] = clampUnit(value);
  }
  return out;
}

} // namespace pm::editor::detail
