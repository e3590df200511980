// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's uniforms bound from its settings: scales, clamps and defaults, the variant without
// the ceiling's rest base, the stage switches of an untouched develop, white balance, the looks,
// the node space's luminance weights, the LUT's re-baking and the source's pre-passes in order.
#include "develop/develop_uniforms.h"

#include "develop/colour_math.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_effects.h"
#include "develop/develop_preparation.h"
#include "develop/develop_strips.h"
#include "develop/float_half.h"
#include "develop/node_key_cache.h"
#include "develop/node_spaces.h"
#include "develop/raw_engine_switches.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/develop/develop_test_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace pm::develop::develop_uniforms_test {

// Also the answer of scalarOf for an undeclared uniform. NaN equals nothing, so an EXPECT_EQ or
// EXPECT_NEAR against it fails instead of passing on a made-up zero.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A uniform's floats as the builder holds them (empty when the effect does not declare it).
std::vector<float> uniformOf(const DevelopEffectBuilder& b, std::string_view name) {
  // The two variants declare different lists, so the lookup has to follow the builder's own
  // variant. A name declared in just one of them comes back empty from the other.
  const auto decls = b.inputs().ceilingVariant ? developCeilingUniformDecls() : developUniformDecls();
  for (const DevelopUniformDecl& d : decls) {
    if (d.name != name) continue;
    std::vector<float> v(size_t(d.floats));
    // Reads by the declared byte offset and float count, so scalars and vectors go through the
    // same path and a wrong offset in the declarations shows up as a wrong value.
    std::memcpy(v.data(), reinterpret_cast<const unsigned char*>(&b.inputs().u) + d.offset,
                sizeof(float) * v.size());
    return v;
  }
  return {};
}

// Gives the first component, so it suits scalar uniforms; vectors are compared through uniformOf.
float scalarOf(const DevelopEffectBuilder& b, std::string_view name) {
  const std::vector<float> v = uniformOf(b, name);
  return v.empty() ? kNaN : v[0];
}

// Fills all four channels with v, then sets alpha, which is index 3 of each group of four, back to
// 1. A 4 × 4 raster holds 64 half floats, 16 of them alpha.
RasterRef flatHalf(int32_t w, int32_t h, float v) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, floatToHalf(v));
  for (size_t i = 3; i < px.size(); i += 4) px[i] = floatToHalf(1.0f);
  return Raster::makeHalf(w, h, std::move(px));
}

// A builder with "src" and the image-space uniforms bound, as the develop's shader maker leaves it.
DevelopEffectBuilder boundBuilder(const RasterRef& image, bool ceiling = false) {
  // The source goes in before the mask-child binder runs. That binder gets no mask here, just the
  // picture's width and height.
  DevelopEffectBuilder b(ceiling);
  DevelopChild src;
  src.image = image;
  b.setChild("src", src);
  gpu_test_device::restBinders().setMaskChild(b, nullptr, image->width(), image->height());
  return b;
}

// Binds the settings over a 4 × 4 mid-grey picture. maskBound merely tells the binding that a mask
// is there; no mask raster is supplied.
DevelopEffectBuilder bind(const JWAdjustValues& v, bool ceiling = false, bool maskBound = false) {
  DevelopEffectBuilder b = boundBuilder(flatHalf(4, 4, 0.5f), ceiling);
  JWSetDevelopUniforms(b, v, 1.0f, false, false, maskBound);
  return b;
}

// Services, binders and the noise-step switch are shared by the whole process, so a test that
// installs its own would change the tests after it.
class DevelopUniformsTest : public ::testing::Test {
protected:
  // Runs even when an ASSERT has left the test early, which a reset at the end of a test body
  // would not.
  void TearDown() override {
    JWInstallDevelopUniformServices({});
    JWInstallDevelopPreparationServices({});
    JWInstallDevelopBinders({});
    JWSetSeparateNoiseStep(true);
  }
};

