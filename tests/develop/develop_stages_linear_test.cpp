// SPDX-License-Identifier: GPL-3.0-or-later
// The linear-light develop stages against their formulas in double precision, with the worked
// values, the band ends and the rest and skip behaviour.
#include "develop/develop_stages_linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "develop/float_half.h"
#include "develop_reference.h"

namespace {

using develop_ref::D3;
using develop_ref::dotd;
using develop_ref::expectWithinHalfStep;
using develop_ref::greyMixD;
using develop_ref::kRec709;
using develop_ref::maxd;
using develop_ref::scale;
using develop_ref::smooth;
using develop_ref::toD;
using pm::develop::DevelopUniforms;
using pm::develop::LinearState;
using pm::develop::LocalSamples;
using pm::develop::Vec3f;

// Inputs of every stage table: black, deep shadow, mid-grey, saturated colours, bright and
// above-white values.
const std::vector<Vec3f> kColours = {{0, 0, 0},
                                     {0.004f, 0.002f, 0.001f},
                                     {0.05f, 0.04f, 0.03f},
                                     {0.18f, 0.18f, 0.18f},
                                     {0.30f, 0.12f, 0.05f},
                                     {0.1f, 0.5f, 0.2f},
                                     {0.6f, 0.55f, 0.7f},
                                     {0.9f, 0.2f, 0.1f},
                                     {1.0f, 1.0f, 1.0f},
                                     {2.5f, 1.8f, 1.2f},
                                     {8.0f, 7.0f, 6.5f}};

// srcLum is taken from c here and does not follow later writes to s.c. The ceiling tests depend on
// this: they push s.c afterwards, and the ratio of its luminance to srcLum is then the gain.
LinearState stateAt(Vec3f c, float g = 1.0f, float tw = 1.0f) {
  LinearState s;
  s.c = c;
  s.cw = c;
  s.g = g;
  s.tw = tw;
  s.srcLum = pm::develop::dot(c, pm::develop::Vec3f(0.2126f, 0.7152f, 0.0722f));
  return s;
}

std::string label(const char* stage, float value, Vec3f c) {
  // snprintf cuts a long text at the buffer's end instead of overrunning it.
  char text[160];
  std::snprintf(text, sizeof text, "%s %g on (%g, %g, %g)", stage, double(value), double(c.r), double(c.g),
                double(c.b));
  return text;
}

TEST(DevelopLinearStages, WorkedValuesOfTheColourFunctions) {
  // Fixed numbers worked out apart from the reference formula, so a mistake shared by stage and
  // reference would still show.
  Vec3f g = pm::develop::wbGains(50, 0);
  EXPECT_NEAR(g.r, 1.1468, 1e-4);
  EXPECT_NEAR(g.g, 0.9760, 1e-4);
  EXPECT_NEAR(g.b, 0.8052, 1e-4);
  Vec3f one = pm::develop::wbGains(0, 0);
  EXPECT_NEAR(one.r, 1.0, 1e-6);
  EXPECT_NEAR(one.g, 1.0, 1e-6);
  EXPECT_NEAR(one.b, 1.0, 1e-6);
  // Table over temperature and tint against the formula, floors included.
  for (float t : {-400.f, -100.f, -30.f, 0.f, 25.f, 80.f, 300.f}) {
    // The far ends, such as -400 and 500, drive gains to their floors. On failure the label shows
    // the tint in the first colour slot.
    for (float tt : {-150.f, -20.f, 0.f, 60.f, 500.f}) {
      expectWithinHalfStep(pm::develop::wbGains(t, tt), develop_ref::wbGainsD(t, tt),
                           label("wbGains", t, {tt, 0, 0}));
    }
  }

  EXPECT_NEAR(pm::develop::preserveCurve(2.0f, 4.0f), 1.0887, 2e-4);
  EXPECT_NEAR(pm::develop::preserveCurve(5.0f, 1.0f), 3.68, 5e-3);
  EXPECT_NEAR(pm::develop::preserveCurve(10.0f, 100.0f), 1.0435, 2e-4);
  // Low input comes back bit for bit, hence the exact comparison.
  EXPECT_EQ(pm::develop::preserveCurve(0.9f, 2.0f), 0.9f);
  for (float G : {1.0f, 1.5f, 4.0f, 30.0f}) {
    // Starts below any result so the first comparison passes. The L values must stay in ascending
    // order, or the monotone check means nothing.
    float previous = -1;
    for (float L : {0.1f, 0.8f, 0.9f, 1.2f, 3.0f, 3.1f, 6.0f, 40.0f, 64.0f}) {
      float got = pm::develop::preserveCurve(L, G);
      EXPECT_LE(std::fabs(got - develop_ref::preserveCurveD(L, G)), develop_ref::halfStep(got))
          << L << " " << G;
      EXPECT_GE(got, previous) << "monotone at " << L << " G " << G;
      // The bound shrinks as the gain grows: 1.05 * 3.8 = 3.99 at G = 1, but about 1.14 at G = 4.
      EXPECT_LT(got, 1.05 * std::pow(3.8, 1.0 / (G * G)) + 1e-6);
      previous = got;
    }
  }
  // The ceiling variant's base moves the asymptote.
  EXPECT_NEAR(pm::develop::preserveCurve(3.0f, 2.0f, 8.0f), develop_ref::preserveCurveD(3.0, 2.0, 8.0), 1e-5);
}

TEST(DevelopLinearStages, HueRotationKeepsLuminance) {
  const D3 otherWeights{0.2627, 0.6780, 0.0593};
  // Two sets of weights show that the rotation keeps the luminance of the weights passed in, not
  // of one built-in set.
  for (D3 w : {kRec709, otherWeights}) {
    const Vec3f wf{float(w[0]), float(w[1]), float(w[2])};
    for (float deg : {0.f, 30.f, -75.f, 180.f}) {
      Vec3f c(0.4f, 0.3f, 0.2f);
      Vec3f out = pm::develop::hueRotate(c, deg, wf);
      EXPECT_NEAR(pm::develop::dot(out, wf), pm::develop::dot(c, wf), 2e-3) << deg;
      // At 0° the whole colour must come back, not just its luminance.
      if (deg == 0.f) expectWithinHalfStep(out, toD(c), "hue 0");
    }
  }
  // The Rec.709 rows at 90° on pure blue: the last column of each row.
  Vec3f red = pm::develop::hueRotate(Vec3f(0, 0, 1), 90.0f, Vec3f(0.2126f, 0.7152f, 0.0722f));
  // At 90° the cosine is 0 and the sine 1, so red is 0.0722 + (1 - 0.0722) = 1.
  EXPECT_NEAR(red.r, 1.0, 1e-5);
  EXPECT_EQ(red.g, 0.0f) << "0.0722 − 0.2830 is clamped at 0";
  EXPECT_NEAR(red.b, 0.0722 + 0.0722, 1e-5);
}

TEST(DevelopLinearStages, WhiteBalanceAndExposure) {
  struct Case {
    Vec3f wb;
    float exposure;
    float locOn;
    Vec3f la, lb;
    Vec3f tempTint;
  };
  const Case cases[] = {
      {{1, 1, 1}, 0, 0, {}, {}, {}},
      {{1.9f, 1, 1.4f}, 1.5f, 0, {}, {}, {}},
      {{1.2f, 1, 0.8f}, -2.0f, 1, {0.5f, 0, 0}, {0, 0, 0}, {}}, // local WB at 0: global uWB
      {{1.2f, 1, 0.8f}, 0.3f, 1, {-1.0f, 0, 0}, {20, -10, 0}, {15, 5, 0}},
  };
  // The last case works out as follows: the local offsets add to the global temperature and tint,
  // 15 + 20 = 35 and 5 - 10 = -5, and the gains of (35, -5) replace uWB. Its exposure is 0.3 - 1.0
  // = -0.7 EV.
  for (const Case& k : cases) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    u.uWB = k.wb;
    u.uExposure = k.exposure;
    u.uLocOn = k.locOn;
    u.uTempTint = {k.tempTint.r, k.tempTint.g};
    LocalSamples loc{k.la, k.lb, {}};
    for (Vec3f c : kColours) {
      LinearState s = stateAt(c);
      pm::develop::stageWhiteBalanceExposure(u, loc, s);
      D3 wb = toD(k.wb);
      double ev = k.exposure;
      if (k.locOn > 0.5f) {
        // Local gains replace the global ones, they do not multiply them, and only when the
        // offsets are not zero.
        if (std::fabs(k.lb.r) + std::fabs(k.lb.g) > 0.0001)
          wb = develop_ref::wbGainsD(k.tempTint.r + k.lb.r, k.tempTint.g + k.lb.g);
        ev += k.la.r;
      }
      D3 cw{c.r * wb[0], c.g * wb[1], c.b * wb[2]};
      expectWithinHalfStep(s.cw, cw, label("cw", k.exposure, c));
      expectWithinHalfStep(s.c, scale(cw, std::exp2(ev)), label("exposed", k.exposure, c));
      // srcLum is measured after white balance but before exposure, which lets later stages tell
      // how far a pixel was pushed.
      EXPECT_NEAR(s.srcLum, dotd(cw, kRec709), develop_ref::halfStep(dotd(cw, kRec709)));
    }
  }
  // Local white balance with lb.r = lb.g = 0 keeps the global gains bit for bit.
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uWB = {1.37f, 1.0f, 0.71f};
  // Both states start equal, so any difference at the end comes from the local path alone.
  LinearState global = stateAt({0.3f, 0.2f, 0.1f});
  LinearState local = global;
  pm::develop::stageWhiteBalanceExposure(u, {}, global);
  u.uLocOn = 1;
  u.uTempTint = {40, 10};
  // Only the third slot of the second sample is set. It must not switch on local white balance,
  // and the uTempTint of (40, 10) must then have no effect.
  pm::develop::stageWhiteBalanceExposure(u, LocalSamples{{}, {0, 0, 30}, {}}, local);
  EXPECT_EQ(global.c.r, local.c.r);
  EXPECT_EQ(global.c.g, local.c.g);
  EXPECT_EQ(global.c.b, local.c.b);
}

