// SPDX-License-Identifier: GPL-3.0-or-later
// Baked strips and colour matrices against references written here in double precision: strip
// samples within one half-float step, matrices to 1e-6.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "develop/develop_strips.h"
#include "develop/oklab_matrices.h"
#include "foundation/settings_file.h"
#include "tests/develop/develop_reference.h"

namespace {

using develop_ref::halfStep;
using pm::develop::RasterRef;

void expectSample(const RasterRef& strip, int x, int row, int channel, double want, const char* what) {
  ASSERT_TRUE(strip);
  const double got = strip->valueAt(x, row, channel);
  EXPECT_LE(std::fabs(got - want), halfStep(want)) << what << " sample " << x << " row " << row << " channel "
                                                   << channel << ": got " << got << ", want " << want;
}

// Hermite through the points with the tangents of the curve's definition.
double hermiteRef(const std::vector<double>& x, const std::vector<double>& y, double v) {
  const size_t n = x.size();
  if (v <= x[0]) return y[0];
  if (v >= x[n - 1]) return y[n - 1];
  size_t a = 0;
  while (a + 2 < n && v > x[a + 1]) ++a;
  const double h = std::max(x[a + 1] - x[a], 1e-5);
  const double m0 = a == 0 ? (y[1] - y[0]) / h : (y[a + 1] - y[a - 1]) / std::max(x[a + 1] - x[a - 1], 1e-5);
  const double m1 =
      a + 2 == n ? (y[n - 1] - y[n - 2]) / h : (y[a + 2] - y[a]) / std::max(x[a + 2] - x[a], 1e-5);
  const double t = (v - x[a]) / h;
  return (2 * t * t * t - 3 * t * t + 1) * y[a] + (t * t * t - 2 * t * t + t) * h * m0 +
         (3 * t * t - 2 * t * t * t) * y[a + 1] + (t * t * t - t * t) * h * m1;
}

TEST(DevelopStrips, ToneCurves) {
  const float ix[2] = {0, 1}, iy[2] = {0, 1};
  const RasterRef identity = pm::develop::JWMasterCurveLUTImage(ix, iy, 2);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->width(), 1024);
  EXPECT_EQ(identity->height(), 1);
  for (int i = 0; i < 1024; i += 31)
    for (int c = 0; c < 3; ++c) expectSample(identity, i, 0, c, i / 1023.0, "identity");
  EXPECT_EQ(identity->valueAt(5, 0, 3), 1.0f);
  EXPECT_FALSE(pm::develop::JWMasterCurveLUTImage(ix, iy, 1));
  EXPECT_FALSE(pm::develop::JWMasterCurveLUTImage(nullptr, iy, 2));

  // An S curve overshooting at the ends is clamped.
  const std::vector<double> sx = {0, 0.25, 0.75, 1}, sy = {0.02, 0.15, 0.9, 1};
  const float fx[4] = {0, 0.25f, 0.75f, 1}, fy[4] = {0.02f, 0.15f, 0.9f, 1};
  const RasterRef s = pm::develop::JWMasterCurveLUTImage(fx, fy, 4);
  for (int i = 0; i < 1024; i += 17)
    expectSample(s, i, 0, 1, std::clamp(hermiteRef(sx, sy, i / 1023.0), 0.0, 1.0), "S curve");