TEST_F(DevelopUniformsTest, ScalesClampsAndDefaultsOfTheSettings) {
  // Each row changes a default record and names the one uniform to read back. Rows that go past a
  // limit show the clamp: a vignette of -250 becomes -2.5 after the division by 100 and is held at
  // -1.
  struct Case {
    const char* what;
    std::function<void(JWAdjustValues&)> set;
    const char* uniform;
    std::vector<float> want;
  } cases[] = {
      {"exposure in stops", [](auto& v) { v.slots[0] = 1.25f; }, "uExposure", {1.25f}},
      {"contrast /100", [](auto& v) { v.slots[3] = 40; }, "uContrast", {0.4f}},
      {"highlights /100", [](auto& v) { v.slots[25] = -60; }, "uHighlights", {-0.6f}},
      {"vibrance from desat white", [](auto& v) { v.slots[8] = 30; }, "uVibrance", {0.3f}},
      {"tone white 0", [](auto& v) { v.toneWhite = 0; }, "uToneWhite", {1}},
      {"tone white 1", [](auto& v) { v.toneWhite = 1; }, "uToneWhite", {1}},
      {"tone white NaN", [](auto& v) { v.toneWhite = kNaN; }, "uToneWhite", {1}},
      {"tone white 0.5", [](auto& v) { v.toneWhite = 0.5f; }, "uToneWhite", {0.5f}},
      {"desat white max 0", [](auto& v) { v.desatWhiteMax = 0; }, "uDesatWhiteMax", {1}},
      {"desat white max NaN", [](auto& v) { v.desatWhiteMax = kNaN; }, "uDesatWhiteMax", {1}},
      {"desat white max 0.5", [](auto& v) { v.desatWhiteMax = 0.5f; }, "uDesatWhiteMax", {0.5f}},
      {"texture radius, scale 0", [](auto& v) { v.sharpenScale = 0; }, "uTextureRadius", {0.025f}},
      {"texture radius, scale 2", [](auto& v) { v.sharpenScale = 2; }, "uTextureRadius", {2.5f}},
      {"sharpen radius, scale 0",
       [](auto& v) {
         // The scale multiplies the radius but is held at 0.01 or more: 2 × 0.01 = 0.02. The
         // texture radius of 2.5 follows the same rule and gives 0.025.
         v.sharpenScale = 0;
         v.slots[13] = 2;
       },
       "uSharpRadius",
       {0.02f}},
      {"sharpen radius, scale 2",
       [](auto& v) {
         // The scale also has a top of 1, so a scale of 2 leaves the radius at 2 and does not
         // double it to 4.
         v.sharpenScale = 2;
         v.slots[13] = 2;
       },
       "uSharpRadius",
       {2}},
      {"sharpen radius floor and top", [](auto& v) { v.slots[13] = 0.1f; }, "uSharpRadius", {0.5f}},
      {"sharpen radius top", [](auto& v) { v.slots[13] = 9; }, "uSharpRadius", {3}},
      {"sharpen amount top", [](auto& v) { v.slots[12] = 200; }, "uSharpAmount", {1.5f}},
      {"sharpen amount rest", [](auto& v) { v.slots[12] = 0.0005f; }, "uSharpAmount", {0}},
      {"sharpen detail clamp", [](auto& v) { v.slots[14] = 150; }, "uSharpDetail", {1}},
      {"vignette 0.04", [](auto& v) { v.slots[19] = 0.04f; }, "uVigAmount", {0}},
      {"vignette -250", [](auto& v) { v.slots[19] = -250; }, "uVigAmount", {-1}},
      {"vignette roundness clamp", [](auto& v) { v.slots[21] = -300; }, "uVigRoundness", {-1}},
      {"style 2.6", [](auto& v) { v.slots[94] = 2.6f; }, "uVigStyle", {3}},
      {"style 0", [](auto& v) { v.slots[94] = 0; }, "uVigStyle", {1}},
      {"style 1.5 rounds up", [](auto& v) { v.slots[94] = 1.5f; }, "uVigStyle", {2}},
      {"frame too narrow",
       [](auto& v) {
         // The frame is 0.205 - 0.2 = 0.005 wide. That is too narrow, so the whole picture is
         // used, although the height of 0.7 would do.
         v.vigFrame = {0.2f, 0.2f, 0.205f, 0.9f};
       },
       "uVigFrame",
       {0, 0, 1, 1}},
      {"frame outside",
       [](auto& v) {
         // One edge outside the picture discards the whole frame; the left edge is not merely
         // moved to 0.
         v.vigFrame = {-0.1f, 0, 1, 1};
       },
       "uVigFrame",
       {0, 0, 1, 1}},
      {"frame kept",
       [](auto& v) {
         // A frame inside the picture and wide enough passes through with its four edges
         // unchanged.
         v.vigFrame = {0.1f, 0.2f, 0.8f, 0.9f};
       },
       "uVigFrame",
       {0.1f, 0.2f, 0.8f, 0.9f}},
      {"grain cell at 25", [](auto& v) { v.slots[77] = 25; }, "uGrainCell", {1.5f}},
      {"grain cell at 62.5", [](auto& v) { v.slots[77] = 62.5f; }, "uGrainCell", {3}},
      {"grain roughness", [](auto& v) { v.slots[78] = 75; }, "uGrainRough", {0.5f}},
      {"grain tops at 1", [](auto& v) { v.slots[11] = 250; }, "uGrain", {1}},
      {"grain has no floor", [](auto& v) { v.slots[11] = -30; }, "uGrain", {-0.3f}},
      {"tri-x adds grain",
       [](auto& v) {
         // Look 4 brings 0.18 of grain of its own, added to the slider: 10 / 100 + 0.18 = 0.28.
         v.lookId = 4;
         v.slots[11] = 10;
       },
       "uGrain",
       {0.28f}},
      {"tri-x at 100 tops at 1",
       [](auto& v) {
         // The limit applies after the addition: 1 + 0.18 = 1.18 is held at 1.
         v.lookId = 4;
         v.slots[11] = 100;
       },
       "uGrain",
       {1}},
      {"hdr writes linear, unclamped", [](auto& v) { v.hdr = 1; }, "uOutputLinear", {1}},
      {"hdr unclamped", [](auto& v) { v.hdr = 1; }, "uUnclamped", {1}},
      {"cmyk debug as float", [](auto& v) { v.cmykDebug = 3; }, "uCMYKDebug", {3}},
      {"film sim clamp", [](auto& v) { v.slots[55] = 120; }, "uFilmSimAmount", {1}},
      {"print bounds as is", [](auto& v) { v.printL0 = 0.07f; }, "uPrintL0", {0.07f}},
      {"temperature and tint as is",
       [](auto& v) {
         // Unlike contrast or highlights, this pair is not divided by 100.
         v.slots[1] = 12;
         v.slots[2] = -7;
       },
       "uTempTint",
       {12, -7}},
      {"wheels at rest", [](auto& v) { v.wheels = kColorWheelsRest; }, "uCWOn", {0}},
      {"wheel luminance moves", [](auto& v) { v.wheels[9] = 0.2f; }, "uCWOn", {1}},
      {"wheel saturation moves", [](auto& v) { v.wheels[15] = 1.01f; }, "uCWOn", {1}},
      {"wheel x written even at rest", [](auto& v) { v.wheels[1] = 0.00005f; }, "uCWX", {0, 0.00005f, 0, 0}},
      {"wheel ranges", [](auto&) {}, "uCWRange", {0.12f, 0.22f, 0.22f}},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, so that no setting carries over from the row before.
    JWAdjustValues v;
    c.set(v);
    const DevelopEffectBuilder b = bind(v);
    const std::vector<float> got = uniformOf(b, c.uniform);
    // Stops before the loop below indexes c.want. An undeclared uniform has size 0 and also ends
    // here, with the row's name in the message.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], c.want[i], 1e-5f) << c.what << " [" << i << "]";
  }
}

// Bypassing a section means binding its default values. The binding has to do that on a copy,
// because the record belongs to the caller and is compared with its state from before the call.
TEST_F(DevelopUniformsTest, TheCallersSettingsStayAsTheyAreAndABypassedCurveKeepsHighlights) {
  JWAdjustValues v;
  v.sectionsBypassed = kBypassToneCurve | kBypassBasic;
  // An exposure other than the default is needed here; with 0 the reset of the basic section could
  // not be told from no reset.
  v.slots[0] = 2;
  const JWAdjustValues before = v;
  const DevelopEffectBuilder b = bind(v);
  EXPECT_EQ(v.sectionsBypassed, before.sectionsBypassed);
  EXPECT_EQ(v.slots, before.slots);
  EXPECT_EQ(scalarOf(b, "uExposure"), 0.0f); // the basic section back at its default
  EXPECT_EQ(scalarOf(b, "uPreserveHighlights"), 1.0f);
}

