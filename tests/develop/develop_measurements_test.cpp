// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the develop's proxy measurements: which fields are measured when, the print levels'
// percentiles of L*, the tone white and the proxy time.
#include "develop/develop_measurements.h"

#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace pm::develop::develop_measurements_test {

// All four channels are first filled with v, then each fourth value from index 3 is rewritten to
// 1, so the picture is opaque whatever the grey. The grey goes through half-float rounding, which
// is why the tests compare measured values with a tolerance.
RasterRef greyHalf(int w, int h, float v) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, floatToHalf(v));
  for (size_t i = 3; i < px.size(); i += 4) px[i] = floatToHalf(1.0f);
  return Raster::makeHalf(w, h, std::move(px));
}

// A 101 × 1 grey ramp of display-encoded values 0, 0.01, …, 1 in a shuffled order.
RasterRef encodedRamp() {
  std::vector<uint16_t> px(101 * 4);
  for (int i = 0; i < 101; ++i) {
    // 37 and 101 share no factor, so i × 37 mod 101 takes each of 0 to 100 exactly once: i = 1
    // gives 0.37, i = 3 gives 0.10. A percentile read without sorting would land on the wrong
    // value.
    const float v = float((i * 37) % 101) / 100.0f;
    for (int c = 0; c < 3; ++c) px[size_t(i) * 4 + size_t(c)] = floatToHalf(v);
    px[size_t(i) * 4 + 3] = floatToHalf(1.0f);
  }
  return Raster::makeHalf(101, 1, std::move(px));
}

// L* of an encoded grey divided by 100, in doubles: the sRGB curve is undone, then the CIE
// lightness formula is applied with its linear segment near black. An encoded 0.01 is about
// 0.000774 linear, f is about 0.14396 and the result about 0.00699.
double referenceLightness(double encoded) {
  const double lin = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
  const double f = lin > 0.008856 ? std::cbrt(lin) : 7.787 * lin + 16.0 / 116.0;
  return std::clamp((116.0 * f - 16.0) / 100.0, 0.0, 1.0);
}

// Installs a proxy develop that hands back `developed` and records what it was asked for.
struct FakeProxyDevelop {
  RasterRef developed;
  int calls = 0;
  JWAdjustValues lastSettings;
  bool lastBase = false;
  explicit FakeProxyDevelop(RasterRef result) : developed(std::move(result)) {
    DevelopPreparationServices sv;
    // The lambda holds this object's address, so the object must stay where it is for as long as
    // the services are installed.
    sv.developToF16 = [this](const RasterRef&, const JWAdjustValues& s, bool base) {
      ++calls;
      lastSettings = s;
      lastBase = base;
      return developed;
    };
    JWInstallDevelopPreparationServices(sv);
  }
  // Puts in empty services, not the ones that were there before, so the lambda can't be called on
  // a dead object. A second fake inside the life of a first would therefore leave neither
  // installed.
  ~FakeProxyDevelop() { JWInstallDevelopPreparationServices({}); }
};

