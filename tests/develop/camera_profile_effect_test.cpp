// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-profile and calibration effects: table lookups on tables the test makes, the
// highlight shoulder, the look cube and curve, the pixels a table leaves alone, the calibration
// matrix on neutrals, and the lean effect against the full one.
#include "develop/camera_profile_effect.h"

#include "develop/float_half.h"
#include "develop/helper_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace camera_profile_effect_test {

namespace dv = pm::develop;
using dv::Vec3f;
using dv::Vec4f;

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A float raster of w × h texels whose colour `at` gives (alpha 1).
dv::RasterRef floatImage(int w, int h, const std::function<Vec3f(int x, int y)>& at) {
  std::vector<float> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Vec3f v = at(x, y);
      float* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = 1.0f;
    }
  return dv::Raster::makeFloat(dv::RasterFormat::kRGBAFloat, w, h, std::move(px));
}

// A profile table of H × S × V divisions: texel (s, v·H + h) holds entry(h, s, v).
dv::RasterRef tableImage(int H, int S, int V, const std::function<Vec3f(int h, int s, int v)>& entry) {
  return floatImage(S, V * H, [&](int x, int y) { return entry(y % H, x, y / H); });
}

dv::DevelopChild child(dv::RasterRef image) {
  dv::DevelopChild c;
  c.image = std::move(image);
  c.tiling = dv::ChildTiling::clamp;
  c.sampling = dv::ChildSampling::nearest;
  return c;
}

// A profile builder at rest: identity matrices, gain 1, nothing else on.
dv::HelperEffectBuilder profileBuilder(dv::HelperEffectRef effect = dv::JWBuildCameraProfileEffect()) {
  dv::HelperEffectBuilder b(std::move(effect));
  EXPECT_TRUE(b.setUniform("uTo", kIdentity));
  EXPECT_TRUE(b.setUniform("uFrom", kIdentity));
  EXPECT_TRUE(b.setUniform("uGain", 1.0f));
  return b;
}

void setTable(dv::HelperEffectBuilder& b, const std::string& prefix, dv::RasterRef image, int H, int S, int V,
              bool srgb) {
  const float dims[3] = {float(H), float(S), float(V)};
  ASSERT_TRUE(b.setChild(prefix + "Tex", child(std::move(image))));
  ASSERT_TRUE(b.setUniform("u" + prefix + "Dims", dims));
  ASSERT_TRUE(b.setUniform("u" + prefix + "Srgb", srgb ? 1.0f : 0.0f));
  ASSERT_TRUE(b.setUniform("u" + prefix + "On", 1.0f));
}

Vec3f run(const dv::HelperEffectBuilder& b, Vec3f c) {
  dv::HelperEffectBuilder copy = b;
  copy.bindPlaceholders();
  const dv::HelperShaderRef shader = copy.makeShader();
  const dv::CameraProfileInputs in = dv::cameraProfileInputsFrom(*shader);
  return dv::cameraProfilePixel(in, {c.r, c.g, c.b, 0.25f}).rgb();
}

// Hue (degrees), saturation and value of a colour, in double.
struct Hsv {
  double h, s, v;
};
Hsv hsvOf(Vec3f c) {
  const double r = c.r, g = c.g, b = c.b;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    if (mx == r)
      h = 60 * std::fmod((g - b) / d + 6, 6);
    else if (mx == g)
      h = 60 * ((b - r) / d + 2);
    else
      h = 60 * ((r - g) / d + 4);
  }
  return {h, mx > 0 ? d / mx : 0, mx};
}

TEST(CameraProfileEffect, TableDims) {
  mgraw::HueSatMap map;
  map.dims = {90, 30, 1};
  const Vec3f d = dv::JWProfileTableDims(&map);
  EXPECT_EQ(d.r, 90.0f);
  EXPECT_EQ(d.g, 30.0f);
  EXPECT_EQ(d.b, 1.0f);
  const Vec3f none = dv::JWProfileTableDims(nullptr);
  EXPECT_EQ(none.r + none.g + none.b, 3.0f);
}