// The shadows band against its formula, and where the band ends for exposure and measured top.
TEST(DevelopLinearStages, ShadowsAndHighlightsBands) {
  for (float shadows : {-1.0f, -0.3f, 0.0f, 0.6f, 1.0f}) {
    for (float tw : {1.0f, 0.25f, 0.06f}) {
      DevelopUniforms u = pm::develop::restDevelopUniforms();
      u.uShadows = shadows;
      // Highlights get a different strength, so swapping the two uniforms would fail.
      u.uHighlights = shadows * 0.7f;
      for (Vec3f c : kColours) {
        LinearState s = stateAt(c, 1.0f, tw);
        pm::develop::stageShadows(u, {}, s);
        D3 cd = toD(c);
        // The weight is 1 at black and reaches 0 at 0.30 * tw, so brighter pixels keep their
        // value.
        double ms = 1 - smooth(0, 0.30 * tw, dotd(cd, kRec709));
        // The clamp matters at shadows -1: in full shadow the factor is 1 - 1.10 = -0.1, which
        // would turn the colour negative.
        D3 want = maxd(scale(cd, 1 + shadows * 1.10 * ms), 0);
        expectWithinHalfStep(s.c, want, label("shadows", shadows, c));

        // Runs on the state the shadows stage left, so its band weight is measured on the new
        // colour, as want is below.
        pm::develop::stageHighlights(u, s);
        double mh = smooth(0.30 * tw, tw, dotd(want, kRec709));
        want = scale(want, std::exp2(u.uHighlights * 0.8 * mh));
        expectWithinHalfStep(s.c, want, label("highlights", u.uHighlights, c));
      }
    }
  }
  // Band ends: the top follows the exposure pull-down and the measured top, never a push.
  struct End {
    float exposure, toneWhite, end;
  };
  // The expected ends are 0.30 times the top: exposure -2 gives 0.30 * 0.25 = 0.075, a tone white
  // of 0.2 gives 0.06, and exposure +2 stays at 0.30 because a push does not raise the top.
  for (End e : {End{0, 1, 0.30f}, End{-2, 1, 0.075f}, End{0, 0.2f, 0.06f}, End{2, 1, 0.30f}}) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    u.uExposure = e.exposure;
    u.uToneWhite = e.toneWhite;
    u.uShadows = 1.0f;
    float gain = std::exp2(e.exposure);
    for (float factor : {1.001f, 0.999f}) {
      // Dividing by the gain cancels the exposure stage. At -2 EV, 0.075 * 1.001 / 0.25 is about
      // 0.300, which exposes to just above 0.075.
      float v = e.end * factor / gain; // grey whose exposed value sits just above or below the end
      LinearState s = stateAt({v, v, v});
      // Must run before the shadows stage: stateAt fills in defaults, while the expected end
      // depends on uExposure and uToneWhite.
      pm::develop::stageWhiteBalanceExposure(u, {}, s);
      // Compared with the exposed colour, not the input, so only the shadows stage can make a
      // difference.
      Vec3f before = s.c;
      pm::develop::stageShadows(u, {}, s);
      if (factor > 1) {
        EXPECT_EQ(s.c.g, before.g) << "above the shadows band at " << e.exposure << " EV";
      } else {
        EXPECT_GT(s.c.g, before.g) << "inside the shadows band at " << e.exposure << " EV";
      }
    }
  }
  // With a measured top of 0.2 the highlights band spans 0.06..0.2.
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uToneWhite = 0.2f;
  u.uHighlights = -1.0f;
  // One value just under the band, one just inside, one at its top and one beyond. From 0.2 up the
  // full factor 2^-0.8, about 0.574, applies: 0.5 becomes about 0.287.
  for (float v : {0.059f, 0.061f, 0.2f, 0.5f}) {
    LinearState s = stateAt({v, v, v});
    pm::develop::stageWhiteBalanceExposure(u, {}, s);
    pm::develop::stageHighlights(u, s);
    double mh = smooth(0.06, 0.2, v);
    EXPECT_NEAR(s.c.g, v * std::exp2(-0.8 * mh), develop_ref::halfStep(v)) << v;
    if (v < 0.06f) {
      // Below the band the factor is exactly 1, so the value must be unchanged bit for bit.
      EXPECT_EQ(s.c.g, v);
    }
  }
}

