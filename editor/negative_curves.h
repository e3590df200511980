// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a film measurement and the settings into black, white and mean points, and those into
// the per-channel tone curves of the conversion.
//
// Pure functions; the only shared state is six sigmoid strengths computed once on first use, so
// every function may run on any thread.
#pragma once

#include "editor/negative_measure.h"
#include "editor/negative_settings.h"

#include <vector>

namespace pm::negative {

// Per-channel points R, G, B on the 0..1 scale of the 8-bit scan.
struct Points {
  std::vector<double> black, white, means;
};

// Each list: 65 points as x0, y0, x1, y1 ... with x = 0, 1/64 ... 1.
struct Curves {
  std::vector<double> red, green, blue;
  double saturation = 0; // -100 for a black-and-white negative
};

struct Peak {
  double edge = 0, peak = 0, share = 0;
  bool found = false;
};

inline constexpr int kCurvePoints = 65;

Points pointsFromMeasure(const Analysis& statistics, const Settings& settings);

// The black point for a positive film, else the white point: the film base.
std::vector<double> baseFromPoints(const Points& points, int film);

// The film-base peak near the histogram's high end (or low end) and where it falls off.
Peak findPeak(const std::vector<uint64_t>& histogram, double total, bool highEnd);

// The bin position (0..1) below which `fraction` of the counts lie.
double histogramPercentile(const std::vector<uint64_t>& histogram, double fraction);

Curves buildCurves(const Points& points, const Settings& settings);

// Curve primitives.
double toneCurve(int tone, double x);
double sigmoid(double x, double strength);
double inverseSigmoid(double y, double strength);
double sigmoidStrengthForSlope(double slope);
double filmicCurve(double x, double exposure);

namespace detail {
// How many times the six tone strengths were computed in this process (once, after first use).
int toneStrengthComputations();
} // namespace detail

} // namespace pm::negative