// The rest base is the HDR ceiling, held between 3.99 and 1024, divided by 1.05. A ceiling of 3 is
// raised to 3.99 and gives 3.8, 10 gives about 9.52, and 5000 is cut to 1024 and gives about
// 975.24.
TEST_F(DevelopUniformsTest, TheRestBaseIsWrittenOnlyWhereDeclared) {
  struct Case {
    float ceiling;
    float want;
  } cases[] = {{0, 3.99f / 1.05f},
               {kNaN, 3.99f / 1.05f},
               {3.0f, 3.99f / 1.05f},
               {10, 10 / 1.05f},
               {5000, 1024 / 1.05f}};
  // NaN has to end at the lower limit like 0 does, since a plain comparison with NaN is false and
  // could let it through.
  for (const Case& c : cases) {
    JWAdjustValues v;
    v.hdrCeiling = c.ceiling;
    EXPECT_NEAR(scalarOf(bind(v, true), "uPreserveRestBase"), c.want, 1e-5f) << c.ceiling;
    // The plain kernel declares no rest base: nothing is written, the builder still says no.
    DevelopEffectBuilder plain = bind(v, false);
    // Empty here means that the plain variant does not declare the name, which is different from a
    // declared uniform holding 0.
    EXPECT_TRUE(uniformOf(plain, "uPreserveRestBase").empty());
    // The struct has the field in both variants, so it is read directly; uniformOf finds no
    // declaration to read it by.
    EXPECT_EQ(plain.inputs().u.uPreserveRestBase, 0.0f);
  }
}