TEST(DevelopLinearStages, WhitesBlacksDehaze) {
  for (float amount : {-1.0f, -0.4f, 0.25f, 1.0f}) {
    for (float g : {1.0f, 0.25f, 4.0f}) {
      DevelopUniforms u = pm::develop::restDevelopUniforms();
      // One amount drives all three controls, but each stage below starts from a new state, so
      // their effects do not add up.
      u.uWhites = u.uBlacks = u.uDehaze = amount;
      float tw = std::min(g, 1.0f);
      // Capped at 1: a gain of 4 leaves the blacks and dehaze levels where they are, and a gain of
      // 0.25 scales them down with the picture.
      double gw = std::min(g, 1.0f);
      for (Vec3f c : kColours) {
        D3 cd = toD(c);
        LinearState s = stateAt(c, g, tw);
        pm::develop::stageWhites(u, s);
        double mw = smooth(0.55 * tw, tw, dotd(cd, kRec709));
        // The weight is squared, which makes the whites band start gently. At full weight, amount
        // 1 gives a gain of 2^0.5.
        D3 want = scale(cd, std::exp2(amount * 0.5 * mw * mw));
        expectWithinHalfStep(s.c, want, label("whites", amount, c));

        s = stateAt(c, g, tw);
        pm::develop::stageBlacks(u, s);
        double mb = 1 - smooth(0, 0.10 * gw, dotd(cd, kRec709));
        // Negative blacks scale the colour and keep its channel ratios. Positive blacks add the
        // same lift to all channels, since scaling could not raise a zero.
        want = amount < 0 ? scale(cd, 1 + amount * 0.9 * mb)
                          : D3{cd[0] + amount * 0.03 * gw * mb, cd[1] + amount * 0.03 * gw * mb,
                               cd[2] + amount * 0.03 * gw * mb};
        expectWithinHalfStep(s.c, maxd(want, 0), label("blacks", amount, c));

        s = stateAt(c, g, tw);
        pm::develop::stageDehaze(u, s);
        // At amount 1 and gw 1, t is 0.65: 0.35 is subtracted and the rest divided by 0.65, so 1.0
        // stays 1.0 and 0.18 is clamped to 0. At -1, black rises to 0.35.
        double t = 1 - 0.35 * std::fabs(amount);
        for (int i = 0; i < 3; ++i) {
          want[i] = amount > 0 ? std::max((cd[i] - (1 - t) * gw) / t, 0.0) : cd[i] * t + (1 - t) * gw;
        }
        expectWithinHalfStep(s.c, want, label("dehaze", amount, c));
      }
    }
  }
  // Blacks at +1 lift pure black to 0.03; at −1 a black pixel is multiplied by 0.1.
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uBlacks = 1.0f;
  LinearState s = stateAt({0, 0, 0});
  pm::develop::stageBlacks(u, s);
  EXPECT_NEAR(s.c.r, 0.03, 1e-7);
  EXPECT_NEAR(s.c.b, 0.03, 1e-7);
  u.uBlacks = -1.0f;
  s = stateAt({0.001f, 0.0005f, 0.0002f});
  pm::develop::stageBlacks(u, s);
  // The tolerance leaves room for the band weight, which is slightly below 1 at this small but
  // nonzero luminance.
  EXPECT_NEAR(s.c.r, 0.0001, 2e-7);
}

