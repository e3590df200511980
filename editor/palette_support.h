// SPDX-License-Identifier: GPL-3.0-or-later
// What the colour palettes share: resetting a colour-grading wheel, packing the 19 colour-grading
// values for the develop, and sampling an HSL curve for drawing. Pure functions; any thread.
#pragma once

#include <array>
#include <utility>
#include <vector>

namespace pm::editor::detail {

// Puck x of the four wheels, puck y, luminance, saturation, then the zone range of the first
// three. Wheels: 0 Dark, 1 Mid, 2 Light, 3 Global.
using GradeValues = std::array<double, 19>;
// Six curves of (x, y) points, y = 0.5 neutral: Hue Vs Hue, Hue Vs Sat, Hue Vs Lum, Lum Vs Sat,
// Sat Vs Sat, Sat Vs Lum.
using HslCurves = std::array<std::vector<std::pair<double, double>>, 6>;

// The wheel back at rest; nothing for an index outside 0..3.
void resetGradeWheel(GradeValues& values, int wheel);
// The 19 values in their order, as the develop takes them.
std::vector<double> gradeValues(const GradeValues& values);
// The curve at x = i / 255 for i = 0..255 (a monotone cubic through its points, the hue curves
// wrapping around); 0.5 everywhere for an empty curve or an index above 5.
std::array<double, 256>& sampleHslCurve(const HslCurves& curves, std::array<double, 256>& out, int curve);

} // namespace pm::editor::detail