TEST(DevelopMeasurements, FieldsAreMeasuredOnlyWhenAControlNeedsThemAndTheyAreUnmeasured) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    void (*set)(JWAdjustValues&);
    // Which of the three measurements the case expects to run: the tone white, the print levels
    // and the desaturation anchor.
    bool tone, print, desat;
  };
  // The values around 0.001 pin the threshold: 0.002 and -0.002 ask for a measurement, so the sign
  // doesn't matter, while 0.001 itself doesn't. An empty mask list is still enough to need the
  // tone white, and one print level off its rest value marks both as measured.
  const Case cases[] = {
      {"nothing active", [](JWAdjustValues&) {}, false, false, false},
      {"highlights", [](JWAdjustValues& v) { v.slots[25] = -30; }, true, false, false},
      {"whites", [](JWAdjustValues& v) { v.slots[26] = 0.002f; }, true, false, false},
      {"shadows", [](JWAdjustValues& v) { v.slots[4] = -0.002f; }, true, false, false},
      {"highlights at the threshold", [](JWAdjustValues& v) { v.slots[25] = 0.001f; }, false, false, false},
      {"masks", [](JWAdjustValues& v) { v.masksJson = "[]"; }, true, false, false},
      {"tone white measured", [](JWAdjustValues& v) { v.slots[25] = -30, v.toneWhite = 0.7f; }, false, false,
       false},
      {"print simulation", [](JWAdjustValues& v) { v.printSimulation = 1; }, false, true, false},
      {"print levels measured", [](JWAdjustValues& v) { v.printSimulation = 1, v.printL0 = 0.1f; }, false,
       false, false},
      {"print top measured", [](JWAdjustValues& v) { v.printSimulation = 1, v.printL1 = 0.9f; }, false, false,
       false},
      {"vibrance down", [](JWAdjustValues& v) { v.slots[8] = -20; }, false, false, true},
      {"vibrance up", [](JWAdjustValues& v) { v.slots[8] = 20; }, false, false, false},
      {"anchor measured", [](JWAdjustValues& v) { v.slots[8] = -20, v.desatWhiteMax = 0.5f; }, false, false,
       false},
      {"anchor 0", [](JWAdjustValues& v) { v.slots[8] = -20, v.desatWhiteMax = 0; }, false, false, true},
      {"anchor above 1", [](JWAdjustValues& v) { v.slots[8] = -20, v.desatWhiteMax = 1.5f; }, false, false,
       true},
  };
  FakeProxyDevelop fake(encodedRamp());
  const RasterRef source = greyHalf(200, 100, 0.5f);
  for (const Case& c : cases) {
    JWAdjustValues v;
    c.set(v);
    // A stale time is planted, so the 0 expected when nothing is measured has to be written by the
    // call itself.
    JWDevelopThreadTimings().proxyMs = 123;
    const JWAdjustValues out = JWMeasureAdjustValues(v, source, false);
    const bool any = c.tone || c.print || c.desat;
    if (!any)
      EXPECT_EQ(JWDevelopThreadTimings().proxyMs, 0.0) << c.what;
    else
      EXPECT_GE(JWDevelopThreadTimings().proxyMs, 0.0) << c.what;
    // A field counts as measured when it differs from what went in, so the ramp and the grey
    // source must give results unlike the starting values.
    EXPECT_EQ(out.toneWhite != v.toneWhite, c.tone) << c.what;
    EXPECT_EQ(out.printL0 != v.printL0 || out.printL1 != v.printL1, c.print) << c.what;
    EXPECT_EQ(out.desatWhiteMax != v.desatWhiteMax, c.desat) << c.what;
    EXPECT_EQ(out.slots, v.slots) << c.what;
  }
  // NaN differs even from itself, so the table's comparison would report a change whether or not
  // the field was replaced. This case asks directly for a number.
  JWAdjustValues notANumber;
  notANumber.slots[8] = -20;
  notANumber.desatWhiteMax = nan;
  EXPECT_FALSE(std::isnan(JWMeasureAdjustValues(notANumber, source, false).desatWhiteMax));
}

TEST(DevelopMeasurements, ToneWhiteIsTheProxysHighlightLevel) {
  JWAdjustValues v;
  v.slots[25] = -40;
  // In a flat picture each percentile is the grey itself, so the expected level needs no knowledge
  // of which percentile is read.
  EXPECT_NEAR(JWMeasureAdjustValues(v, greyHalf(300, 200, 0.5f), false).toneWhite, 0.5f, 1e-3f);
  // The level is held between 0.02 and 1: a grey of 3 comes back as 1 and one of 0.001 as 0.02.
  EXPECT_EQ(JWMeasureAdjustValues(v, greyHalf(8, 8, 3.0f), false).toneWhite, 1.0f);
  EXPECT_NEAR(JWMeasureAdjustValues(v, greyHalf(8, 8, 0.001f), false).toneWhite, 0.02f, 1e-6f);

  float white = 0;
  JWToneWhiteFor(nullptr, &white);
  EXPECT_EQ(white, 1.0f);
  // A small float proxy is read as it is.
  JWToneWhiteFor(Raster::makeFloat(RasterFormat::kRGBAFloat, 2, 2, std::vector<float>(16, 0.25f)), &white);
  EXPECT_NEAR(white, 0.25f, 1e-3f);
  JWToneWhiteFor(Raster::makeFloat(RasterFormat::kGrayFloat, 2, 1, {0.3f, 0.3f}), &white);
  EXPECT_NEAR(white, 0.3f, 1e-3f);
  JWToneWhiteFor(greyHalf(2, 2, 0.5f), nullptr); // no crash
}

