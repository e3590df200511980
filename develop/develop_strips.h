// SPDX-License-Identifier: GPL-3.0-or-later
// The baked strips the develop kernel reads some controls through (curveTex, hslTex, bwTex,
// cgTex) and the colour matrices of the calibration and the ink densities. Strips are 1024-wide
// RGBA half rasters, one row per curve, sample i standing for i/1023; a one-value row holds the
// value in red, green and blue with alpha 1. Everything here is callable from any thread; the two
// cached strips (black-and-white mix, colour grading) each sit behind their own mutex, held only
// to compare or replace, never while a strip is built.
#pragma once

#include "develop/adjust_values.h"
#include "develop/oklab_matrices.h"
#include "develop/raster.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace pm {
class SettingsStore;
}

namespace pm::develop {

inline constexpr int32_t kStripSamples = 1024;

// A curve's points: x ascending, both in 0..1; n points from each array.
struct JWCurvePoints {
  const float* x = nullptr;
  const float* y = nullptr;
  int32_t n = 0;
};

// Piecewise cubic Hermite through the points (not monotone; the strips clamp). Missing arrays or
// n < 2 give x back; outside the points the end values hold.
float JWCurveEvaluate(const float* x, const float* y, int32_t n, float v);

// 1024 × 1 strip of the master curve clamped to 0..1; null when an array is missing or n < 2.
RasterRef JWMasterCurveLUTImage(const float* x, const float* y, int32_t n);

// The tone-curve strip. A channel curve (red, green, blue) counts when it has two points or more
// and one of them lies more than 0.002 off the diagonal. With none: channelsOn false and the
// master strip (when useMaster and the master has two points) or null. Otherwise channelsOn true
// and a 1024 × 2 strip: row 0 the master (or the identity), row 1 the three channel curves (the
// identity for a channel that does not count).
RasterRef JWCurveLUTImage(const float* masterX, const float* masterY, int32_t masterN, bool useMaster,
                          const std::array<JWCurvePoints, 3>& channels, bool* channelsOn);

// Six rows of 1024 values, 0.5 neutral everywhere: hue by hue, saturation by hue, luminance by hue,
// saturation by luminance, saturation by saturation, luminance by saturation.
inline constexpr int32_t kHSLTableRows = 6;
using JWHSLTable = std::array<float, kHSLTableRows * kStripSamples>;
JWHSLTable neutralHSLTable();

// Fills the six rows from the develop map's flat array (per curve a count, then that many (x, y)
// pairs); true when any value ends more than 0.0005 away from 0.5.
bool JWHSLCurveTablesFromArray(const float* array, int32_t length, JWHSLTable& table);
// One row (1024 floats) from curve points; cyclic rows wrap at the red hue.
void JWHSLCurveTable(const float* x, const float* y, int32_t n, bool cyclic, float* row);
// Monotone cubic (Fritsch–Carlson) through the points into one 1024-sample row, clamped to 0..1.
void JWMonotoneCurveTable(const std::vector<std::pair<double, double>>& points, float* row);

// Whether any per-colour hue, saturation or luminance slider or a defringe amount is on.
bool JWHSLSlidersActive(const std::array<float, kAdjustSlotCount>& slots);
// Folds the per-colour sliders and the defringe bands into rows 0..2 (when active).
void JWHSLSlidersIntoTables(const std::array<float, kAdjustSlotCount>& slots, JWHSLTable& table);
// 1024 × 6 strip of the table, each value clamped to 0..1.
RasterRef JWHSLCurvesLUTImage(const JWHSLTable& table);

// The weight of hue band k (centres 0, 30, 60, 120, 180, 240, 270, 300 degrees) at hue h degrees;
// 0 outside the band.
double JWHueBandWeight(int32_t band, double hueDegrees);

// Half the grey gain per hue sample of the gray mixer (red .. magenta amounts, −100..100).
void JWBWMixGains(const std::array<float, 8>& amounts, float* out1024);
// Its 1024 × 1 strip; null when every amount is within 0.0001 of 0. The last strip is cached
// with its amounts.
RasterRef JWBWMixLUTImage(const std::array<float, 8>& amounts);

// Hue (degrees), saturation (0..100), luminance (−100..100) for shadows, midtones, highlights and
// global, then blending (0..100) and balance (−100..100).
using JWColorGradeRecord = std::array<float, 14>;

struct JWColorGradeParamsRecord {
  bool active = false;
  double gamma = 1; // from the balance
  double k = 6.5;   // from the blending
  // Tints per zone (shadows, midtones, highlights, global) and channel, and luminance gains per
  // zone, in log2 units.
  std::array<std::array<double, 3>, 4> tint{};
  std::array<double, 4> luminance{};
};
JWColorGradeParamsRecord JWColorGradeParams(const JWColorGradeRecord& record, float shadowTint);
// (red, green, blue gains, luminance gain) at strip coordinate u (the square root of luminance).
std::array<double, 4> JWColorGradeGainsAt(const JWColorGradeParamsRecord& params, double u);
// 1024 × 2 strip (row 0 the channel gains, row 1 the luminance gain); null without a record or
// when the parameters are inactive. The last strip is cached with its record and shadow tint.
RasterRef JWColorGradeLUTImage(const JWColorGradeRecord* record, float shadowTint);

// The 19-value colour-wheel block from the develop map's array (count values read), each clamped
// to its range (a NaN to the lower bound); the rest stays at rest.
std::array<float, kColorWheelValueCount> JWColorWheelsFromArray(const float* array, int32_t count);

// The calibration of the primaries (hue and saturation of red, green and blue, slider units) as a
// 3 × 3 matrix by rows, which keeps white: false with the identity when all six are 0 (or NaN) or
// the moved primaries cannot keep white. wide: Rec. 2020 primaries instead of Rec. 709.
bool JWCalibrationMatrix(const std::array<float, 6>& calibration, Matrix3f& out, bool wide);

// An ink density preference ("RawCMYKInkCyan", ...): its number when present, else 1, clamped
// to 0..2.
float JWInkDensityPreference(SettingsStore& preferences, std::string_view key);

} // namespace pm::develop