TEST(DevelopLinearStages, ContrastAndItsFloor) {
  for (float contrast : {-1.0f, -0.35f, 0.0f, 0.5f, 1.0f}) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    u.uContrast = contrast;
    // Contrast -1 to 1 gives exponents from 0.5 to 2. The curve pivots on 0.18: at exponent 2, a
    // channel of 0.36 becomes 0.18 * 4 = 0.72.
    double k = std::exp2(contrast);
    for (Vec3f c : kColours) {
      LinearState s = stateAt(c);
      pm::develop::stageContrast(u, {}, s);
      D3 cd = toD(c), want;
      double Lc = dotd(maxd(cd, 0), kRec709);
      // One gain from the luminance curve for all channels. The floor of 1e-6 on the divisor keeps
      // black from dividing by zero.
      double lcGain = 0.18 * std::pow(std::max(Lc / 0.18, 1e-5), k) / std::max(Lc, 1e-6);
      double w = smooth(0.45, 1.0, Lc);
      for (int i = 0; i < 3; ++i) {
        double pc = 0.18 * std::pow(std::max(cd[i] / 0.18, 1e-5), k);
        // Up to luminance 0.45 each channel follows its own curve; by 1.0 the shared gain has
        // taken over, which keeps the channel ratios of bright colours.
        want[i] = pc + (cd[i] * lcGain - pc) * w;
      }
      expectWithinHalfStep(s.c, want, label("contrast", contrast, c));
    }
  }
  // At rest a channel below 1.8e-6 in a dark pixel is raised to it.
  LinearState s = stateAt({0, 0.1f, 0});
  pm::develop::stageContrast(pm::develop::restDevelopUniforms(), {}, s);
  // Luminance is about 0.07 here, so only the per-channel curve acts: the zero channel is floored
  // at 1e-5 and comes out as 0.18 * 1e-5.
  EXPECT_NEAR(s.c.r, 1.8e-6, 1e-10);
}