TEST(DevelopMeasurements, PrintLevelsAreTheFirstAndNinetyNinthPercentilesOfLightness) {
  FakeProxyDevelop fake(encodedRamp());
  JWAdjustValues v;
  v.printSimulation = 1;
  v.slots[12] = 60; // sharpening, off in the proxy develop
  const JWAdjustValues out = JWMeasureAdjustValues(v, greyHalf(640, 480, 0.5f), true);
  // The print levels cost a single develop. It runs with print simulation and sharpening switched
  // off, and the checks at the end show that the caller's own 1 and 60 come back unchanged.
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(fake.lastSettings.printSimulation, 0);
  EXPECT_EQ(fake.lastSettings.slots[12], 0.0f);
  EXPECT_TRUE(fake.lastBase);
  // 101 values: positions floor(100 × 0.01) = 1 and floor(100 × 0.99) = 99 of the sorted ramp.
  EXPECT_NEAR(out.printL0, referenceLightness(double(halfToFloat(floatToHalf(0.01f)))), 1e-5);
  // The expected value starts from the stored half float. Near 0.99 half floats lie about 0.0005
  // apart, so the unrounded number could miss the 1e-5 tolerance.
  EXPECT_NEAR(out.printL1, referenceLightness(double(halfToFloat(floatToHalf(0.99f)))), 1e-5);
  EXPECT_EQ(out.printSimulation, 1);
  EXPECT_EQ(out.slots[12], 60.0f);
}

TEST(DevelopMeasurements, PrintLevelsOfAFlatOrFailedDevelopStayUnmeasured) {
  struct Case {
    const char* what;
    RasterRef developed;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"uniform grey", greyHalf(16, 16, 0.4f)},
      {"not a number", greyHalf(16, 16, nan)},
      {"develop failed", nullptr},
      {"float result", Raster::makeFloat(RasterFormat::kRGBAFloat, 1, 1, {0, 0, 0, 1})},
  };
  for (const Case& c : cases) {
    FakeProxyDevelop fake(c.developed);
    // Starting from 5 shows that the failing call still writes both levels, to 0 and 1.
    float black = 5, white = 5;
    EXPECT_FALSE(JWPrintLevelsFor(greyHalf(4, 4, 0.5f), JWAdjustValues(), false, &black, &white)) << c.what;
    EXPECT_EQ(black, 0.0f) << c.what;
    EXPECT_EQ(white, 1.0f) << c.what;
    JWAdjustValues v;
    v.printSimulation = 1;
    const JWAdjustValues out = JWMeasureAdjustValues(v, greyHalf(4, 4, 0.5f), false);
    EXPECT_EQ(out.printL0, 0.0f) << c.what;
    EXPECT_EQ(out.printL1, 1.0f) << c.what;
  }
  float black = 5, white = 5;
  EXPECT_FALSE(JWPrintLevelsFor(nullptr, JWAdjustValues(), false, &black, &white));
  EXPECT_EQ(black, 0.0f);
  EXPECT_EQ(white, 1.0f);
}

TEST(DevelopMeasurements, DesatWhiteComesFromTheProxyDevelop) {
  // The developed proxy reads 0.5 encoded everywhere: the anchor is its linear luminance.
  FakeProxyDevelop fake(greyHalf(8, 8, 0.5f));
  JWAdjustValues v;
  v.slots[8] = -25;
  const JWAdjustValues out = JWMeasureAdjustValues(v, greyHalf(100, 100, 0.2f), false);
  // An encoded 0.5 is about 0.214 linear. The source holds 0.2, so a match within 0.001 can't come
  // from the source picture.
  EXPECT_NEAR(out.desatWhiteMax, std::pow((0.5 + 0.055) / 1.055, 2.4), 1e-3);
  EXPECT_GE(fake.calls, 1);
}

TEST(DevelopMeasurements, WithoutAnInstalledPreparationTheCpuDevelopMeasures) {
  // The real CPU develop of a flat picture: tone white measured, the print levels of a flat
  // picture left unmeasured, and the develop's own preparation does not recurse.
  JWInstallDevelopPreparationServices({});
  JWAdjustValues v;
  v.slots[25] = -50;
  v.printSimulation = 1;
  const JWAdjustValues out = JWPrepareDevelopSettings(v, greyHalf(32, 24, 0.3f), false);
  EXPECT_NEAR(out.toneWhite, 0.3f, 2e-3f);
  EXPECT_EQ(out.printL0, 0.0f);
  EXPECT_EQ(out.printL1, 1.0f);
}

} // namespace pm::develop::develop_measurements_test