TEST(CameraProfileEffect, HsvRoundTripAndLimitedScale) {
  for (float h : {0.0f, 30.0f, 95.0f, 180.0f, 250.0f, 300.0f, 359.0f, 725.0f, -60.0f}) {
    const Vec3f c = dv::cpHsvToRgb(h, 0.6f, 0.8f);
    const Hsv back = hsvOf(c);
    double want = std::fmod(double(h), 360.0);
    if (want < 0) want += 360;
    EXPECT_NEAR(back.h, want, 1e-3) << h;
    EXPECT_NEAR(back.s, 0.6, 1e-5) << h;
    EXPECT_NEAR(back.v, 0.8, 1e-6) << h;
  }
  // A scale may not push a value at most 1 above 1 and may only lower one above 1.
  EXPECT_FLOAT_EQ(dv::cpLimited(0.5f, 1.5f), 0.75f);
  EXPECT_FLOAT_EQ(dv::cpLimited(0.8f, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(dv::cpLimited(2.0f, 1.5f), 2.0f);
  EXPECT_FLOAT_EQ(dv::cpLimited(2.0f, 0.5f), 1.0f);
  for (float v : {0.0f, 0.002f, 0.04f, 0.2f, 0.9f, 1.0f})
    EXPECT_NEAR(dv::cpFromSrgb(dv::cpToSrgb(v)), v, 1e-6f) << v;
}

// Four hue divisions with shifts 10, 20, 30, 40 degrees: a hue of 337.5 lies three quarters of
// the way from the last division (270) to the first (360), so its shift blends 40 and 10.
TEST(CameraProfileEffect, HueBetweenTheLastAndFirstDivisionWraps) {
  dv::HelperEffectBuilder b = profileBuilder();
  setTable(b, "hs", tableImage(4, 2, 1, [](int h, int, int) { return Vec3f(10.0f * float(h + 1), 1, 1); }), 4,
           2, 1, false);
  const Vec3f in{0.8f, 0.2f, 0.425f}; // hue 337.5, saturation 0.75, value 0.8
  ASSERT_NEAR(hsvOf(in).h, 337.5, 1e-4);
  const Hsv out = hsvOf(run(b, in));
  EXPECT_NEAR(out.h, 337.5 + 0.25 * 40 + 0.75 * 10, 1e-3);
  EXPECT_NEAR(out.s, 0.75, 1e-5);
  EXPECT_NEAR(out.v, 0.8, 1e-6);
  // Exactly on a division: that division's shift alone.
  const Hsv on = hsvOf(run(b, dv::cpHsvToRgb(90.0f, 0.5f, 0.5f)));
  EXPECT_NEAR(on.h, 90 + 20, 1e-3);
}

// A value axis of two planes (value scales 0.5 and 1.0) is interpolated; the same image read as
// one value division uses plane 0 alone.
TEST(CameraProfileEffect, OneValueDivisionAgainstAnInterpolatedValueAxis) {
  const dv::RasterRef image =
      tableImage(1, 2, 2, [](int, int, int v) { return Vec3f(0, 1, v == 0 ? 0.5f : 0.8f); });
  const Vec3f in = dv::cpHsvToRgb(200.0f, 0.5f, 0.6f);
  struct Case {
    const char* what;
    int V;
    bool srgb;
    Vec3f in;
    double value;
  };
  const double e6 = 1.055 * std::pow(0.6, 1 / 2.4) - 0.055; // sRGB of 0.6
  auto fromSrgb = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const Case cases[] = {
      {"V = 1", 1, false, in, 0.6 * 0.5},
      {"V = 2", 2, false, in, 0.6 * (0.5 * 0.4 + 0.8 * 0.6)},
      {"V = 2, sRGB axis", 2, true, in, fromSrgb(e6 * (0.5 + 0.3 * e6))},
      // Above 1 on an sRGB axis: the value axis reads 1 and the scale is decoded.
      {"V = 2, sRGB axis, above 1", 2, true, dv::cpHsvToRgb(200.0f, 0.5f, 1.5f), 1.5 * fromSrgb(0.8)},
  };
  for (const Case& c : cases) {
    dv::HelperEffectBuilder b = profileBuilder();
    setTable(b, "hs", image, 1, 2, c.V, c.srgb);
    const Hsv out = hsvOf(run(b, c.in));
    EXPECT_NEAR(out.v, c.value, 2e-6) << c.what;
    EXPECT_NEAR(out.h, 200.0, 1e-3) << c.what;
    EXPECT_NEAR(out.s, 0.5, 1e-5) << c.what;
  }
}

TEST(CameraProfileEffect, TablesLeaveDarkAndHugePixelsAlone) {
  for (const char* prefix : {"hs", "lk", "lh"}) {
    dv::HelperEffectBuilder b = profileBuilder();
    setTable(b, prefix, tableImage(6, 3, 1, [](int, int, int) { return Vec3f(90, 0.2f, 3.0f); }), 6, 3, 1,
             false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Vec3f c : {Vec3f(0, 0, 0), Vec3f(-0.1f, -0.2f, 0), Vec3f(-1, -1, -1), Vec3f(3.2e38f, 1, 0.5f),
                    Vec3f(1, 3.1e38f, 2)}) {
      const Vec3f o = run(b, c);
      EXPECT_EQ(o.r, c.r) << prefix;
      EXPECT_EQ(o.g, c.g) << prefix;
      EXPECT_EQ(o.b, c.b) << prefix;
    }
    // A pixel with a channel that is not a number or infinite has no hue: the table passes it
    // as it is (the matrices around the table then spread the NaN, as any arithmetic would).
    const float inf = std::numeric_limits<float>::infinity();
    dv::HelperEffectBuilder bound = b;
    bound.bindPlaceholders();
    const dv::CameraProfileInputs in = dv::cameraProfileInputsFrom(*bound.makeShader());
    const dv::ProfileTableInputs& table = prefix[1] == 's' ? in.hs : (prefix[1] == 'k' ? in.lk : in.lh);
    ASSERT_TRUE(table.on) << prefix;
    for (Vec3f c : {Vec3f(nan, nan, nan), Vec3f(0.5f, nan, 0.3f), Vec3f(0.5f, -inf, 0.3f)}) {
      const Vec3f o = dv::cpTableApply(table, c);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_TRUE(o[ch] == c[ch] || (std::isnan(o[ch]) && std::isnan(c[ch]))) << prefix;
    }
    // And an ordinary pixel does change.
    EXPECT_GT(std::fabs(run(b, Vec3f(0.3f, 0.2f, 0.1f)).g - 0.2f), 0.01f) << prefix;
  }
}

// Tables, cubes and curves come from profile and look files: entries that are not numbers give
// odd colours but never an index outside the table.
TEST(CameraProfileEffect, TablesHoldingNaNStayInsideTheirImages) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  dv::HelperEffectBuilder b = profileBuilder();
  setTable(b, "hs",
           tableImage(4, 3, 2, [nan](int h, int, int) { return Vec3f(h == 1 ? nan : 5.0f, nan, 1.0f); }), 4,
           3, 2, true);
  std::vector<float> curve(1024 * 4, nan);
  ASSERT_TRUE(b.setChild(
      "curveTex", child(dv::Raster::makeFloat(dv::RasterFormat::kRGBAFloat, 1024, 1, std::move(curve)))));
  ASSERT_TRUE(b.setUniform("uCurveOn", 1.0f));
  ASSERT_TRUE(b.setChild("cubeTex", child(floatImage(4, 2, [nan](int, int) { return Vec3f(nan); }))));
  ASSERT_TRUE(b.setUniform("uCubeOn", 1.0f));
  ASSERT_TRUE(b.setUniform("uCubeN", 2.0f));
  ASSERT_TRUE(b.setUniform("uCubeAmount", 1.0f));
  ASSERT_TRUE(b.setUniform("uCubeTo", kIdentity));
  ASSERT_TRUE(b.setUniform("uCubeFrom", kIdentity));
  for (Vec3f c : {Vec3f(0.3f, 0.2f, 0.1f), Vec3f(0.1f, 0.6f, 0.2f), Vec3f(2.0f, 0.5f, 0.5f)}) (void)run(b, c);
  // Dims of no division, or more than a profile may hold, switch the table off.
  for (float bad : {0.0f, 5000.0f, nan}) {
    dv::HelperEffectBuilder t = profileBuilder();
    setTable(t, "lk", tableImage(2, 2, 1, [](int, int, int) { return Vec3f(90, 1, 1); }), 2, 2, 1, false);
    const float dims[3] = {bad, 2, 1};
    ASSERT_TRUE(t.setUniform("ulkDims", dims));
    const Vec3f o = run(t, Vec3f(0.3f, 0.2f, 0.1f));
    EXPECT_FLOAT_EQ(o.r, 0.3f) << bad;
    EXPECT_FLOAT_EQ(o.b, 0.1f) << bad;
  }
}

TEST(CameraProfileEffect, HighlightShoulder) {
  constexpr float k = 0.9f;
  // Below the knee nothing changes; at k + 2(1.08 − k) = 1.26 and above, a neutral of 1.08.
  for (Vec3f c : {Vec3f(0.5f), Vec3f(0.9f, 0.3f, 0.1f), Vec3f(0.9f)}) {
    const Vec3f o = dv::cpShoulder(c, k);
    EXPECT_EQ(o.r, c.r);
    EXPECT_EQ(o.g, c.g);
    EXPECT_EQ(o.b, c.b);
  }
  for (Vec3f c : {Vec3f(1.26f), Vec3f(1.3f), Vec3f(20.0f), Vec3f(1.5f, 1.3f, 1.4f)}) {
    const Vec3f o = dv::cpShoulder(c, k);
    EXPECT_NEAR(o.r, 1.08f, 1e-5f);
    EXPECT_NEAR(o.g, 1.08f, 1e-5f);
    EXPECT_NEAR(o.b, 1.08f, 1e-5f);
  }
  // Between: the colour fades towards the grey of its luminance while every channel is scaled
  // alike, the brightest following the ease-out parabola (a double reference).
  const Vec3f c{1.1f, 0.95f, 0.7f};
  const double y = 0.28804 * 1.1 + 0.71187 * 0.95 + 0.00009 * 0.7;
  const double H = 2 * (1.08 - 0.9);
  double t = std::clamp((1.1 - 0.9) / H, 0.0, 1.0);
  t = t * t * (3 - 2 * t);
  double p[3] = {1.1 + (y - 1.1) * t, 0.95 + (y - 0.95) * t, 0.7 + (y - 0.7) * t};
  const double mx = std::max({p[0], p[1], p[2]});
  const double u = std::min((mx - 0.9) / H, 1.0);
  const double top = 0.9 + (1.08 - 0.9) * (1 - (1 - u) * (1 - u));
  const Vec3f o = dv::cpShoulder(c, k);
  EXPECT_NEAR(o.r, p[0] * top / mx, 1e-5);
  EXPECT_NEAR(o.g, p[1] * top / mx, 1e-5);
  EXPECT_NEAR(o.b, p[2] * top / mx, 1e-5);
  // Leaves the knee with slope 1.
  EXPECT_NEAR(dv::cpShoulder(Vec3f(0.9001f), k).r, 0.9001f, 1e-6f);
  // Knee 0 switches it off.
  EXPECT_EQ(dv::cpShoulder(Vec3f(5.0f), 0.0f).r, 5.0f);
  // Through the effect, after the gain.
  dv::HelperEffectBuilder b = profileBuilder();
  ASSERT_TRUE(b.setUniform("uGain", 2.0f));
  ASSERT_TRUE(b.setUniform("uShoulderKnee", k));
  EXPECT_NEAR(run(b, Vec3f(0.7f)).g, 1.08f, 1e-5f);
  EXPECT_NEAR(run(b, Vec3f(0.3f)).g, 0.6f, 1e-6f);
}

// A cube of N nodes per axis whose nodes hold half their encoded coordinates: node (r, g, b) at
// column g·N + b, row r.
dv::RasterRef halvingCube(int n) {
  return floatImage(n * n, n, [n](int x, int y) {
    const float s = 0.5f / float(n - 1);
    return Vec3f(float(y) * s, float(x / n) * s, float(x % n) * s);
  });
}

TEST(CameraProfileEffect, CubeLooksUpTheClampedColourAndGivesTheExcessBack) {
  auto fromSrgb = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto toSrgb = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
  struct Case {
    int n, gamma;
    float amount;
  };
  for (const Case& c : {Case{2, 0, 1.0f}, Case{3, 0, 1.0f}, Case{5, 1, 1.0f}, Case{3, 1, 0.5f}}) {
    dv::HelperEffectBuilder b = profileBuilder();
    ASSERT_TRUE(b.setChild("cubeTex", child(halvingCube(c.n))));
    ASSERT_TRUE(b.setUniform("uCubeOn", 1.0f));
    ASSERT_TRUE(b.setUniform("uCubeN", float(c.n)));
    ASSERT_TRUE(b.setUniform("uCubeGamma", float(c.gamma)));
    ASSERT_TRUE(b.setUniform("uCubeAmount", c.amount));
    ASSERT_TRUE(b.setUniform("uCubeTo", kIdentity));
    ASSERT_TRUE(b.setUniform("uCubeFrom", kIdentity));
    const Vec3f in{1.3f, 0.5f, -0.2f};
    const Vec3f o = run(b, in);
    const double cl[3] = {1.0, 0.5, 0.0}, ex[3] = {0.3, 0.0, -0.2};
    for (int ch = 0; ch < 3; ++ch) {
      const double e = c.gamma == 1 ? toSrgb(cl[ch]) : cl[ch];
      const double looked = e + c.amount * (0.5 * e - e);
      const double want = (c.gamma == 1 ? fromSrgb(looked) : looked) + ex[ch];
      EXPECT_NEAR(o[ch], want, 2e-6) << "N " << c.n << " gamma " << c.gamma << " channel " << ch;
    }
  }
  // Every encoding decodes back to its input.
  for (int code = 0; code <= 4; ++code)
    for (float v : {0.0f, 0.001f, 0.01f, 0.05f, 0.3f, 0.8f, 1.0f})
      EXPECT_NEAR(dv::cpCubeDecode(dv::cpCubeEncode(v, code), code), v, 2e-6f) << code << " " << v;
}

TEST(CameraProfileEffect, CurveReadsOnlyValuesWithinZeroToOne) {
  // Master: x^0.8; red: x^2, green: identity, blue: 1 − (1 − x)^2 (in sRGB-encoded values).
  std::vector<float> px(1024 * 4);
  for (int i = 0; i < 1024; ++i) {
    const float x = float(i) / 1023.0f;
    px[size_t(i) * 4 + 0] = std::pow(x, 0.8f);
    px[size_t(i) * 4 + 1] = x * x;
    px[size_t(i) * 4 + 2] = x;
    px[size_t(i) * 4 + 3] = 1.0f - (1.0f - x) * (1.0f - x);
  }
  const dv::RasterRef curve = dv::Raster::makeFloat(dv::RasterFormat::kRGBAFloat, 1024, 1, px);
  dv::HelperEffectBuilder b = profileBuilder();
  ASSERT_TRUE(b.setChild("curveTex", child(curve)));
  ASSERT_TRUE(b.setUniform("uCurveOn", 1.0f));
  auto read = [&](int ch, double x) {
    const double fx = x * 1023;
    const double i = std::min(std::floor(fx), 1022.0);
    const double t = std::clamp(fx - i, 0.0, 1.0);
    return px[size_t(i) * 4 + size_t(ch)] * (1 - t) + px[size_t(i + 1) * 4 + size_t(ch)] * t;
  };
  auto toSrgb = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
  auto fromSrgb = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const Vec3f o = run(b, Vec3f(-0.1f, 0.4f, 1.2f));
  EXPECT_EQ(o.r, -0.1f);
  EXPECT_NEAR(o.g, fromSrgb(read(2, read(0, toSrgb(0.4)))), 2e-6);
  EXPECT_EQ(o.b, 1.2f);
  const Vec3f q = run(b, Vec3f(0.2f, 0.0f, 1.0f));
  EXPECT_NEAR(q.r, fromSrgb(read(1, read(0, toSrgb(0.2)))), 2e-6);
  EXPECT_NEAR(q.b, 1.0f, 2e-6f);
}

TEST(CameraProfileEffect, GreyConversionAndMatrices) {
  dv::HelperEffectBuilder b = profileBuilder();
  const float gray[3] = {0.25f, 0.5f, 0.25f};
  ASSERT_TRUE(b.setUniform("uGrayOn", 1.0f));
  ASSERT_TRUE(b.setUniform("uGrayY", gray));
  // Into the working space with a column-major matrix that swaps red and blue, back with one
  // that doubles green.
  const float to[9] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  const float from[9] = {1, 0, 0, 0, 2, 0, 0, 0, 1};
  ASSERT_TRUE(b.setUniform("uTo", to));
  ASSERT_TRUE(b.setUniform("uFrom", from));
  const Vec3f o = run(b, Vec3f(0.2f, 0.4f, 0.8f));
  const float y = 0.25f * 0.8f + 0.5f * 0.4f + 0.25f * 0.2f;
  EXPECT_FLOAT_EQ(o.r, y);
  EXPECT_FLOAT_EQ(o.g, 2 * y);
  EXPECT_FLOAT_EQ(o.b, y);
}

TEST(CalibrationEffect, NeutralsStayNeutralForAnyMatrix) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> any(-3.0f, 3.0f);
  for (int m = 0; m < 20; ++m) {
    float cal[9];
    for (float& v : cal) v = any(rng);
    for (float g : {0.0f, 0.18f, 1.0f, 7.5f}) {
      const Vec4f o = dv::calibrationPixel(cal, {g, g, g, 0.5f});
      EXPECT_EQ(o.r, g);
      EXPECT_EQ(o.g, g);
      EXPECT_EQ(o.b, g);
      EXPECT_EQ(o.a, 0.5f);
    }
  }
  // Off neutral the column-major matrix acts on the differences from green.
  const float cal[9] = {1.2f, 0.1f, 0.0f, 0.0f, 1.0f, 0.0f, -0.2f, 0.0f, 0.9f};
  const Vec4f o = dv::calibrationPixel(cal, {0.5f, 0.3f, 0.2f, 1.0f});
  EXPECT_NEAR(o.r, 0.3f + 1.2f * 0.2f - 0.2f * -0.1f, 1e-6f);
  EXPECT_NEAR(o.g, 0.3f + 0.1f * 0.2f, 1e-6f);
  EXPECT_NEAR(o.b, 0.3f + 0.9f * -0.1f, 1e-6f);

  // Rendered through the effect.
  dv::HelperEffectBuilder b(dv::JWBuildCalibrationEffect());
  ASSERT_TRUE(b.setUniform("uCal", cal));
  ASSERT_TRUE(b.setChild("src", child(floatImage(3, 2, [](int x, int y) {
                           const float g = 0.1f * float(x + 3 * y);
                           return x == 2 ? Vec3f(0.5f, 0.3f, 0.2f) : Vec3f(g);
                         }))));
  const dv::RasterRef r = dv::JWRenderHelperShaderF16(*b.makeShader(), 3, 2);
  ASSERT_TRUE(r);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(r->valueAt(x, y, c), dv::halfToFloat(dv::floatToHalfSigned(0.1f * float(x + 3 * y))));
  EXPECT_EQ(r->valueAt(2, 0, 1), dv::halfToFloat(dv::floatToHalfSigned(o.g)));
}