TEST(DevelopLinearStages, SaturationFamilyAndDensity) {
  for (float amount : {-1.0f, -0.5f, 0.0f, 0.4f, 1.0f}) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    // All four share one amount, yet each stage is run on its own state, so each is checked alone.
    u.uSaturation = u.uSatSmart = u.uDensity = u.uDensitySmart = amount;
    pm::develop::DevelopChild noStrip;
    for (Vec3f c : kColours) {
      D3 cd = toD(c);
      LinearState s = stateAt(c);
      pm::develop::stageSaturation(u, {}, noStrip, s);
      // The factor 1 + amount is 0 at amount -1, which leaves plain grey of the pixel's luminance.
      D3 want = greyMixD(cd, dotd(cd, kRec709), 1 + amount);
      expectWithinHalfStep(s.c, want, label("saturation", amount, c));

      s = stateAt(c);
      pm::develop::stageSatSmart(u, s);
      double lum = dotd(maxd(cd, 0), kRec709);
      // The effect fades out between luminance 0.70 and 0.98, so near-white pixels keep their
      // colour.
      want = greyMixD(cd, lum, 1 + amount * (1 - smooth(0.70, 0.98, lum)));
      expectWithinHalfStep(s.c, want, label("satSmart", amount, c));

      s = stateAt(c);
      pm::develop::stageDensity(u, s);
      lum = dotd(maxd(cd, 0), kRec709);
      want = greyMixD(cd, lum, 1 + amount * (1 - smooth(0.45, 0.95, lum)));
      // The second mix takes luminance, darkness and chroma from the result of the first, not from
      // the input. Measuring them on cd would give a different answer.
      lum = dotd(maxd(want, 0), kRec709);
      double wDark = 1 - smooth(0.45, 0.95, lum);
      double mx = std::max({want[0], want[1], want[2]}), mn = std::min({want[0], want[1], want[2]});
      double chroma = std::clamp((mx - mn) / std::max(mx, 1e-4), 0.0, 1.0);
      // Headroom counts only when adding density: chroma of 0.95 or more gets no further boost,
      // chroma of 0.45 or less gets all of it. Reducing density is never held back this way.
      double wHead = amount > 0 ? smooth(0.05, 0.55, 1 - chroma) : 1.0;
      want = greyMixD(want, lum, 1 + amount * wDark * wHead);
      // Two grey mixes in a row: the float result may differ by a step of the intermediate too.
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::fabs(s.c[i] - want[i]), 2 * develop_ref::halfStep(std::max(want[i], lum)))
            << label("density", amount, c) << " channel " << i;
      }
    }
  }
}