  // Channel curves within 0.002 of the diagonal stay off; the master alone is used.
  const float nx[3] = {0, 0.5f, 1}, near[3] = {0.0015f, 0.5019f, 0.999f}, off[3] = {0, 0.6f, 1};
  std::array<pm::develop::JWCurvePoints, 3> channels{};
  for (auto& c : channels) c = {nx, near, 3};
  bool on = true;
  const RasterRef masterOnly = pm::develop::JWCurveLUTImage(fx, fy, 4, true, channels, &on);
  EXPECT_FALSE(on);
  ASSERT_TRUE(masterOnly);
  EXPECT_EQ(masterOnly->height(), 1);
  EXPECT_FALSE(pm::develop::JWCurveLUTImage(fx, fy, 4, false, channels, &on));
  // One channel off the diagonal: two rows, the others the identity, the master in row 0.
  channels[1] = {nx, off, 3};
  const RasterRef two = pm::develop::JWCurveLUTImage(fx, fy, 4, true, channels, &on);
  EXPECT_TRUE(on);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->height(), 2);
  const std::vector<double> cx = {0, 0.5, 1}, cy = {0, 0.6, 1};
  for (int i = 0; i < 1024; i += 29) {
    expectSample(two, i, 0, 0, std::clamp(hermiteRef(sx, sy, i / 1023.0), 0.0, 1.0), "master row");
    expectSample(two, i, 1, 0, i / 1023.0, "red identity");
    expectSample(two, i, 1, 1, std::clamp(hermiteRef(cx, cy, i / 1023.0), 0.0, 1.0), "green curve");
    expectSample(two, i, 1, 2, i / 1023.0, "blue identity");
  }
  // Without the master, row 0 is the identity.
  const RasterRef noMaster = pm::develop::JWCurveLUTImage(fx, fy, 4, false, channels, &on);
  expectSample(noMaster, 300, 0, 0, 300 / 1023.0, "identity master row");
}

TEST(DevelopStrips, HSLCurveRows) {
  // One point: a flat row at its y, cyclic or not.
  for (bool cyclic : {false, true}) {
    std::vector<float> row(1024);
    const float x = 0.3f, y = 0.8f;
    pm::develop::JWHSLCurveTable(&x, &y, 1, cyclic, row.data());
    for (float v : row) ASSERT_FLOAT_EQ(v, 0.8f);
  }
  // Points only near the red hue: the row wraps, equal at both ends and smooth across them.
  const float wx[2] = {0.02f, 0.98f}, wy[2] = {0.7f, 0.3f};
  std::vector<float> wrap(1024);
  pm::develop::JWHSLCurveTable(wx, wy, 2, true, wrap.data());
  EXPECT_NEAR(wrap[0], wrap[1023], 1e-6);
  EXPECT_NEAR(wrap[0], 0.5f, 1e-6); // midway between (−0.02, 0.3) and (0.02, 0.7)
  EXPECT_NEAR(wrap[1], wrap[0] + (wrap[0] - wrap[1022]), 0.002);
  // The points themselves are met; between them the curve stays monotone.
  EXPECT_NEAR(wrap[size_t(std::lround(0.02 * 1023))], 0.7, 0.01);
  for (int i = 21; i < 1002; ++i) ASSERT_LE(wrap[size_t(i) + 1], wrap[size_t(i)] + 1e-7f) << i;
  // Not cyclic: the end values extend flat.
  std::vector<float> flat(1024);
  const float px[2] = {0.25f, 0.75f}, py[2] = {0.2f, 0.9f};
  pm::develop::JWHSLCurveTable(px, py, 2, false, flat.data());
  EXPECT_FLOAT_EQ(flat[0], 0.2f);
  EXPECT_FLOAT_EQ(flat[1023], 0.9f);
  // Non-finite points are dropped; points closer than 1/512 in x keep the first.
  const float dx[3] = {0.5f, 0.501f, std::numeric_limits<float>::quiet_NaN()}, dy[3] = {0.1f, 0.9f, 0.4f};
  pm::develop::JWHSLCurveTable(dx, dy, 3, false, flat.data());
  for (float v : flat) ASSERT_FLOAT_EQ(v, 0.1f);

  // The flat array: counts capped at the pairs left; neutral rows say false.
  pm::develop::JWHSLTable table{};
  const float neutral[] = {2, 0, 0.5f, 1, 0.5f};
  EXPECT_FALSE(pm::develop::JWHSLCurveTablesFromArray(neutral, 5, table));
  const float oneRow[] = {0,    0, 1,    0.5f,
                          0.9f, 7, 0.5f, 0.2f}; // row 0, 1 empty; row 2 one point; row 3 capped
  EXPECT_TRUE(pm::develop::JWHSLCurveTablesFromArray(oneRow, 8, table));
  EXPECT_FLOAT_EQ(table[2 * 1024 + 100], 0.9f);
  EXPECT_FLOAT_EQ(table[3 * 1024 + 100], 0.2f); // seven points asked, one pair left
  EXPECT_FLOAT_EQ(table[4 * 1024 + 100], 0.5f);
  EXPECT_FALSE(pm::develop::JWHSLCurveTablesFromArray(oneRow, 0, table));

  const RasterRef strip = pm::develop::JWHSLCurvesLUTImage(table);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->height(), 6);
}