// The lean kernel is the full one with the look's own table, the cube, the curve and the grey
// conversion off: rendered alike bit for bit.
TEST(CameraProfileEffect, LeanEqualsFullWithTheLookStagesOff) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> any(0.0f, 1.6f);
  std::vector<Vec3f> pixels(40 * 3);
  for (Vec3f& p : pixels) p = Vec3f(any(rng), any(rng), any(rng));
  const dv::RasterRef src =
      floatImage(40, 3, [&](int x, int y) { return pixels[size_t(y) * 40 + size_t(x)]; });
  const dv::RasterRef hs = tableImage(
      6, 3, 2, [](int h, int s, int v) { return Vec3f(float(h * 3 - 7), 0.9f + 0.1f * s, 0.8f + 0.3f * v); });
  const dv::RasterRef lk =
      tableImage(5, 4, 1, [](int h, int s, int) { return Vec3f(float(4 - h), 1.1f - 0.05f * s, 1.05f); });
  const float to[9] = {0.9f, 0.05f, 0.02f, 0.08f, 0.9f, 0.05f, 0.02f, 0.05f, 0.93f};
  const float from[9] = {1.1f, -0.05f, -0.02f, -0.09f, 1.1f, -0.05f, -0.01f, -0.05f, 1.07f};
  auto render = [&](dv::HelperEffectRef effect, bool lookStages) {
    dv::HelperEffectBuilder b = profileBuilder(std::move(effect));
    EXPECT_TRUE(b.setChild("src", child(src)));
    EXPECT_TRUE(b.setUniform("uTo", to));
    EXPECT_TRUE(b.setUniform("uFrom", from));
    EXPECT_TRUE(b.setUniform("uGain", 1.2f));
    EXPECT_TRUE(b.setUniform("uShoulderKnee", 0.85f));
    setTable(b, "hs", hs, 6, 3, 2, true);
    setTable(b, "lk", lk, 5, 4, 1, false);
    if (lookStages) {
      setTable(b, "lh", lk, 5, 4, 1, false);
      b.setUniform("uGrayOn", 1.0f);
      const float w[3] = {0.3f, 0.6f, 0.1f};
      b.setUniform("uGrayY", w);
    }
    b.bindPlaceholders();
    return dv::JWRenderHelperShaderF16(*b.makeShader(), 40, 3);
  };
  const dv::RasterRef full = render(dv::JWBuildCameraProfileEffect(), false);
  const dv::RasterRef lean = render(dv::JWBuildCameraProfileLeanEffect(), false);
  const dv::RasterRef looked = render(dv::JWBuildCameraProfileEffect(), true);
  ASSERT_TRUE(full && lean && looked);
  ASSERT_EQ(full->halfPixels().size(), lean->halfPixels().size());
  EXPECT_TRUE(std::equal(full->halfPixels().begin(), full->halfPixels().end(), lean->halfPixels().begin()));
  EXPECT_FALSE(
      std::equal(full->halfPixels().begin(), full->halfPixels().end(), looked->halfPixels().begin()));
  // The render is the pixel function stored as half floats; alpha passes.
  dv::HelperEffectBuilder b = profileBuilder();
  b.setChild("src", child(src));
  b.setUniform("uTo", to);
  b.setUniform("uFrom", from);
  b.setUniform("uGain", 1.2f);
  b.setUniform("uShoulderKnee", 0.85f);
  setTable(b, "hs", hs, 6, 3, 2, true);
  setTable(b, "lk", lk, 5, 4, 1, false);
  for (int x = 0; x < 40; ++x) {
    const Vec3f want = run(b, pixels[size_t(x)]);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(full->valueAt(x, 0, c), dv::halfToFloat(dv::floatToHalfSigned(want[c])));
    EXPECT_EQ(full->valueAt(x, 0, 3), 1.0f);
  }
}

} // namespace camera_profile_effect_test