// Runs for both variants, as the plain and the ceiling kernel share these switches. scalarOf would
// give NaN for a missing name, so the loop also proves that both declare all of them.
TEST_F(DevelopUniformsTest, AnUntouchedDevelopBindsEveryStageOffWithPlaceholders) {
  for (bool ceiling : {false, true}) {
    const DevelopEffectBuilder b = bind(JWAdjustValues(), ceiling);
    for (const char* name :
         {"uDesatGray", "uSharpAmount", "uCWOn",    "uCGOn",        "uLookOn",       "uVigAmount", "uLocOn",
          "uKeyOn",     "uNROn",        "uCurveOn", "uCurveChanOn", "uHSLOn",        "uBWOn",      "uHasLUT",
          "uCMYK",      "uPrintSim",    "uNodeOn",  "uHasMask",     "uOutputLinear", "uUnclamped"})
      EXPECT_EQ(scalarOf(b, name), 0.0f) << name;
    // Stages that are off still get a raster bound to their samplers. Comparing with
    // developPlaceholderRaster() checks that it is the shared placeholder itself and not another
    // raster of equal content.
    for (DevelopChildSlot s : {DevelopChildSlot::curveTex, DevelopChildSlot::cgTex, DevelopChildSlot::hslTex,
                               DevelopChildSlot::bwTex, DevelopChildSlot::lutTex, DevelopChildSlot::locA,
                               DevelopChildSlot::locB, DevelopChildSlot::locC, DevelopChildSlot::keyTex}) {
      const DevelopChild& c = b.inputs().child(s);
      EXPECT_EQ(c.image, developPlaceholderRaster()) << int(s);
      EXPECT_EQ(c.tiling, ChildTiling::clamp) << int(s);
    }
    // The exception among the children: it stays unbound unless a noise-reduced develop needs the
    // earlier picture.
    EXPECT_FALSE(b.inputs().child(DevelopChildSlot::srcRaw).bound());
    // These uniforms rest at 1, not 0, so a builder that merely zeroed its struct would fail here.
    EXPECT_EQ(uniformOf(b, "uWB"), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(scalarOf(b, "uLUTSize"), 1.0f);
    EXPECT_EQ(scalarOf(b, "uEDRHeadroom"), 1.0f);
    EXPECT_EQ(scalarOf(b, "uInkK"), 1.0f);
    EXPECT_EQ(scalarOf(b, "uKGamma"), 1.0f);
  }
}

TEST_F(DevelopUniformsTest, InkAndBlackPreferencesAreReadWhenSetAndClamped) {
  // The rows sit beyond a limit or inside the range. Ink amounts are held to 0 and 2 (3 becomes 2,
  // -1 becomes 0), black gamma has a floor of 0.05 and black start a top of 0.95; the two values
  // inside the range come back unchanged.
  struct Case {
    const char* key;
    double value;
    const char* uniform;
    float want;
  } cases[] = {
      {"RawCMYKInkBlack", 3, "uInkK", 2},         {"RawCMYKInkCyan", -1, "uInkC", 0},
      {"RawCMYKInkMagenta", 0.5, "uInkM", 0.5f},  {"RawCMYKBlackGamma", 0, "uKGamma", 0.05f},
      {"RawCMYKBlackStart", 2, "uKStart", 0.95f}, {"RawCMYKBlackMax", 0.25, "uKMax", 0.25f},
  };
  for (const Case& c : cases) {
    // The binding reads these from the defaults store and not from JWAdjustValues, so the record
    // passed below stays untouched.
    ns::defaults::setDoubleForKey(c.value, c.key);
    EXPECT_NEAR(scalarOf(bind(JWAdjustValues()), c.uniform), c.want, 1e-6f) << c.key;
    // Puts an empty value over the key so that the number does not stay behind for later rows and
    // tests. The check above is an EXPECT, so a failed row still gets here.
    ns::defaults::setObjectForKey(ns::Any(), c.key);
  }
}

// The gains are scaled so that their Rec. 709 weighted sum is 1, which keeps the luminance of
// grey. For (50, 0): 0.2126 × 1.14682 + 0.7152 × 0.97602 + 0.0722 × 0.80522 = 1.
TEST_F(DevelopUniformsTest, WhiteBalanceGainsKeepGreyLuminance) {
  const auto g = JWWhiteBalanceGains(50, 0);
  EXPECT_NEAR(g[0], 1.14682f, 2e-5f);
  EXPECT_NEAR(g[1], 0.97602f, 2e-5f);
  EXPECT_NEAR(g[2], 0.80522f, 2e-5f);
  // The corners of the two sliders and one temperature far past them; the weighted sum must hold
  // for all, and no gain may reach zero or below.
  for (auto [t, n] :
       {std::pair{0.0f, 0.0f}, {100.0f, 100.0f}, {-100.0f, -100.0f}, {-100.0f, 100.0f}, {400.0f, 0.0f}}) {
    const auto w = JWWhiteBalanceGains(t, n);
    EXPECT_NEAR(0.2126f * w[0] + 0.7152f * w[1] + 0.0722f * w[2], 1.0f, 1e-5f) << t << "," << n;
    for (int i = 0; i < 3; ++i) EXPECT_GT(w[i], 0.0f);
  }
  // The blue gain floors at 0.05 before normalising.
  const auto hot = JWWhiteBalanceGains(400, 0);
  // Dividing by green removes the common scale factor. At temperature 50 this ratio is 0.825, a
  // drop of 0.175; the same slope at 400 would give -0.4, so the floor decides.
  EXPECT_NEAR(hot[2] / hot[1], 0.05f, 1e-5f);
  JWAdjustValues v;
  v.slots[1] = 50;
  // Compared exactly: the uniform has to carry the function's gains with no further scaling. Tint
  // stays at its default, matching the 0 passed above.
  EXPECT_EQ(uniformOf(bind(v), "uWB"), (std::vector<float>{g[0], g[1], g[2]}));
}

TEST_F(DevelopUniformsTest, TheFourLooksAndTheNeutralRow) {
  // Ids 0, 5 and -1 lie outside the four looks and must give the neutral row: no channel mixing,
  // saturation and gain 1, the rest 0. Reading past either end of the look table would show up
  // here.
  struct Case {
    int32_t id;
    float on;
    std::vector<float> r;
    float sat, mono;
    std::vector<float> monoW;
    float contrast, lift, gain;
    std::vector<float> shadow, high;
  } cases[] = {
      {0, 0, {1, 0, 0}, 1, 0, {0, 0, 0}, 0, 0, 1, {0, 0, 0}, {0, 0, 0}},
      {5, 0, {1, 0, 0}, 1, 0, {0, 0, 0}, 0, 0, 1, {0, 0, 0}, {0, 0, 0}},
      {-1, 0, {1, 0, 0}, 1, 0, {0, 0, 0}, 0, 0, 1, {0, 0, 0}, {0, 0, 0}},
      {1, 1, {1, 0, 0}, 1, 1, {0.299f, 0.587f, 0.114f}, 0.1f, 0, 1, {0, 0, 0}, {0, 0, 0}},
      {2,
       1,
       {0.97f, 0.05f, -0.02f},
       0.85f,
       0,
       {0, 0, 0},
       -0.1f,
       0.035f,
       0.975f,
       {-0.006f, 0.008f, 0.004f},
       {0.018f, 0.008f, -0.014f}},
      {3,
       1,
       {1.07f, -0.05f, -0.02f},
       1.22f,
       0,
       {0, 0, 0},
       0.22f,
       0,
       1,
       {-0.006f, 0, 0.008f},
       {0.01f, 0.004f, -0.008f}},
      {4, 1, {1, 0, 0}, 1, 1, {0.24f, 0.56f, 0.2f}, 0.35f, 0, 1, {0, 0, 0}, {0.008f, 0.004f, -0.004f}},
  };
  // All values are compared even when uLookOn is 0, so the neutral numbers must really be written.
  // Equality is exact because the constants reach the uniforms without arithmetic.
  for (const Case& c : cases) {
    JWAdjustValues v;
    v.lookId = c.id;
    const DevelopEffectBuilder b = bind(v);
    EXPECT_EQ(scalarOf(b, "uLookOn"), c.on) << c.id;
    EXPECT_EQ(uniformOf(b, "uLookR"), c.r) << c.id;
    EXPECT_EQ(scalarOf(b, "uLookSat"), c.sat) << c.id;
    EXPECT_EQ(scalarOf(b, "uLookMono"), c.mono) << c.id;
    EXPECT_EQ(uniformOf(b, "uLookMonoW"), c.monoW) << c.id;
    EXPECT_EQ(scalarOf(b, "uLookContrast"), c.contrast) << c.id;
    EXPECT_EQ(scalarOf(b, "uLookLift"), c.lift) << c.id;
    EXPECT_EQ(scalarOf(b, "uLookGain"), c.gain) << c.id;
    EXPECT_EQ(uniformOf(b, "uLookShadow"), c.shadow) << c.id;
    EXPECT_EQ(uniformOf(b, "uLookHigh"), c.high) << c.id;
  }
  EXPECT_STREQ(JWLookFor(2).name, "kodak-portra-400");
  // The table checks just the red row of the colour matrix; this one reads the blue row of look 3.
  // The coefficients add up to 1 (-0.03 + 0.06 + 0.97), as in the red rows above, so grey stays
  // grey.
  EXPECT_EQ(uniformOf(bind([] {
                        JWAdjustValues v;
                        v.lookId = 3;
                        return v;
                      }()),
                      "uLookB"),
            (std::vector<float>{-0.03f, 0.06f, 0.97f}));
}

TEST_F(DevelopUniformsTest, LuminanceWeightsOfALinearNodeSpaceAreItsYRow) {
  const int rec2020 = JWNodeColorSpaceIndex("rec2020");
  const int srgbGamma = JWNodeGammaIndex("srgb");
  // Index 0 is the working space, so an index above 0 is needed for the rows below to test a
  // different space.
  ASSERT_GT(rec2020, 0);
  Matrix3d m{};
  // Builds the reference matrix from the Rec. 2020 primaries and the D65 white point,
  // independently of the node-space table. It is stored row by row, so entries 3 to 5 are the Y
  // row, the luminance weights.
  ASSERT_TRUE(JWRGBToXYZFromPrimaries(0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329, m));
  // Just a linear RGB space gives weights of its own. With a gamma, or with hsl, lab or xyz, the
  // Rec. 709 weights are used and the mask switch goes off. The index -3 acts like the working
  // space and keeps the mask.
  struct Case {
    int space, gamma;
    bool fromNode;
    std::array<float, 3> want;
    float hasMask; // with a real mask bound
  } cases[] = {
      {rec2020, 0, true, {float(m[3]), float(m[4]), float(m[5])}, 1},
      {0, 0, false, {0.2126f, 0.7152f, 0.0722f}, 1},
      {rec2020, srgbGamma, false, {0.2126f, 0.7152f, 0.0722f}, 0},
      {JWNodeColorSpaceIndex("hsl"), 0, false, {0.2126f, 0.7152f, 0.0722f}, 0},
      {JWNodeColorSpaceIndex("lab"), 0, false, {0.2126f, 0.7152f, 0.0722f}, 0},
      {JWNodeColorSpaceIndex("xyz"), 0, false, {0.2126f, 0.7152f, 0.0722f}, 0},
      {-3, 0, false, {0.2126f, 0.7152f, 0.0722f}, 1},
  };
  for (const Case& c : cases) {
    // Starts at the opposite of the expected answer, so the check fails if the function leaves the
    // flag unwritten.
    bool from = !c.fromNode;
    const auto w = JWNodeLuminanceFor(c.space, c.gamma, &from);
    EXPECT_EQ(from, c.fromNode) << c.space;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[size_t(i)], c.want[size_t(i)], 1e-6f) << c.space;
    JWAdjustValues v;
    v.nodeColorSpace = c.space;
    v.nodeGamma = c.gamma;
    // A mask is reported as bound in all rows, so a uHasMask of 0 below comes from the node space
    // and not from a missing mask.
    const DevelopEffectBuilder b = bind(v, false, true);
    EXPECT_EQ(uniformOf(b, "kLum"), (std::vector<float>{w[0], w[1], w[2]})) << c.space;
    EXPECT_EQ(scalarOf(b, "uHasMask"), c.hasMask) << c.space << "/" << c.gamma;
  }
  EXPECT_NEAR(m[4], 0.6780, 1e-3); // Rec. 2020's green weight
}