TEST(DevelopStrips, HSLSliders) {
  std::array<float, pm::develop::kAdjustSlotCount> slots{};
  for (int k = 0; k < pm::develop::kAdjustSlotCount; ++k)
    slots[size_t(k)] = pm::develop::adjustSlotDefault(k);
  EXPECT_FALSE(pm::develop::JWHSLSlidersActive(slots));
  slots[31] = 100;  // red hue
  slots[39] = 100;  // red saturation
  slots[47] = -100; // red luminance
  slots[32] = -50;  // orange hue
  ASSERT_TRUE(pm::develop::JWHSLSlidersActive(slots));
  pm::develop::JWHSLTable table = pm::develop::neutralHSLTable();
  pm::develop::JWHSLSlidersIntoTables(slots, table);
  // Red's centre: weight 1 for red alone.
  EXPECT_NEAR(table[0], 0.5 + 30.0 / 180.0, 1e-6);
  EXPECT_NEAR(table[1024], 1.0, 1e-6);
  EXPECT_NEAR(table[2048], 0.25, 1e-6);
  // 15°: half red, half orange.
  const size_t i15 = size_t(15.0 * 1024 / 360 + 0.5);
  const double h = double(i15) * 360.0 / 1024.0, wRed = 1 - h / 30, wOrange = h / 30;
  EXPECT_NEAR(table[i15], 0.5 + (wRed * 30 - wOrange * 15) / 180.0, 1e-6);
  EXPECT_NEAR(table[1024 + i15], std::min(0.5 * (1 + wRed), 1.0), 1e-6);
  // Far away (180°) nothing changes.
  EXPECT_FLOAT_EQ(table[512], 0.5f);
  EXPECT_FLOAT_EQ(table[1024 + 512], 0.5f);

  // Defringe purple at full amount: saturation × 0.15 inside the band (256°..304° at rest).
  slots.fill(0);
  slots[87] = 20, slots[88] = 30, slots[89] = 70;
  table = pm::develop::neutralHSLTable();
  pm::develop::JWHSLSlidersIntoTables(slots, table);
  const size_t in = size_t(280.0 * 1024 / 360);
  EXPECT_NEAR(table[1024 + in], 0.5 * 0.15, 1e-6);
  EXPECT_FLOAT_EQ(table[1024 + size_t(200.0 * 1024 / 360)], 0.5f); // beyond the 10° edge
  EXPECT_FLOAT_EQ(table[in], 0.5f);                                // hue untouched
}

TEST(DevelopStrips, GrayMixer) {
  std::array<float, 8> amounts{};
  EXPECT_FALSE(pm::develop::JWBWMixLUTImage(amounts));
  amounts[4] = 100; // aqua, centre 180°
  const RasterRef strip = pm::develop::JWBWMixLUTImage(amounts);
  expectSample(strip, 512, 0, 0, 0.875, "aqua centre");
  expectSample(strip, 0, 0, 0, 0.5, "red, outside the band");
  expectSample(strip, 768, 0, 1, 0.5, "purple centre (270°)");
  expectSample(strip, 512 + 64, 0, 0, 0.5 * (1 + 0.75 * (1 - 22.5 / 60)), "between aqua and blue");
  for (int i = 0; i < 1024; ++i) ASSERT_LE(strip->valueAt(i, 0, 0), 1.0f);
  // Every band at +100 would exceed the cap: samples stay at 1.
  amounts.fill(100);
  std::vector<float> gains(1024);
  pm::develop::JWBWMixGains(amounts, gains.data());
  for (float g : gains) ASSERT_LE(g, 1.0f);
  EXPECT_FLOAT_EQ(gains[0], 0.875f);
}