// CIELAB reference (D65).
D3 labF(D3 c) {
  c = maxd(c, 0);
  double X = dotd(c, {0.4124564, 0.3575761, 0.1804375}) / 0.95047;
  double Y = dotd(c, {0.2126729, 0.7151522, 0.0721750});
  double Z = dotd(c, {0.0193339, 0.1191920, 0.9503041}) / 1.08883;
  // Below 0.008856 the cube root gives way to a straight line, which keeps the slope finite near
  // black.
  auto f = [](double t) { return t >= 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return {f(X), f(Y), f(Z)};
}
// Undoes labF. The branch is chosen on the cube of v, the value being recovered, so both
// directions switch at the same 0.008856. Colours that land outside the RGB range are clipped at
// 0.
D3 labBack(D3 f) {
  auto inv = [](double v) { return v * v * v >= 0.008856 ? v * v * v : (v - 16.0 / 116.0) / 7.787; };
  double X = inv(f[0]) * 0.95047, Y = inv(f[1]), Z = inv(f[2]) * 1.08883;
  return maxd({3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
               0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z},
              0);
}

TEST(DevelopLinearStages, CielabSaturationAndNearNeutralDesaturation) {
  for (float amount : {-1.0f, -0.3f, 0.5f, 1.0f}) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    u.uSatLab = amount;
    // The absolute value keeps this control in 0 to 1, so negative amounts test it at that
    // strength too.
    u.uDesatGray = std::fabs(amount);
    for (Vec3f c : kColours) {
      D3 f = labF(toD(c));
      LinearState s = stateAt(c);
      pm::develop::stageSatLab(u, s);
      double Lstar = std::clamp((116 * f[1] - 16) / 100, 0.0, 1.0);
      double k = 1 + amount * (1 - smooth(0.45, 0.95, Lstar));
      // Scaling the distances from f[1] scales a* and b* by k and leaves L* alone. At k = 0 all
      // three values are equal, which is a neutral grey.
      D3 want = labBack({f[1] + (f[0] - f[1]) * k, f[1], f[1] + (f[2] - f[1]) * k});
      for (int i = 0; i < 3; ++i) {
        // A cube root and a cube: a few float steps of the largest channel.
        EXPECT_LE(std::fabs(s.c[i] - want[i]),
                  4e-6 * std::max({1.0, want[0], want[1], want[2]}) + develop_ref::halfStep(want[i]))
            << label("satLab", amount, c);
      }

      s = stateAt(c);
      pm::develop::stageDesatGray(u, s);
      double a = 500 * (f[0] - f[1]), b = 200 * (f[1] - f[2]);
      // Chroma below 12 loses the full amount and chroma above 30 loses nothing, so clear colours
      // pass unchanged.
      double kg = 1 - std::fabs(amount) * (1 - smooth(12, 30, std::sqrt(a * a + b * b)));
      want = labBack({f[1] + (f[0] - f[1]) * kg, f[1], f[1] + (f[2] - f[1]) * kg});
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::fabs(s.c[i] - want[i]),
                  4e-6 * std::max({1.0, want[0], want[1], want[2]}) + develop_ref::halfStep(want[i]))
            << label("desatGray", amount, c);
      }
    }
  }
  // At −1 a shadow colour becomes a grey of the same luminance.
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uSatLab = -1.0f;
  LinearState s = stateAt({0.10f, 0.03f, 0.02f});
  // stateAt computed srcLum from this same colour, so it serves as the luminance before the stage.
  float before = s.srcLum;
  pm::develop::stageSatLab(u, s);
  EXPECT_NEAR(s.c.r, s.c.g, 1e-5);
  EXPECT_NEAR(s.c.g, s.c.b, 1e-5);
  EXPECT_NEAR(pm::develop::dot(s.c, u.kLum), before, 1e-4);
}

TEST(DevelopLinearStages, HighlightCeilings) {
  // Luminance ceiling: a pushed pixel against the curve of its gain; a darkened one is untouched.
  for (float push : {1.0f, 2.0f, 4.0f, 0.5f}) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    u.uPreserveHighlights = 1;
    for (Vec3f c : kColours) {
      LinearState s = stateAt(c);
      // Only the current colour is pushed. srcLum keeps the old luminance, so the stage sees a
      // gain equal to push.
      s.c = c * push;
      D3 cd = maxd(toD(s.c), 0);
      double L = dotd(cd, kRec709), G = L / std::max(double(s.srcLum), 1e-6);
      D3 want = cd;
      // At push 1 the gain is exactly 1 in float too, and the stage is not entered.
      if (push > 1.0f && G > 1 && L > 1e-6) {
        // The curve is applied twice, both times with the same gain. Here the base is the pixel's
        // own luminance, so the ratio L / L is 1; the regional case below puts another base in its
        // place.
        double outL = develop_ref::preserveCurveD(develop_ref::preserveCurveD(L, G) * L / L, G);
        want = scale(cd, outL / L);
      }
      pm::develop::stagePreserveHighlights(u, 0.0f, 3.8f, s);
      expectWithinHalfStep(s.c, want, label("ceiling", push, c));
      if (push <= 1.0f) {
        // With no gain above 1 the stage must leave the colour exactly as it was.
        EXPECT_EQ(s.c.r, float(cd[0]));
        EXPECT_EQ(s.c.g, float(cd[1]));
      }
    }
  }
  // With a regional base the pixel keeps its ratio to the base.
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uPreserveHighlights = 1;
  u.uHasMask = 1;
  for (float mask : {0.05f, 0.5f, 1.2f}) {
    LinearState s = stateAt({0.6f, 0.5f, 0.4f});
    s.c = s.c * 3.0f;
    D3 cd = toD(s.c);
    double L = dotd(cd, kRec709), G = 3.0;
    // L is about 1.54, so the limits are about 0.39 and 6.17. Mask 0.05 gives 0.15 and is raised
    // to 0.39; mask 0.5 gives 1.5 and mask 1.2 gives 3.6, both used as they are.
    double base = std::clamp(std::max(double(mask), 1e-5) * G, 0.25 * L, 4 * L);
    // The curve compresses the base, the pixel's ratio L / base is put back, and the second pass
    // limits the product.
    double outL = develop_ref::preserveCurveD(develop_ref::preserveCurveD(base, G) * L / base, G);
    pm::develop::stagePreserveHighlights(u, mask, 3.8f, s);
    expectWithinHalfStep(s.c, scale(cd, outL / L), label("ceiling base", mask, {}));
  }

  // Per-channel ceiling: at rest (every gain 1) the identity below 3.04.
  u = pm::develop::restDevelopUniforms();
  u.uPreserveColors = 1;
  for (Vec3f c : kColours) {
    LinearState s = stateAt(c);
    pm::develop::stagePreserveColors(u, 0.0f, 3.8f, s);
    // Checking red is enough: the only colour in the table with a channel above 3.04 is the last,
    // and its red is 8.
    if (c.r < 3.04f) {
      EXPECT_EQ(s.c.r, c.r);
      EXPECT_EQ(s.c.g, c.g);
      EXPECT_EQ(s.c.b, c.b);
    }
    LinearState pushed = stateAt(c);
    // Different pushes per channel, so a stage that used one shared gain would fail.
    pushed.c = c * Vec3f(2.0f, 1.5f, 3.0f);
    D3 cc = maxd(toD(pushed.c), 0), want;
    for (int i = 0; i < 3; ++i) {
      // Each channel has its own gain, floored at 1. For black, 0 / 1e-6 is 0 and the floor makes
      // it 1.
      double G3 = std::max(cc[i] / std::max(double(c[i]), 1e-6), 1.0);
      want[i] = develop_ref::preserveCurveD(
          develop_ref::preserveCurveD(cc[i], G3) * cc[i] / std::max(cc[i], 1e-6), G3);
    }
    pm::develop::stagePreserveColors(u, 0.0f, 3.8f, pushed);
    for (int i = 0; i < 3; ++i) {
      EXPECT_LE(std::fabs(pushed.c[i] - want[i]), 2 * develop_ref::halfStep(want[i]))
          << label("ceiling3", 0, c);
    }
  }
}