TEST_F(DevelopUniformsTest, NodeUniformsCarryTheSpacesMatrices) {
  // One builder serves the whole test without a picture, so each call must overwrite what the call
  // before it left in the node uniforms.
  DevelopEffectBuilder b;
  // False means that no conversion is needed. The matrix is still written as identity, whose green
  // row is 0, 1, 0.
  EXPECT_FALSE(JWSetNodeUniforms(b, 0, 0));
  EXPECT_EQ(uniformOf(b, "uNodeToG"), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(scalarOf(b, "uNodeOn"), 0.0f);
  const int p3 = JWNodeColorSpaceIndex("p3-d65");
  EXPECT_TRUE(JWSetNodeUniforms(b, p3, 0));
  const JWNodeSpace s = JWNodeSpaceFor(p3, 0);
  // Both matrices are stored row by row: the blue row of the matrix to the node space is entries 6
  // to 8, and the red row of the way back is entries 0 to 2.
  EXPECT_EQ(uniformOf(b, "uNodeToB"), (std::vector<float>{float(s.to[6]), float(s.to[7]), float(s.to[8])}));
  EXPECT_EQ(uniformOf(b, "uNodeFromR"),
            (std::vector<float>{float(s.from[0]), float(s.from[1]), float(s.from[2])}));
  EXPECT_TRUE(JWSetNodeUniforms(b, JWNodeColorSpaceIndex("lab"), 0));
  EXPECT_EQ(scalarOf(b, "uNodeModel"), 3.0f);
  // A gamma alone is enough to switch the node conversion on, even in the working space.
  EXPECT_TRUE(JWSetNodeUniforms(b, 0, JWNodeGammaIndex("srgb")));
  EXPECT_EQ(scalarOf(b, "uNodeTF"), 1.0f);
}

// An active flag is not enough on its own: the image has to exist and, for the channel curves,
// have a second row.
TEST_F(DevelopUniformsTest, CurveAndHslSwitchesFollowTheirImages) {
  const RasterRef oneRow = flatHalf(1024, 1, 0.5f), twoRows = flatHalf(1024, 2, 0.5f);
  // One row with both flags set gives the tone curve but no channel curves. One row with just the
  // channel flag gives neither, so the image is not bound and the placeholder takes the slot. A
  // null image does the same whatever the flags say.
  struct Case {
    RasterRef image;
    bool curve, channels;
    float curveOn, chanOn;
    bool bound;
  } cases[] = {
      {oneRow, true, true, 1, 0, true},   {oneRow, false, true, 0, 0, false},
      {twoRows, false, true, 0, 1, true}, {twoRows, true, true, 1, 1, true},
      {nullptr, true, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    JWAdjustValues v;
    v.toneCurveImage = c.image;
    v.toneCurveActive = c.curve;
    v.rgbCurvesActive = c.channels;
    const DevelopEffectBuilder b = bind(v);
    EXPECT_EQ(scalarOf(b, "uCurveOn"), c.curveOn);
    EXPECT_EQ(scalarOf(b, "uCurveChanOn"), c.chanOn);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::curveTex).image,
              c.bound ? c.image : developPlaceholderRaster());
  }
  JWAdjustValues v;
  v.hslImage = flatHalf(1024, 6, 0.5f);
  // The image is set but hslActive is not, so the stage stays off; the same record with the flag
  // added switches it on below.
  EXPECT_EQ(scalarOf(bind(v), "uHSLOn"), 0.0f);
  v.hslActive = 1;
  const DevelopEffectBuilder b = bind(v);
  EXPECT_EQ(scalarOf(b, "uHSLOn"), 1.0f);
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::hslTex).image, v.hslImage);
}

// The settings hold just slider values here, no images. The binding has to build both strips
// itself and set the switch along with the child; a switch without its strip would make the stage
// sample the placeholder.
TEST_F(DevelopUniformsTest, GradingAndGrayMixStripsSwitchTheirStages) {
  JWAdjustValues v;
  v.slots[79] = 40; // gray mix red
  v.slots[63] = 30; // shadows hue
  v.slots[64] = 50; // shadows saturation
  const DevelopEffectBuilder b = bind(v);
  EXPECT_EQ(scalarOf(b, "uBWOn"), 1.0f);
  EXPECT_NE(b.inputs().child(DevelopChildSlot::bwTex).image, developPlaceholderRaster());
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::bwTex).image->width(), 1024);
  EXPECT_EQ(scalarOf(b, "uCGOn"), 1.0f);
  // The grading strip has two rows, which tells it from a one-row strip bound to the slot by
  // mistake.
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::cgTex).image->height(), 2);
}