TEST(DevelopStrips, ColourGrading) {
  pm::develop::JWColorGradeRecord record{};
  record[12] = 50; // blending
  EXPECT_FALSE(pm::develop::JWColorGradeLUTImage(&record, 0));
  EXPECT_FALSE(pm::develop::JWColorGradeLUTImage(nullptr, 0));

  // Balance and blending.
  EXPECT_DOUBLE_EQ(pm::develop::JWColorGradeParams(record, 0).gamma, 1.0);
  record[12] = 100;
  EXPECT_DOUBLE_EQ(pm::develop::JWColorGradeParams(record, 0).k, 1.0);
  record[12] = 0;
  EXPECT_DOUBLE_EQ(pm::develop::JWColorGradeParams(record, 0).k, 12.0);
  record[13] = 100;
  EXPECT_NEAR(pm::develop::JWColorGradeParams(record, 0).gamma, std::log(0.5) / std::log(0.2), 1e-12);

  // Global red at saturation 100, luminance 40: the same gains at every u.
  record = {};
  record[12] = 50;
  record[9] = 360 + 720; // a hue of 0 after wrapping
  record[10] = 100;
  record[11] = 40;
  const double tr = (1 - 0.2126) * 1.5, tg = -0.2126 * 1.5;
  const RasterRef strip = pm::develop::JWColorGradeLUTImage(&record, 0);
  for (int i : {0, 300, 1023}) {
    expectSample(strip, i, 0, 0, std::exp2(tr), "global red gain");
    expectSample(strip, i, 0, 1, std::exp2(tg), "global green gain");
    expectSample(strip, i, 0, 2, std::exp2(tg), "global blue gain");
    expectSample(strip, i, 1, 0, std::exp2(0.3), "global luminance gain");
  }
  // NaN controls read as rest: no NaN gains (they would black the picture out).
  record[1] = std::numeric_limits<float>::quiet_NaN();
  record[12] = std::numeric_limits<float>::quiet_NaN();
  record[13] = std::numeric_limits<float>::quiet_NaN();
  const RasterRef withNaN =
      pm::develop::JWColorGradeLUTImage(&record, std::numeric_limits<float>::quiet_NaN());
  expectSample(withNaN, 300, 0, 0, std::exp2(tr), "NaN shadows, global red gain");
  expectSample(withNaN, 300, 1, 0, std::exp2(0.3), "NaN shadows, global luminance gain");
  // Shadow tint alone: at u = 0 shadows weigh 1.
  record = {};
  record[12] = 50;
  const pm::develop::JWColorGradeParamsRecord p = pm::develop::JWColorGradeParams(record, 40);
  EXPECT_TRUE(p.active);
  const auto g0 = pm::develop::JWColorGradeGainsAt(p, 0);
  EXPECT_NEAR(g0[0], std::exp2(0.7152 * 40 * 0.0075), 1e-9);
  EXPECT_NEAR(g0[1], std::exp2(-0.2848 * 40 * 0.0075), 1e-9);
  EXPECT_NEAR(g0[3], 1.0, 1e-12);
  // At u = 1 (L = 1, e = 1) highlights weigh 1 and the shadow tint is gone.
  const auto g1 = pm::develop::JWColorGradeGainsAt(p, 1);
  EXPECT_NEAR(g1[0], 1.0, 1e-9);
  // Midtones hue 120 (green) at u where e = 0.5 (L = 0.5): mid weight dominates with k = 6.5.
  record[3] = 120, record[4] = 50;
  const auto pm2 = pm::develop::JWColorGradeParams(record, 0);
  const double f = (0.5 + 0.16) / 1.16, Y = f * f * f, u = std::sqrt(Y);
  const double s = 0.25, m = 0.5, h = 0.25;
  const double ws = std::pow(s / m, 6.5), wm = 1, wh = std::pow(h / m, 6.5), sum = ws + wm + wh;
  const auto gm = pm::develop::JWColorGradeGainsAt(pm2, u);
  EXPECT_NEAR(gm[1], std::exp2(wm / sum * (1 - 0.7152) * 0.5 * 1.5), 1e-9);
  EXPECT_NEAR(gm[0], std::exp2(wm / sum * -0.7152 * 0.5 * 1.5), 1e-9);
}