TEST(DevelopLinearStages, PrintLayer) {
  struct Case {
    float l0, l1;
  };
  // The last case has no width: the divisor falls back to 0.001, which makes a steep step at 0.5
  // instead of a division by zero.
  for (Case k : {Case{0, 1}, Case{0.1f, 0.9f}, Case{0.5f, 0.5f}}) {
    DevelopUniforms u = pm::develop::restDevelopUniforms();
    u.uPrintL0 = k.l0;
    u.uPrintL1 = k.l1;
    for (Vec3f c : kColours) {
      double Y = dotd(maxd(toD(c), 0), kRec709);
      double fY = Y > 0.008856 ? std::cbrt(Y) : 7.787 * Y + 16.0 / 116.0;
      double Lstar = std::clamp((116 * fY - 16) / 100, 0.0, 1.0);
      // With 0.1 and 0.9, a lightness of 0.5 maps to 0.4 / 0.8 = 0.5, and anything outside the two
      // ends is clamped.
      double want = std::clamp((Lstar - k.l0) / std::max(double(k.l1 - k.l0), 0.001), 0.0, 1.0);
      EXPECT_NEAR(pm::develop::stagePrintLayer(u, stateAt(c)), want, develop_ref::halfStep(want));
    }
  }
}

// Strips read at texel centres: the black-and-white mix changes the grey saturation moves toward,
// the colour grading tints at constant luminance and then applies its luminance gain.
TEST(DevelopLinearStages, StagesThatReadStrips) {
  // The grading strip has two rows: the first 1024 texels hold the tint, the next 1024 the
  // luminance gain in their red channel.
  std::vector<uint16_t> bw(1024 * 4), cg(1024 * 2 * 4);
  // The ramp differs at every texel, so reading the wrong position shows up. After the doubling in
  // the reference it spans 0.5 to 1.5, and a stored 0.5 means no change.
  auto bwAt = [](int i) { return 0.25f + 0.5f * float(i) / 1023.0f; };
  auto gainAt = [](int i) { return 0.8f + 0.4f * float(i) / 1023.0f; };
  for (int i = 0; i < 1024; ++i) {
    bw[i * 4] = pm::develop::floatToHalf(bwAt(i));
    bw[i * 4 + 3] = pm::develop::floatToHalf(1);
    uint16_t* tint = &cg[i * 4];
    tint[0] = pm::develop::floatToHalf(1.25f), tint[1] = pm::develop::floatToHalf(1.0f),
    tint[2] = pm::develop::floatToHalf(0.75f), tint[3] = pm::develop::floatToHalf(1);
    uint16_t* gain = &cg[(1024 + i) * 4];
    gain[0] = pm::develop::floatToHalf(gainAt(i)), gain[3] = pm::develop::floatToHalf(1);
  }
  pm::develop::DevelopChild bwTex, cgTex;
  bwTex.image = pm::develop::Raster::makeHalf(1024, 1, bw);
  cgTex.image = pm::develop::Raster::makeHalf(1024, 2, cg);
  bwTex.tiling = cgTex.tiling = pm::develop::ChildTiling::clamp;
  // A strip sample at v: linear between the two texels around v·1023, as the half values stored.
  auto stripAt = [](auto f, double v) {
    double x = v * 1023.0;
    // Holding the index at 1022 keeps i0 + 1 inside the strip: at v = 1, x is 1023, t becomes 1
    // and the last texel is returned.
    int i0 = std::min(int(std::floor(x)), 1022);
    double t = x - i0;
    double a = pm::develop::halfToFloat(pm::develop::floatToHalf(f(i0)));
    double b = pm::develop::halfToFloat(pm::develop::floatToHalf(f(i0 + 1)));
    return a + (b - a) * t;
  };

  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uBWOn = 1;
  u.uCGOn = 1;
  for (float sat : {-1.0f, -0.5f, 0.3f}) {
    u.uSaturation = sat;
    for (Vec3f c : kColours) {
      D3 cd = toD(c);
      // Colours above 1 are divided by their largest channel before the HSL conversion: (2.5, 1.8,
      // 1.2) becomes (1, 0.72, 0.48). Smaller ones are left as they are.
      double top = std::max({1.0, cd[0], cd[1], cd[2]});
      Vec3f hsl = pm::develop::rgb2hsl(c / float(top));
      // The hue picks the place in the strip, and the value there rescales the luminance that
      // serves as the grey target.
      double lum = dotd(cd, kRec709) * 2 * stripAt(bwAt, std::clamp(double(hsl.r), 0.0, 1.0));
      LinearState s = stateAt(c);
      pm::develop::stageSaturation(u, {}, bwTex, s);
      D3 want = greyMixD(cd, lum, 1 + sat);
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::fabs(s.c[i] - want[i]), develop_ref::halfStep(std::max(want[i], lum)))
            << label("bw", sat, c);
      }
    }
  }
  for (Vec3f c : kColours) {
    D3 cg0 = maxd(toD(c), 0);
    double Yg = dotd(cg0, kRec709);
    // The gain is looked up at the square root of luminance, so 0.25 reads the middle of the
    // strip, where the gain is 1.0.
    double v = std::sqrt(std::clamp(Yg, 0.0, 1.0));
    D3 ct{cg0[0] * 1.25, cg0[1], cg0[2] * 0.75};
    double Yt = dotd(ct, kRec709);
    // Scaling by Yg / Yt takes back the luminance change made by the tint. Black has no luminance
    // to divide by, so it skips the tint.
    D3 want = scale(Yt > 1e-9 ? scale(ct, Yg / Yt) : cg0, stripAt(gainAt, v));
    LinearState s = stateAt(c);
    pm::develop::stageColourGrading(u, cgTex, s);
    expectWithinHalfStep(s.c, want, label("colour grading", 0, c));
  }
}