TEST_F(DevelopUniformsTest, LutStepsWithACountingReBaker) {
  // Index and gamma are looked up by name, so the test does not depend on the order of the
  // node-space tables.
  const int rec2020 = JWNodeColorSpaceIndex("rec2020");
  const int srgbGamma = JWNodeGammaIndex("srgb");
  const RasterRef lut = flatHalf(4, 2, 0.5f), rebaked = flatHalf(9, 3, 0.25f);
  int calls = 0;
  bool answer = true;
  std::vector<int> lastArgs;
  DevelopUniformServices sv;
  sv.rebaseLUT = [&](const RasterRef& image, int32_t size, int32_t space, int32_t gamma, int32_t node,
                     int32_t* outSize) {
    ++calls;
    EXPECT_EQ(image, lut);
    lastArgs = {size, space, gamma, node};
    *outSize = 3;
    return answer ? rebaked : RasterRef();
  };
  JWInstallDevelopUniformServices(sv);
  // A size below 2 counts as no LUT, yet the domain is still written. After re-baking, size and
  // domain describe the new raster (3 and 0); when the re-baker declines, the old raster keeps its
  // own (2 and 1). The row with a chosen node space takes its expected values from
  // JWLUTNeedsRebase, since that function decides whether a plain LUT needs the step.
  struct Case {
    const char* what;
    RasterRef image;
    int size, domain, space, gamma, nodeSpace, chosen;
    bool rebakes;
    int calls;
    float has, wantSize, wantDomain;
    RasterRef bound;
  } cases[] = {
      {"absent", nullptr, 2, 0, 0, 0, 0, 0, true, 0, 0, 1, 0, developPlaceholderRaster()},
      {"size 1 counts as absent", lut, 1, 1, 0, 0, 0, 0, true, 0, 0, 1, 1, developPlaceholderRaster()},
      {"sRGB LUT, working node", lut, 2, 0, 0, 0, 0, 0, true, 0, 1, 2, 0, lut},
      {"LUT authored in Rec.2020 linear", lut, 2, 1, rec2020, 0, 0, 0, true, 1, 1, 3, 0, rebaked},
      {"re-baker declines", lut, 2, 1, rec2020, 0, 0, 0, false, 1, 1, 2, 1, lut},
      {"node space chosen, plain LUT: read as sRGB", lut, 2, 0, 0, 0, rec2020, 1, true,
       JWLUTNeedsRebase(0, srgbGamma) ? 1 : 0, 1, JWLUTNeedsRebase(0, srgbGamma) ? 3.0f : 2.0f, 0,
       JWLUTNeedsRebase(0, srgbGamma) ? rebaked : lut},
      {"node space not chosen is ignored", lut, 2, 2, 0, 0, rec2020, 0, true, 0, 1, 2, 2, lut},
  };
  for (const Case& c : cases) {
    // Counter and answer are captured by reference, so they can be set for each row without
    // installing the service again.
    calls = 0;
    answer = c.rebakes;
    JWAdjustValues v;
    v.lutImage = c.image;
    v.lutSize = c.size;
    v.lutDomain = c.domain;
    v.lutInputSpace = c.space;
    v.lutInputGamma = c.gamma;
    v.nodeColorSpace = c.nodeSpace;
    v.workingSpaceChosen = uint8_t(c.chosen);
    const DevelopEffectBuilder b = bind(v);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(scalarOf(b, "uHasLUT"), c.has) << c.what;
    EXPECT_EQ(scalarOf(b, "uLUTSize"), c.wantSize) << c.what;
    EXPECT_EQ(scalarOf(b, "uLUTDomain"), c.wantDomain) << c.what;
    // Compares the raster itself, not just the size, so a bound original with the re-baked size
    // would fail.
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::lutTex).image, c.bound) << c.what;
  }
  // The re-baker hears the LUT's size and input pair and the develop's node space.
  calls = 0;
  answer = true;
  JWAdjustValues v;
  v.lutImage = lut;
  v.lutSize = 2;
  v.lutInputSpace = rec2020;
  v.nodeColorSpace = JWNodeColorSpaceIndex("p3-d65");
  v.workingSpaceChosen = 1;
  bind(v);
  // The order is size, input space, input gamma, node space. The two spaces differ, so swapped
  // arguments would show.
  EXPECT_EQ(lastArgs, (std::vector<int>{2, rec2020, 0, JWNodeColorSpaceIndex("p3-d65")}));
}

TEST_F(DevelopUniformsTest, TheNodeKeyAndTheLocalMaps) {
  // No mask reader is installed here: a mask list never reads, so it yields no maps and no key.
  struct Case {
    const char* what;
    uint8_t limits;
    const char* masks;
    const char* spots;
    bool zeroKey;
  } cases[] = {
      {"spots alone under the blend switch take the zero entry", 1, "", "[{}]", true},
      {"spots without the blend switch", 0, "", "[{}]", false},
      {"nothing to key", 1, "", "", false},
      {"an unreadable mask list keys nothing", 1, "{\"masks\":[]}", "", false},
  };
  for (const Case& c : cases) {
    JWAdjustValues v;
    v.maskLimitsNode = c.limits;
    v.masksJson = c.masks;
    v.spotsJson = c.spots;
    // With this mark the binding skips the healing step, so the near-empty spot record serves just
    // to make the list non-empty.
    v.spotsApplied = 1; // the shader maker healed the source already
    const DevelopEffectBuilder b = bind(v);
    EXPECT_EQ(scalarOf(b, "uKeyOn"), c.zeroKey ? 1.0f : 0.0f) << c.what;
    const DevelopChild& key = b.inputs().child(DevelopChildSlot::keyTex);
    // The zero entry is one shared raster, so the comparison tells it from the placeholder,
    // although both are 1 × 1.
    EXPECT_EQ(key.image, c.zeroKey ? JWNodeKeyZeroEntry().image : developPlaceholderRaster()) << c.what;
    EXPECT_EQ(key.toImage[0], 1.0f) << c.what; // 1 × 1 either way
    EXPECT_EQ(scalarOf(b, "uLocOn"), 0.0f) << c.what;
    for (DevelopChildSlot s : {DevelopChildSlot::locA, DevelopChildSlot::locB, DevelopChildSlot::locC})
      EXPECT_EQ(b.inputs().child(s).image, developPlaceholderRaster()) << c.what;
  }
}

// A raster tagged by its grey value, so that the test can tell which step made it.
RasterRef tagged(float v) {
  return flatHalf(4, 4, v);
}