TEST(DevelopStrips, ColourWheelArray) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[19] = {2, -3, 0.5f, nan, 0, 0, 0, 0, 3, -5, 1, nan, -1, 9, 2, nan, 0.01f, 0.9f, nan};
  const auto wheels = pm::develop::JWColorWheelsFromArray(values, 19);
  const float want[19] = {1, -1, 0.5f, -1, 0, 0, 0, 0, 2, -2, 1, -2, 0, 4, 2, 0, 0.05f, 0.45f, 0.05f};
  for (int i = 0; i < 19; ++i) EXPECT_FLOAT_EQ(wheels[size_t(i)], want[i]) << i;
  // Only `count` values are read; the rest stays at rest.
  const auto partial = pm::develop::JWColorWheelsFromArray(values, 3);
  EXPECT_FLOAT_EQ(partial[0], 1);
  EXPECT_FLOAT_EQ(partial[3], 0);
  EXPECT_FLOAT_EQ(partial[12], 1);
  EXPECT_FLOAT_EQ(partial[16], 0.12f);
  EXPECT_EQ(pm::develop::JWColorWheelsFromArray(nullptr, 19), pm::develop::kColorWheelsRest);
}

TEST(DevelopStrips, CalibrationMatrix) {
  pm::develop::Matrix3f m{};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& rest : {std::array<float, 6>{}, std::array<float, 6>{0, nan, 0, 0, nan, 0}}) {
    m.fill(7);
    EXPECT_FALSE(pm::develop::JWCalibrationMatrix(rest, m, false));
    EXPECT_EQ(m, (pm::develop::Matrix3f{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  }
  for (bool wide : {false, true}) {
    for (const auto& cal :
         {std::array<float, 6>{30, 0, 0, 0, 0, 0}, std::array<float, 6>{-40, 50, 20, -30, 60, 10},
          std::array<float, 6>{0, 0, 0, 0, 0, -100}}) {
      ASSERT_TRUE(pm::develop::JWCalibrationMatrix(cal, m, wide));
      for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(double(m[size_t(row * 3)]) + m[size_t(row * 3 + 1)] + m[size_t(row * 3 + 2)], 1.0, 1e-6)
            << "white kept, row " << row;
    }
  }
  // A red hue turn moves red's column and leaves green and blue where they were.
  ASSERT_TRUE(pm::develop::JWCalibrationMatrix({30, 0, 0, 0, 0, 0}, m, false));
  EXPECT_GT(std::fabs(m[3]), 0.01f);
}

TEST(DevelopStrips, OklabMatrixPairsInvert) {
  for (int primaries : {0, 1}) {
    const pm::develop::JWOklabMatrixRecord r = pm::develop::JWOklabMatrices(primaries);
    for (auto [a, b] : {std::pair{&r.rgbToLms, &r.lmsToRgb}, std::pair{&r.lmsToLab, &r.labToLms}})
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double s = 0;
          for (int k = 0; k < 3; ++k) s += double((*a)[size_t(i * 3 + k)]) * (*b)[size_t(k * 3 + j)];
          EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-6) << primaries;
        }
    // White (1, 1, 1) has LMS (1, 1, 1) in Oklab, whatever the primaries.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(double(r.rgbToLms[size_t(i * 3)]) + r.rgbToLms[size_t(i * 3 + 1)] +
                      r.rgbToLms[size_t(i * 3 + 2)],
                  1.0, 1e-3);
  }
}

TEST(DevelopStrips, InkDensityPreference) {
  pm::SettingsStore prefs([] { return std::string(); });
  EXPECT_FLOAT_EQ(pm::develop::JWInkDensityPreference(prefs, "RawCMYKInkCyan"), 1.0f);
  prefs.set("RawCMYKInkCyan", vxjson::JsonValue::makeNumber(3));
  prefs.set("RawCMYKInkMagenta", vxjson::JsonValue::makeNumber(-1));
  prefs.set("RawCMYKInkYellow", vxjson::JsonValue::makeNumber(0.4));
  prefs.set("RawCMYKInkBlack", vxjson::JsonValue::makeString("dense"));
  EXPECT_FLOAT_EQ(pm::develop::JWInkDensityPreference(prefs, "RawCMYKInkCyan"), 2.0f);
  EXPECT_FLOAT_EQ(pm::develop::JWInkDensityPreference(prefs, "RawCMYKInkMagenta"), 0.0f);
  EXPECT_FLOAT_EQ(pm::develop::JWInkDensityPreference(prefs, "RawCMYKInkYellow"), 0.4f);
  EXPECT_FLOAT_EQ(pm::develop::JWInkDensityPreference(prefs, "RawCMYKInkBlack"), 1.0f);
}

} // namespace