// The local maps: shadows measured again on the new colour, contrast with its own exponent,
// saturation as a grey mix, hue as a luminance-keeping rotation.
TEST(DevelopLinearStages, LocalAdjustments) {
  DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uLocOn = 1;
  u.uShadows = 0.4f;
  for (float amount : {-0.8f, 0.5f}) {
    // The zeros matter: no local exposure, white balance offset or hue angle, so each result below
    // shows just the one adjustment under test.
    LocalSamples loc{{0, amount, amount}, {0, 0, 0}, {amount, 0, 0}};
    for (Vec3f c : kColours) {
      D3 cd = toD(c);
      LinearState s = stateAt(c);
      pm::develop::stageShadows(u, loc, s);
      double ms = 1 - smooth(0, 0.30, dotd(cd, kRec709));
      D3 want = maxd(scale(cd, 1 + 0.4 * 1.10 * ms), 0);
      // The weight is measured anew on the globally adjusted colour. Reusing the first one would
      // overstate the local lift after the global lift has brightened the pixel.
      ms = 1 - smooth(0, 0.30, dotd(want, kRec709));
      want = maxd(scale(want, 1 + amount * 1.10 * ms), 0);
      expectWithinHalfStep(s.c, want, label("local shadows", amount, c));

      s = stateAt(c);
      pm::develop::stageSaturation(u, loc, pm::develop::DevelopChild{}, s);
      // Global saturation is at rest, so the local amount alone sets the factor.
      want = maxd(greyMixD(cd, dotd(cd, kRec709), 1 + amount), 0);
      for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::fabs(s.c[i] - want[i]), develop_ref::halfStep(std::max(want[i], dotd(cd, kRec709))))
            << label("local saturation", amount, c);
      }
    }
  }
  LinearState s = stateAt({0.4f, 0.2f, 0.1f});
  float before = pm::develop::dot(s.c, u.kLum);
  pm::develop::stageSaturation(u, LocalSamples{{}, {0, 0, 40}, {}}, pm::develop::DevelopChild{}, s);
  EXPECT_NEAR(pm::develop::dot(s.c, u.kLum), before, 2e-3);
  // The luminance check alone would also pass if nothing happened; this one proves that the 40°
  // turn moved the colour.
  EXPECT_GT(std::fabs(s.c.r - 0.4f), 0.01f);
}

} // namespace