TEST_F(DevelopUniformsTest, TheSourceIsNestedSpotsNoiseProfileCalibration) {
  // EXPECT_EQ on a RasterRef compares the shared pointers and not the pixels, so each step can be
  // checked for receiving exactly the raster that the step before it returned.
  const RasterRef source = tagged(0.1f), spotted = tagged(0.2f), denoised = tagged(0.3f),
                  profiled = tagged(0.4f), calibrated = tagged(0.5f);
  std::vector<std::string> order;
  // Captured by reference and changed before the second and third runs, because what comes before
  // the profile pass differs: denoised, then the source itself, then spotted.
  RasterRef profileInput = denoised; // what the profile pass must find as "src"
  DevelopPreparationServices prep;
  // This step and the next take a raster and return a new one. The profile and calibration passes
  // below work on the builder instead.
  prep.spotsStep = [&](const RasterRef& image, const JWAdjustValues&) {
    order.push_back("spots");
    EXPECT_EQ(image, source);
    return spotted;
  };
  prep.noiseReductionStep = [&](const RasterRef& image, const JWAdjustValues&) {
    order.push_back("nr");
    EXPECT_EQ(image, spotted);
    return denoised;
  };
  JWInstallDevelopPreparationServices(prep);
  DevelopUniformServices sv;
  // A pass reads "src" from the builder and puts its result back under the same name; that is how
  // the next pass finds it.
  sv.cameraProfilePass = [&](DevelopEffectBuilder& b, const std::string& key, const std::string& path) {
    order.push_back("profile");
    EXPECT_EQ(key, "Camera Standard");
    EXPECT_EQ(path, "/pictures/a.dng");
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, profileInput);
    DevelopChild c;
    c.image = profiled;
    b.setChild("src", c);
  };
  // Has to find the profiled picture, so it fails if it runs before the profile pass or if that
  // pass's result was not put back.
  sv.calibrationPass = [&](DevelopEffectBuilder& b, const std::array<float, 6>& calibration) {
    order.push_back("calibration");
    EXPECT_EQ(calibration, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, profiled);
    DevelopChild c;
    c.image = calibrated;
    b.setChild("src", c);
  };
  JWInstallDevelopUniformServices(sv);

  JWAdjustValues v;
  v.spotsJson = "[{\"x\":0.5}]";
  // Turns luminance noise reduction on; without it the noise step would have no reason to run.
  v.slots[57] = 20;
  v.profileKey = "Camera Standard";
  v.sourcePath = "/pictures/a.dng";
  // Slots 95 to 100 get 1 to 6. Six different values make a swapped or shifted slot visible in the
  // calibration pass.
  for (int i = 0; i < 6; ++i) v.slots[size_t(95 + i)] = float(i + 1);
  DevelopEffectBuilder b = boundBuilder(source);
  JWSetDevelopUniforms(b, v, 1.0f, false, false, false);
  EXPECT_EQ(order, (std::vector<std::string>{"spots", "nr", "profile", "calibration"}));
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, calibrated);
  // The raw child is the picture before noise reduction but after spot healing, so blending it
  // back cannot bring the healed spots back.
  EXPECT_EQ(b.inputs().child(DevelopChildSlot::srcRaw).image, spotted);
  EXPECT_EQ(scalarOf(b, "uNROn"), 1.0f);
  EXPECT_EQ(v.spotsApplied, 0); // the caller's record is not touched

  // Steps already applied by the shader maker are not repeated; the noise switch still reads 1.
  order.clear();
  // With both marks set, the source counts as already healed and denoised, so the profile pass has
  // to find it unchanged.
  v.spotsApplied = 1;
  v.noiseReductionApplied = 1;
  profileInput = source;
  DevelopEffectBuilder again = boundBuilder(source);
  JWSetDevelopUniforms(again, v, 1.0f, false, false, false);
  EXPECT_EQ(order, (std::vector<std::string>{"profile", "calibration"}));
  EXPECT_EQ(scalarOf(again, "uNROn"), 1.0f);

  // The separate step switched off: the noise-reduction pass runs instead and sets the switch.
  order.clear();
  v.spotsApplied = 0;
  v.noiseReductionApplied = 0;
  // The pass works on the builder and sets uNROn itself; the separate step gets that switch from
  // the binding.
  sv.noiseReductionPass = [&](DevelopEffectBuilder& builder, JWAdjustValues&) {
    order.push_back("nr pass");
    EXPECT_EQ(builder.inputs().child(DevelopChildSlot::src).image, spotted);
    builder.setUniform("uNROn", 1.0f);
  };
  // The changed services have to be installed again before the third run. The preparation services
  // from above stay in place, so the absence of "nr" in the order shows that the separate step was
  // really skipped.
  JWInstallDevelopUniformServices(sv);
  JWSetSeparateNoiseStep(false);
  profileInput = spotted;
  DevelopEffectBuilder pass = boundBuilder(source);
  JWSetDevelopUniforms(pass, v, 1.0f, false, false, false);
  EXPECT_EQ(order, (std::vector<std::string>{"spots", "nr pass", "profile", "calibration"}));
  // The pass leaves no separate picture from before noise reduction to keep.
  EXPECT_FALSE(pass.inputs().child(DevelopChildSlot::srcRaw).bound());
  EXPECT_EQ(scalarOf(pass, "uNROn"), 1.0f);
}

// A noise-reduced develop holds the picture before noise reduction only where the node key blends
// it back: without the key, a source its caller lets go of ends while the develop's shader lives (a
// 24 MP source beside its noise-reduced copy and the output was 183 MiB at a render's peak).
TEST_F(DevelopUniformsTest, TheShaderLetsTheSourceGoUnlessTheKeyBlendsItBack) {
  const RasterRef denoised = tagged(0.3f);
  DevelopPreparationServices prep;
  // Returns no raster, so the develop carries on with the source itself. That makes the source the
  // picture which the raw child may hold in the row with the key.
  prep.spotsStep = [](const RasterRef&, const JWAdjustValues&) { return RasterRef(); };
  prep.noiseReductionStep = [&](const RasterRef&, const JWAdjustValues&) { return denoised; };
  JWInstallDevelopPreparationServices(prep);
  struct Case {
    const char* what;
    bool key;
  } cases[] = {{"no key", false}, {"the spots limit the node: key on", true}};
  for (const Case& c : cases) {
    // Made inside the loop and not captured by a service, so that apart from this variable the
    // shader alone can keep it alive.
    RasterRef source = tagged(0.1f);
    // Watches the raster without owning it; a second RasterRef here would keep it alive and defeat
    // the test.
    const std::weak_ptr<const Raster> watched = source;
    JWAdjustValues v;
    v.slots[57] = 20; // luminance noise reduction
    if (c.key) {
      v.spotsJson = "[{\"x\":0.5}]";
      v.maskLimitsNode = 1;
    }
    const DevelopShader shader = JWDevelopShaderFor(source, v, false);
    // An ASSERT because the shader is dereferenced right after.
    ASSERT_TRUE(shader) << c.what;
    EXPECT_EQ(shader->child(DevelopChildSlot::src).image, denoised) << c.what;
    EXPECT_EQ(shader->u.uKeyOn > 0.5f, c.key) << c.what;
    // Drops the test's own reference. The shader must still be alive at this point, as the
    // question is whether it holds the source.
    source.reset();
    EXPECT_EQ(watched.expired(), !c.key) << c.what;
    EXPECT_EQ(shader->child(DevelopChildSlot::srcRaw).bound(), c.key) << c.what;
  }
}

// The controls of an ordinary edit as settings, and the same edit as the kernel's uniforms written
// by hand over the rest values.
constexpr float kSCurveX[4] = {0.0f, 0.25f, 0.75f, 1.0f};
// A gentle S: 0.25 goes down to 0.21 and 0.75 up to 0.79, with both ends fixed, so contrast rises
// around the middle.
constexpr float kSCurveY[4] = {0.0f, 0.21f, 0.79f, 1.0f};

// The three channel curves are empty. Both sides of the comparison build their curve here, so they
// have the same points.
RasterRef sCurve() {
  const std::array<JWCurvePoints, 3> noChannels{};
  return JWCurveLUTImage(kSCurveX, kSCurveY, 4, true, noChannels, nullptr);
}

// Has to stay in step with writeTypicalByHand, which states the same edit in the kernel's units.
// Slot 3 holds 15 here and uContrast 0.15 there; slot 25 holds -40 and uHighlights -0.4. Exposure
// in slot 0 is in stops and is the same number in both.
JWAdjustValues typicalSettings() {
  JWAdjustValues v;
  v.slots[0] = 0.35f;
  v.slots[3] = 15;
  v.slots[25] = -40;
  v.slots[4] = 30;
  v.slots[26] = 10;
  v.slots[27] = -10;
  v.slots[5] = 10;
  v.slots[29] = 20;
  v.slots[12] = 40;
  v.slots[13] = 1;
  v.slots[14] = 25;
  v.slots[60] = 25;
  v.toneCurveImage = sCurve();
  v.toneCurveActive = 1;
  return v;
}

void writeTypicalByHand(DevelopEffectBuilder& b) {
  DevelopUniforms& u = b.inputs().u;
  // Kept because the next line overwrites the whole struct, including values that come from the
  // picture and not from the edit.
  const DevelopUniforms bound = u;
  u = restDevelopUniforms();
  // Grain scale and source size come from the image-space binding. With rest values here the two
  // develops would differ for a reason that has nothing to do with the settings.
  u.uGrainIX = bound.uGrainIX, u.uGrainIY = bound.uGrainIY;
  u.uSrcSize = bound.uSrcSize, u.uSrcPerCanvas = bound.uSrcPerCanvas;
  u.uExposure = 0.35f, u.uContrast = 0.15f, u.uHighlights = -0.4f, u.uShadows = 0.3f;
  u.uWhites = 0.1f, u.uBlacks = -0.1f, u.uSaturation = 0.1f, u.uClarity = 0.2f;
  u.uTextureRadius = 2.5f; // full size: the texture and clarity radius unscaled
  u.uSharpAmount = 0.4f, u.uSharpRadius = 1.0f, u.uSharpDetail = 0.25f;
  u.uCurveOn = 1;
  u.uPreserveColors = 1;
  // Follows the raw child instead of a fixed 1, so the switch agrees with what the preparation
  // really bound.
  u.uNROn = b.inputs().child(DevelopChildSlot::srcRaw).bound() ? 1.0f : 0.0f;
  DevelopChild placeholder;
  placeholder.image = developPlaceholderRaster();
  placeholder.tiling = ChildTiling::clamp;
  // Stages that this edit leaves off get the placeholder, as in the binding from settings. The
  // source and the raw child are not in the list and stay as prepared.
  for (const char* name : {"cgTex", "hslTex", "bwTex", "lutTex", "locA", "locB", "locC", "keyTex"})
    b.setChild(name, placeholder);
  DevelopChild curve;
  curve.image = sCurve();
  curve.tiling = ChildTiling::clamp;
  b.setChild("curveTex", curve);
}

TEST_F(DevelopUniformsTest, TheTypicalEditFromSettingsDevelopsAsItsUniformsWrittenByHand) {
  const RasterRef card = pm::test::makeDevelopCard();
  const JWAdjustValues settings = typicalSettings();
  // The image-space uniforms as the mask-child binder writes them, in both develops.
  DevelopBinders binders;
  binders.setMaskChild = gpu_test_device::restBinders().setMaskChild;
  // setUniforms is left empty for the first develop, so the uniforms come from the settings by the
  // ordinary route.
  JWInstallDevelopBinders(binders);
  std::vector<uint16_t> fromSettings, byHand;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(JWDevelopToF16Raster(card, settings, false, fromSettings, &w, &h));

  // The second develop gets the same settings, so its preparation is the same, but its uniforms
  // ignore them and come from the hand-written set.
  binders.setUniforms = [](DevelopEffectBuilder& b, const JWAdjustValues&, float) { writeTypicalByHand(b); };
  JWInstallDevelopBinders(binders);
  ASSERT_TRUE(JWDevelopToF16Raster(card, settings, false, byHand, &w, &h));
  // Stops before the loop below, which indexes both buffers by the size of one.
  ASSERT_EQ(fromSettings.size(), byHand.size());
  ASSERT_EQ(fromSettings.size(), size_t(pm::test::kCardW) * pm::test::kCardH * 4);

  // Within one half-float step of each other, value by value.
  int worst = 0;
  // The tolerance grows with the value: it is the distance to the next half float, about 0.00049
  // at 0.5. Near zero a floor of 6.0e-8, roughly the smallest half-float step, takes over. Despite
  // its name, worst counts the values outside the tolerance.
  for (size_t i = 0; i < byHand.size(); ++i) {
    const float a = halfToFloat(fromSettings[i]), c = halfToFloat(byHand[i]);
    const float step = std::max(std::fabs(halfToFloat(uint16_t(byHand[i] + 1)) - c), 6.0e-8f);
    if (std::fabs(a - c) > step) ++worst;
  }
  EXPECT_EQ(worst, 0);
  // And the edit did something: the develop is not the rest picture.
  JWInstallDevelopBinders(binders);
  std::vector<uint16_t> rest;
  // Binds the rest uniforms and keeps the source size and scale of the picture, so that the
  // baseline differs by the edit and not by its geometry.
  binders.setUniforms = [](DevelopEffectBuilder& b, const JWAdjustValues&, float) {
    const DevelopUniforms bound = b.inputs().u;
    b.inputs().u = restDevelopUniforms();
    b.inputs().u.uSrcSize = bound.uSrcSize, b.inputs().u.uSrcPerCanvas = bound.uSrcPerCanvas;
  };
  JWInstallDevelopBinders(binders);
  ASSERT_TRUE(JWDevelopToF16Raster(card, JWAdjustValues(), false, rest, &w, &h));
  // Guards against an empty match: if both develops had ignored the edit, they would agree with
  // each other and also with this picture.
  EXPECT_NE(rest, fromSettings);
}

} // namespace pm::develop::develop_uniforms_test
