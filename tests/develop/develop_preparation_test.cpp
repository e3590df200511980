// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the develop's preparation: section bypass, the desaturate-white anchor, source binding
// through the spots and noise-reduction steps, DNG baseline exposure, decode size and masked blend.
#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"

#include "develop/float_half.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pm::develop::develop_preparation_test {

// Every test starts and ends with the stand-ins.
class DevelopPreparation : public ::testing::Test {
protected:
  // The installed services and the noise-reduction switch are shared by the whole process, so a
  // test that ran earlier could otherwise decide what this one calls.
  void SetUp() override {
    JWInstallDevelopPreparationServices({});
    JWSetSeparateNoiseReductionStep(true);
  }
  // Many tests install lambdas that capture their own locals by reference. Those locals are gone
  // once the test body returns, so the lambdas must be replaced here before anything can call them
  // again.
  void TearDown() override {
    JWInstallDevelopPreparationServices({});
    JWSetSeparateNoiseReductionStep(true);
  }
};

// A record whose every slot is off its default.
JWAdjustValues movedValues() {
  // Slot k is moved by 7 + k, so slot 0 is off by 7 and slot 10 by 17. The offset is never zero,
  // so a slot that was reset can be told from one left alone.
  JWAdjustValues v;
  for (int k = 0; k < kAdjustSlotCount; ++k) v.slots[size_t(k)] = adjustSlotDefault(k) + 7.0f + float(k);
  return v;
}

// Both ends are included: range(0, 10) gives eleven slots, and a range with a above b gives none.
std::set<int> range(int a, int b) {
  std::set<int> s;
  for (int k = a; k <= b; ++k) s.insert(k);
  return s;
}

// Checks that exactly the slots of `reset` are at their defaults and the others untouched.
void expectSlotsReset(const JWAdjustValues& v, const std::set<int>& reset, const char* what) {
  // The expected values are rebuilt here rather than passed in, so this only works on settings
  // whose slots came from movedValues().
  const JWAdjustValues moved = movedValues();
  for (int k = 0; k < kAdjustSlotCount; ++k) {
    const float want = reset.count(k) ? adjustSlotDefault(k) : moved.slots[size_t(k)];
    EXPECT_EQ(v.slots[size_t(k)], want) << what << " slot " << k;
  }
}

TEST_F(DevelopPreparation, BypassBasicAndHslOnceResetsOnlyThoseSections) {
  JWAdjustValues v = movedValues();
  v.desatWhiteMax = 0.4f;
  v.lookId = 2;
  v.masksJson = "[1]";
  v.toneCurveActive = 1;
  v.sectionsBypassed = kBypassBasic | kBypassHSL;
  bool curve = false;
  JWApplySectionBypass(v, &curve);
  // The two sections together own slots 0 to 10, 24 to 54 and 79 to 86. Everything between, such
  // as 11 to 23, has to keep its moved value.
  std::set<int> reset = range(0, 10);
  for (const std::set<int>& part : {range(24, 30), range(31, 54), range(79, 86)})
    reset.insert(part.begin(), part.end());
  expectSlotsReset(v, reset, "0x201");
  // The white anchor goes back to 1 along with these sections. The look, the masks and the tone
  // curve flag below belong to sections whose bits are not set, so they stay.
  EXPECT_EQ(v.desatWhiteMax, 1.0f);
  EXPECT_EQ(v.sectionsBypassed, 0);
  // The out flag tells whether the tone curve section was bypassed, not whether a curve is active:
  // toneCurveActive is still 1 here.
  EXPECT_FALSE(curve);
  EXPECT_EQ(v.lookId, 2);
  EXPECT_EQ(v.masksJson, "[1]");
  EXPECT_EQ(v.toneCurveActive, 1);

  // The mask was cleared: a second call changes nothing.
  const JWAdjustValues before = movedValues();
  // Only the slots and the anchor are moved again. sectionsBypassed stays at the 0 the first call
  // left, which is what makes the second call do nothing.
  v.slots = before.slots;
  v.desatWhiteMax = 0.4f;
  JWApplySectionBypass(v, &curve);
  expectSlotsReset(v, {}, "second call");
  EXPECT_EQ(v.desatWhiteMax, 0.4f);
}

TEST_F(DevelopPreparation, EachBypassBitResetsItsSlots) {
  struct Case {
    int32_t bit;
    std::set<int> slots;
  };
  // Each bit is tried alone. An empty set means that the bit touches no slot; such a section may
  // still reset other fields, which the next test covers.
  const Case cases[] = {
      {kBypassToneCurve, {}},
      {kBypassDetail, {12, 13, 14, 57, 58, 60, 61, 62}}, // edge masking 15 and contrast 59 kept
      {kBypassEffects, {11, 55, 56, 77, 78}},
      {kBypassLUT, {}},
      {kBypassLook, {}},
      {kBypassVignette, {19, 20, 22, 94}}, // roundness 21 and highlight contrast 23 kept
      {kBypassColorGrading, range(63, 76)},
      {kBypassMasks, {}},
      {kBypassDefringe, range(87, 92)},
      {kBypassCalibration, {93, 95, 96, 97, 98, 99, 100}},
      {0x1000, {}}, // beyond the twelve sections: nothing
  };
  for (const Case& c : cases) {
    JWAdjustValues v = movedValues();
    v.sectionsBypassed = c.bit;
    // The out flag is optional, so null is a valid argument here.
    JWApplySectionBypass(v, nullptr);
    expectSlotsReset(v, c.slots, std::to_string(c.bit).c_str());
    // The whole mask is cleared, including a bit that belongs to no section, so settings never
    // carry a bypass into a second application.
    EXPECT_EQ(v.sectionsBypassed, 0);
  }
}

// Covers the state kept outside the slots. Every field is first moved off its rest value, then all
// section bits are applied in one call.
TEST_F(DevelopPreparation, BypassResetsTheSectionsRecords) {
  JWAdjustValues v;
  // A half raster takes four 16-bit values for each pixel, so a 1 x 1 image needs four.
  v.toneCurveImage = Raster::makeHalf(1, 1, std::vector<uint16_t>(4, 0));
  v.toneCurveActive = v.rgbCurvesActive = 1;
  // The rest value of this flag is 1, not 0, so it has to start at 0 for the reset to show.
  v.preserveColors = 0;
  v.printSimulation = 1;
  v.printL0 = 0.2f;
  v.printL1 = 0.7f;
  v.cmykSimulation = 1;
  v.cmykDebug = 3;
  v.lutImage = v.toneCurveImage;
  v.lutSize = 33;
  v.lutDomain = v.lutInputSpace = v.lutInputGamma = 1;
  v.lookId = 4;
  v.wheels.fill(0.5f);
  v.masksJson = "[]";
  v.spotsJson = "[s]";
  v.maskBlendForce = 1;
  v.maskLimitsNode = 1;
  v.sectionsBypassed = kBypassSectionBits;
  bool curve = false;
  JWApplySectionBypass(v, &curve);
  EXPECT_TRUE(curve);
  EXPECT_FALSE(v.toneCurveImage);
  EXPECT_EQ(v.toneCurveActive + v.rgbCurvesActive, 0);
  EXPECT_EQ(v.preserveColors, 1);
  EXPECT_EQ(v.printSimulation, 0);
  EXPECT_EQ(v.printL0, 0.0f);
  // The print range rests at 0 to 1, so the upper end returns to 1 while the lower returns to 0.
  EXPECT_EQ(v.printL1, 1.0f);
  EXPECT_EQ(v.cmykSimulation + v.cmykDebug, 0);
  EXPECT_FALSE(v.lutImage);
  EXPECT_EQ(v.lutSize + v.lutDomain + v.lutInputSpace + v.lutInputGamma, 0);
  EXPECT_EQ(v.lookId, 0);
  EXPECT_EQ(v.wheels, kColorWheelsRest);
  EXPECT_TRUE(v.masksJson.empty());
  EXPECT_EQ(v.spotsJson, "[s]"); // the spots are not a mask section
  EXPECT_EQ(v.maskBlendForce + v.maskLimitsNode, 0);
}

// Builds an opaque half-float picture by repeating `rgb` over the samples of all pixels. One value
// gives a flat grey, three a flat colour, and a list as long as a row makes every row alike. The
// list must not be empty, because its size is the divisor of the index.
RasterRef halfRaster(int w, int h, const std::vector<float>& rgb) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    for (int c = 0; c < 3; ++c)
      px[i * 4 + size_t(c)] = floatToHalfSigned(rgb[(i * 3 + size_t(c)) % rgb.size()]);
    px[i * 4 + 3] = floatToHalf(1.0f);
  }
  return Raster::makeHalf(w, h, std::move(px));
}

// The sRGB decoding curve in double precision, used to work out expected values apart from the
// code under test. For example, an encoded 0.5 becomes about 0.214.
double srgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

TEST_F(DevelopPreparation, DesatWhiteMaxTakesThePercentileOfTheDevelopedProxy) {
  // The fake develop hands the proxy back as encoded values and records what it was asked.
  JWAdjustValues seen;
  bool seenBase = false;
  int32_t proxySide = 0;
  DevelopPreparationServices sv;
  // Since the proxy is returned unchanged, the measurement reads the picture's own samples as
  // sRGB-encoded ones. This is why the expected values below go through srgbToLinear.
  sv.developToF16 = [&](const RasterRef& image, const JWAdjustValues& s, bool base) {
    seen = s;
    seenBase = base;
    proxySide = std::max(image->width(), image->height());
    return image;
  };
  JWInstallDevelopPreparationServices(sv);

  // 200 columns of grey 0..0.995: 64-pixel proxy keeps a ramp whose top is near the image's.
  std::vector<float> ramp;
  // Three equal samples for each of 200 columns make 600 values, exactly one row of the picture,
  // so halfRaster restarts the ramp on every row.
  for (int x = 0; x < 200; ++x)
    for (int c = 0; c < 3; ++c) ramp.push_back(float(x) / 200.0f);
  JWAdjustValues s;
  // These settings are moved so the checks on `seen` can show that the measuring develop gets them
  // at rest, with no curve and with the anchor at 1 instead of 0.3.
  s.slots[8] = -40; // Vibrance
  s.slots[12] = 60; // Sharpness
  s.desatWhiteMax = 0.3f;
  s.toneCurveActive = 1;
  s.toneCurveImage = Raster::makeHalf(1, 1, std::vector<uint16_t>(4, 0));
  float white = 0;
  ASSERT_TRUE(JWDesatWhiteMax(halfRaster(200, 20, ramp), s, true, &white));
  // The 200-pixel long side is shrunk to 64 before the develop runs, so each proxy column averages
  // about three picture columns.
  EXPECT_EQ(proxySide, 64);
  EXPECT_TRUE(seenBase);
  EXPECT_EQ(seen.slots[8], 0.0f);
  EXPECT_EQ(seen.slots[12], 0.0f);
  EXPECT_EQ(seen.desatWhiteMax, 1.0f);
  EXPECT_EQ(seen.toneCurveActive, 0);
  EXPECT_FALSE(seen.toneCurveImage);
  // Near the top encoded grey (199/200 shrunk by area averaging): its linear luminance.
  EXPECT_GT(white, srgbToLinear(0.97));
  // The last of 64 proxy columns holds 1/64 of the pixels, about 1.6 percent, so the 99.5th
  // percentile falls inside it. The 0.002 leaves room for rounding to half floats.
  EXPECT_LE(white, srgbToLinear(0.995) + 0.002);

  // Black reports the floor; values above 1 the ceiling.
  ASSERT_TRUE(JWDesatWhiteMax(halfRaster(80, 80, {0, 0, 0}), s, false, &white));
  // The floor keeps the anchor above zero even when the picture has no light at all.
  EXPECT_EQ(white, 0.02f);
  ASSERT_TRUE(JWDesatWhiteMax(halfRaster(8, 8, {3, 3, 3}), s, false, &white));
  EXPECT_EQ(white, 1.0f);
  // A develop that leaves NaN pixels: they count as black.
  std::vector<uint16_t> nan(8 * 8 * 4, 0x7E00);
  const RasterRef nanRaster = Raster::makeHalf(8, 8, std::move(nan));
  // This develop ignores its input. The 0.5 grey passed below would measure about 0.214, so a
  // result of 0.02 can only come from the NaN pixels.
  DevelopPreparationServices nanDevelop;
  nanDevelop.developToF16 = [&](const RasterRef&, const JWAdjustValues&, bool) { return nanRaster; };
  JWInstallDevelopPreparationServices(nanDevelop);
  ASSERT_TRUE(JWDesatWhiteMax(halfRaster(8, 8, {0.5f}), s, false, &white));
  EXPECT_EQ(white, 0.02f);
  // The echoing develop has to be back before the next case, because the one above would return
  // its NaN raster for that picture too.
  JWInstallDevelopPreparationServices(sv);

  // A single bright pixel in 64 × 64 is above the 99.5th percentile: it does not count.
  std::vector<float> dark(64 * 64 * 3, 0.5f);
  // Only the first pixel turns white. It is 1 of 4096, or 0.02 percent, while the percentile
  // leaves out the top 0.5 percent, about 20 pixels.
  for (int c = 0; c < 3; ++c) dark[size_t(c)] = 1.0f;
  ASSERT_TRUE(JWDesatWhiteMax(halfRaster(64, 64, dark), s, false, &white));
  EXPECT_NEAR(white, srgbToLinear(0.5), 1e-3);
}

TEST_F(DevelopPreparation, DesatWhiteMaxFailuresReportOne) {
  // Starts at 0 so that the 1 checked after the first call must have been written by it: a failure
  // still sets the result, to the anchor's rest value.
  float white = 0;
  EXPECT_FALSE(JWDesatWhiteMax(nullptr, JWAdjustValues(), false, &white));
  EXPECT_EQ(white, 1.0f);
  DevelopPreparationServices sv;
  // A develop that fails returns an empty raster; the measurement must turn that into false rather
  // than read from it.
  sv.developToF16 = [](const RasterRef&, const JWAdjustValues&, bool) { return RasterRef(); };
  JWInstallDevelopPreparationServices(sv);
  EXPECT_FALSE(JWDesatWhiteMax(halfRaster(4, 4, {0.5f}), JWAdjustValues(), false, &white));
  EXPECT_EQ(white, 1.0f);
}

TEST_F(DevelopPreparation, DesatWhiteMaxDevelopsOnTheCpuTwinByDefault) {
  // Binders that leave every stage at rest: the proxy comes back as its own sRGB encoding.
  DevelopBinders binders;
  // With the uniforms at rest the develop only encodes: linear 0.5 becomes about 0.735, and the
  // measurement decodes it back to 0.5. The fake develop used earlier does not encode, so there
  // the same grey gives 0.214.
  binders.setUniforms = [](DevelopEffectBuilder& b, const JWAdjustValues&, float) {
    b.inputs().u = restDevelopUniforms();
  };
  JWInstallDevelopBinders(binders);
  float white = 0;
  ASSERT_TRUE(JWDesatWhiteMax(halfRaster(16, 16, {0.5f, 0.5f, 0.5f}), JWAdjustValues(), false, &white));
  EXPECT_NEAR(white, 0.5f, 0.005f);
  EXPECT_EQ(pm::test::readFile(pm::log::filePath()).find("stand-in: JWDevelopToF16Raster"),
            std::string::npos);
  // The fixture resets the services but not the binders, so the test has to take its own ones out.
  JWInstallDevelopBinders({});
}

TEST_F(DevelopPreparation, SettingsPreparationMeasuresUntilAnotherIsInstalled) {
  JWAdjustValues s;
  s.slots[25] = -40;
  // Set to 0 so that the 0.5 found in the copy must have been measured from the picture.
  s.toneWhite = 0;
  s.toneCurveImage = halfRaster(2, 1, {0.5f});
  const RasterRef image = halfRaster(8, 8, {0.5f});
  const JWAdjustValues copy = JWPrepareDevelopSettings(s, image, true);
  EXPECT_EQ(copy.slots, s.slots);
  EXPECT_NEAR(copy.toneWhite, 0.5f, 0.001f);        // the grey picture's highlight level
  // This compares references, not pixels: the prepared copy points to the same curve raster as the
  // settings it came from.
  EXPECT_EQ(copy.toneCurveImage, s.toneCurveImage); // images shared
  EXPECT_EQ(pm::test::readFile(pm::log::filePath()).find("stand-in: JWPrepareDevelopSettings"),
            std::string::npos);

  DevelopPreparationServices sv;
  // Once installed, this function replaces the measuring altogether. It gets the caller's own
  // raster and base flag, and what it returns is handed back unchanged, hence the exact comparison
  // with 0.8.
  sv.prepareSettings = [&](const JWAdjustValues& in, const RasterRef& img, bool base) {
    EXPECT_EQ(img, image);
    EXPECT_TRUE(base);
    JWAdjustValues out = in;
    out.toneWhite = 0.8f;
    return out;
  };
  JWInstallDevelopPreparationServices(sv);
  EXPECT_EQ(JWPrepareDevelopSettings(s, image, true).toneWhite, 0.8f);
}

// ---- Source binding ----

struct StepFakes {
  // The two steps return different greys, 0.3 and 0.6, from rasters of their own, so a test can
  // tell by reference or by value which step produced the bound image.
  RasterRef healed = halfRaster(4, 4, {0.3f});
  RasterRef denoised = halfRaster(4, 4, {0.6f});
  int spots = 0, nr = 0;
  // When one of these is false, the step returns an empty raster, which stands for a step that had
  // nothing to change.
  bool heal = true, denoise = true;
  // The lambdas capture `this`, so the object must stay in place and outlive every call made
  // through the installed services.
  DevelopPreparationServices services() {
    DevelopPreparationServices sv;
    sv.spotsStep = [this](const RasterRef&, const JWAdjustValues&) {
      ++spots;
      return heal ? healed : nullptr;
    };
    sv.noiseReductionStep = [this](const RasterRef&, const JWAdjustValues&) {
      ++nr;
      return denoise ? denoised : nullptr;
    };
    return sv;
  }
};

TEST_F(DevelopPreparation, BindSourceHealsThenDenoises) {
  const float shift[6] = {2, 0, 1, 0, 2, 1};
  struct Case {
    bool heal, nrSlider, detailBypassed, switchOn;
    bool wantNR;
  };
  // Noise reduction runs only when the slider is moved, the detail section is not bypassed and the
  // separate step is switched on; the last three cases each break one of these. The second case
  // shows that it does not depend on the healing having changed anything.
  const Case cases[] = {
      {true, true, false, true, true}, {false, true, false, true, true},  {true, false, false, true, false},
      {true, true, true, true, false}, {true, true, false, false, false},
  };
  for (const Case& c : cases) {
    StepFakes fakes;
    fakes.heal = c.heal;
    JWInstallDevelopPreparationServices(fakes.services());
    JWSetSeparateNoiseReductionStep(c.switchOn);
    const RasterRef image = halfRaster(4, 4, {0.1f});
    JWAdjustValues s;
    // The bind replaces nodeInput with the healed raster, so later steps that read it start from
    // the healed picture. When the spots step returns nothing, the original stays.
    s.nodeInput = image;
    if (c.nrSlider) s.slots[60] = 20; // ColorNoiseReduction
    if (c.detailBypassed) s.sectionsBypassed = kBypassDetail;
    DevelopEffectBuilder b;
    JWBindDevelopSource(b, image, s, ChildTiling::clamp, ChildSampling::nearest, shift);
    const RasterRef spotted = c.heal ? fakes.healed : image;
    const DevelopChild& src = b.inputs().child(DevelopChildSlot::src);
    const DevelopChild& raw = b.inputs().child(DevelopChildSlot::srcRaw);
    EXPECT_EQ(s.nodeInput, spotted);
    EXPECT_EQ(s.spotsApplied, c.heal ? 1 : 0);
    EXPECT_EQ(src.image, c.wantNR ? fakes.denoised : spotted);
    // The raw child is bound only together with a denoised source, and holds the picture as it was
    // just before noise reduction: healed if there were spots, otherwise the original.
    EXPECT_EQ(raw.image, c.wantNR ? spotted : nullptr);
    EXPECT_EQ(s.noiseReductionApplied, c.wantNR ? 1 : 0);
    EXPECT_EQ(src.tiling, ChildTiling::clamp);
    EXPECT_EQ(src.sampling, ChildSampling::nearest);
    // One entry of the given transform is enough to show that it was carried over, since an
    // identity would have 0 here.
    EXPECT_EQ(src.toImage[2], 1.0f);
    // The spots step is asked exactly once for each bind, even when it returns nothing.
    EXPECT_EQ(fakes.spots, 1);
  }
}

TEST_F(DevelopPreparation, RebindOnlyAnIdentityDecalSource) {
  StepFakes fakes;
  JWInstallDevelopPreparationServices(fakes.services());
  const RasterRef image = halfRaster(4, 4, {0.1f});
  struct Case {
    float sharpness;
    bool detailBypassed;
    ChildSampling want;
  };
  // Sampling follows the sharpness: 30 with the detail section active asks for linear. At 0, or
  // with the section bypassed, nearest is kept.
  const Case cases[] = {{0, false, ChildSampling::nearest},
                        {30, false, ChildSampling::linear},
                        {30, true, ChildSampling::nearest}};
  for (const Case& c : cases) {
    JWAdjustValues s;
    s.slots[12] = c.sharpness;
    if (c.detailBypassed) s.sectionsBypassed = kBypassDetail;
    s.nodeInput = image;
    DevelopEffectBuilder b;
    DevelopChild child;
    child.image = image;
    b.setChild("src", child);
    // Spots must come before noise reduction. The second call moves whatever src holds into
    // srcRaw, so in the other order the raw child would miss the healing.
    JWRebindSourceWithSpots(b, s);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, fakes.healed);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).sampling, c.want);
    EXPECT_EQ(s.nodeInput, fakes.healed);
    EXPECT_EQ(s.spotsApplied, 1);
    JWRebindSourceWithNoiseReduction(b, s);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, fakes.denoised);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).sampling, c.want);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::srcRaw).image, fakes.healed);
    // The step is applied although the noise slider was never moved and the third case bypasses
    // the detail section. Unlike JWBindDevelopSource, the rebind is not held back by either.
    EXPECT_EQ(s.noiseReductionApplied, 1);
  }
  // A moved or clamped source is not rebound.
  for (int variant = 0; variant < 2; ++variant) {
    JWAdjustValues s;
    DevelopEffectBuilder b;
    DevelopChild child;
    child.image = image;
    // A single nonzero offset is enough to stop the transform from being an identity.
    if (variant == 0) child.toImage[2] = 3;
    if (variant == 1) child.tiling = ChildTiling::clamp;
    b.setChild("src", child);
    JWRebindSourceWithSpots(b, s);
    JWRebindSourceWithNoiseReduction(b, s);
    EXPECT_EQ(b.inputs().child(DevelopChildSlot::src).image, image);
    EXPECT_FALSE(b.inputs().child(DevelopChildSlot::srcRaw).bound());
    EXPECT_EQ(s.spotsApplied + s.noiseReductionApplied, 0);
  }
}

// ---- DNG baseline exposure ----

// A one-IFD TIFF with the given entries (tag, type, count, value or offset), values appended.
std::string tinyTiff(bool big, bool dng, int32_t num, int32_t den, uint16_t type = 10, uint32_t count = 1) {
  // Builds the file front to back: an 8-byte header, the directory at offset 8, then the one
  // rational it points to. All numbers go through put16 and put32, so `big` switches the byte
  // order of the whole file.
  std::string out;
  auto put16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i)
      out.push_back(char(big ? (v >> (8 * (1 - i))) & 0xFF : (v >> (8 * i)) & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(char(big ? (v >> (8 * (3 - i))) & 0xFF : (v >> (8 * i)) & 0xFF));
  };
  out += big ? "MM" : "II";
  put16(42);
  put32(8);
  const int entries = dng ? 2 : 1;
  put16(uint32_t(entries));
  // The value follows the header, the entry count, 12 bytes for each entry and the 4-byte link to
  // the next directory. With the DNG tag that is 8 + 2 + 24 + 4 = 38, without it 26.
  const uint32_t valueAt = 8 + 2 + uint32_t(entries) * 12 + 4;
  if (dng) {
    put16(0xC612);
    put16(1);
    put32(4);
    // Four single bytes fit in the entry's value field, so they are stored in place and have no
    // byte order. The explicit length is needed because the text contains zero bytes.
    out += std::string("\x01\x04\x00\x00", 4);
  }
  // TIFF wants directory entries in ascending tag order, so this one has to follow 0xC612.
  put16(0xC62A);
  put16(type);
  put32(count);
  put32(valueAt);
  put32(0);
  // The cast keeps the two's complement bits, so a numerator of -1 is written as 0xFFFFFFFF and
  // reads back as -1 through the signed type.
  put32(uint32_t(num));
  put32(uint32_t(den));
  return out;
}

TEST_F(DevelopPreparation, BaselineExposureReadsOnlyAValidDngValue) {
  struct Case {
    const char* what;
    std::string bytes;
    float want;
  };
  // An unusable file gives 0, which means no change, rather than an error. The complete file is 46
  // bytes; cutting it to 30 ends it just before the value offset of the second entry. The tag has
  // to be a single signed rational, so type 5 and a count of 2 are both refused.
  const Case cases[] = {
      {"little-endian 3/2", tinyTiff(false, true, 3, 2), 1.5f},
      {"big-endian -1/4", tinyTiff(true, true, -1, 4), -0.25f},
      {"not a DNG", tinyTiff(false, false, 3, 2), 0},
      {"value 11", tinyTiff(false, true, 11, 1), 0},
      {"value -10 kept", tinyTiff(false, true, -10, 1), -10},
      {"zero denominator", tinyTiff(false, true, 3, 0), 0},
      {"unsigned rational", tinyTiff(false, true, 3, 2, 5), 0},
      {"count 2", tinyTiff(false, true, 3, 2, 10, 2), 0},
      {"cut short", tinyTiff(false, true, 3, 2).substr(0, 30), 0},
      {"mixed byte order", "IM" + tinyTiff(false, true, 3, 2).substr(2), 0},
      {"empty", "", 0},
  };
  const std::string dir = pm::test::makeTempDir("baseline");
  for (const Case& c : cases) {
    // Each case overwrites the same path, so the reader must look at the file each time and not
    // remember a result by name.
    const std::string path = dir + "/t.tif";
    ASSERT_TRUE(pm::test::writeFile(path, c.bytes));
    EXPECT_EQ(JWDNGBaselineExposure(path), c.want) << c.what;
  }
  EXPECT_EQ(JWDNGBaselineExposure(dir + "/missing.dng"), 0.0f);
}

// A 3-channel record of the given samples (malloc'd like the decoders' records).
struct Record {
  // `pixels` in the image points into the vector below. The record owns the buffer, nobody may
  // free it through the image, and a copied Record would still point at the first one's samples.
  FennicImage image{};
  std::vector<float> pixels;
  // The buffer holds three samples a pixel whatever `channels` says. Another channel count is only
  // meant for records that the code has to leave alone.
  Record(int w, int h, int channels = 3) : pixels(size_t(w) * size_t(h) * 3) {
    // The samples repeat every 97 values and run from -0.1 to about 0.89, so negative ones are
    // scaled too.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 97) / 97.0f - 0.1f;
    image.width = w;
    image.height = h;
    image.channels = channels;
    image.pixels = pixels.data();
  }
};

TEST_F(DevelopPreparation, BaselineExposureOfAnExiftoolTaggedDngScalesTheSamples) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  const std::string dir = pm::test::makeTempDir("dngbase");
  const std::string dng = dir + "/a.dng";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48"}), 0);
  struct Case {
    const char* value;
    float stops;
  };
  // 1.5 stops give a gain of about 2.83. A tag of 11 is refused and reads as 0 stops, so the gain
  // is 1 and the samples must come back unchanged.
  for (const Case& c : {Case{"1.5", 1.5f}, Case{"11", 0.0f}}) {
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original",
                             std::string("-BaselineExposure=") + c.value, dng}),
              0);
    EXPECT_FLOAT_EQ(JWDNGBaselineExposure(dng), c.stops) << c.value;
    // 700 × 400 × 3 samples: more than one parallel chunk, and a partial last one.
    Record r(700, 400);
    const std::vector<float> before = r.pixels;
    JWApplyDNGBaselineExposure(&r.image, dng);
    const float gain = std::exp2(c.stops);
    for (size_t i = 0; i < before.size(); ++i)
      ASSERT_EQ(r.pixels[i], before[i] * gain) << c.value << " sample " << i;
  }
  // A record that is not three channels, or has no pixels, is left alone.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-BaselineExposure=1.5", dng}), 0);
  // The loop left the tag at 11, which has no effect. It had to be set to 1.5 again, or an
  // unchanged record would prove nothing about the channel count.
  Record four(8, 8, 4);
  const std::vector<float> before = four.pixels;
  JWApplyDNGBaselineExposure(&four.image, dng);
  EXPECT_EQ(four.pixels, before);
  // A null record is accepted and does nothing.
  JWApplyDNGBaselineExposure(nullptr, dng);

  // The same tag in a plain TIFF does nothing.
  if (pm::test::haveProgram("convert")) {
    const std::string tif = dir + "/plain.tif";
    ASSERT_EQ(pm::test::run({"convert", "-size", "4x4", "xc:gray", tif}), 0);
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-BaselineExposure=1.5", tif}), 0);
    // Reading the tag back proves that it is in the file, so the 0 below comes from the missing
    // DNG mark and not from a tag that was never written.
    std::string dump;
    pm::test::run({"exiftool", "-s3", "-BaselineExposure", tif}, &dump);
    EXPECT_NE(dump.find("1.5"), std::string::npos) << "the TIFF should carry the tag";
    EXPECT_EQ(JWDNGBaselineExposure(tif), 0.0f);
  }
}

// ---- Decode size ----

struct DecodeFakes {
  int halfLong = 0;    // 0: the half-size decode fails
  bool edgeOk = false; // the edge decode succeeds
  bool fullOk = false; // the full-size decode succeeds
  float ownLong = 0;   // the long side the file's header tells, 0 unknown
  std::vector<std::string> calls;
  // Releases are only noted, never carried out, so the pointers stay valid for the comparisons
  // after the call.
  std::vector<FennicImage*> freed;
  // The records are held through pointers so their addresses do not change as the vector grows;
  // `kind` and `freed` both rely on those addresses.
  std::vector<std::unique_ptr<FennicImage>> made;
  std::map<FennicImage*, std::string> kind;
  FennicImage* make(int longSide, const std::string& what) {
    made.push_back(std::make_unique<FennicImage>());
    made.back()->width = longSide;
    made.back()->height = longSide * 2 / 3;
    made.back()->channels = 3;
    kind[made.back().get()] = what;
    calls.push_back(what);
    return made.back().get();
  }
  DevelopPreparationServices services() {
    DevelopPreparationServices sv;
    sv.decodeWithHotPixels = [this](const std::string&, bool half) -> FennicImage* {
      // The comma expression notes the failed attempt in `calls` and then yields null, so the
      // order of attempts can be checked for failures as well.
      if (half) return halfLong ? make(halfLong, "half") : (calls.push_back("half failed"), nullptr);
      return fullOk ? make(6000, "full") : (calls.push_back("full failed"), nullptr);
    };
    sv.decodeClassicEdge = [this](const std::string&, int32_t side) -> FennicImage* {
      // The edge decode is given the wanted side and returns a record of exactly that size, while
      // the full decode is fixed at 6000.
      return edgeOk ? make(side, "edge") : (calls.push_back("edge failed"), nullptr);
    };
    sv.releaseDecoded = [this](FennicImage* r) { freed.push_back(r); };
    sv.pictureLongSide = [this](const std::string&) { return ownLong; };
    return sv;
  }
};

TEST_F(DevelopPreparation, DecodeForSideChoosesTheSmallestDecodeThatServes) {
  struct Case {
    int side, halfLong;
    bool edgeOk, fullOk;
    const char* want; // which record comes back, "" for none
    bool half, edge;
    std::vector<std::string> calls;
    int freed;
  };
  // A half size that reaches the side is taken at once. Otherwise the edge decode is tried, then
  // the full one, and a half size that is too small is kept as the last resort. It is released
  // only when a larger decode replaces it, which is where the count of 1 comes from.
  const Case cases[] = {
      {1000, 3000, false, false, "half", true, false, {"half"}, 0},
      // A side the half size does not cover, however small, asks for a larger decode.
      {1000, 0, true, true, "edge", false, true, {"half failed", "edge"}, 0},
      {512, 300, false, true, "full", false, false, {"half", "edge failed", "full"}, 1},
      {512, 300, false, false, "half", true, false, {"half", "edge failed", "full failed"}, 0},
      {3000, 3000, false, false, "half", true, false, {"half"}, 0},
      {3000, 2000, true, true, "edge", false, true, {"half", "edge"}, 1},
      {3000, 2000, false, true, "full", false, false, {"half", "edge failed", "full"}, 1},
      {3000, 2000, false, false, "half", true, false, {"half", "edge failed", "full failed"}, 0},
      {3000, 0, false, false, "", true, false, {"half failed", "edge failed", "full failed"}, 0},
      // The full size asked for (no half size reaches that side): the half size is decoded only
      // when the full size fails.
      {std::numeric_limits<int32_t>::max(),
       3000,
       false,
       true,
       "full",
       false,
       false,
       {"edge failed", "full"},
       0},
      {std::numeric_limits<int32_t>::max(),
       3000,
       false,
       false,
       "half",
       true,
       false,
       {"edge failed", "full failed", "half"},
       0},
  };
  for (const Case& c : cases) {
    DecodeFakes fakes;
    fakes.halfLong = c.halfLong;
    fakes.edgeOk = c.edgeOk;
    fakes.fullOk = c.fullOk;
    JWInstallDevelopPreparationServices(fakes.services());
    // Both flags are written even when nothing could be decoded: that case ends with half true and
    // edge false, the opposite of these starting values.
    bool half = false, edge = true;
    FennicImage* got = JWRawDecodeForSide("/x.dng", c.side, &half, &edge);
    const std::string label = std::to_string(c.side) + "/" + std::to_string(c.halfLong) + c.want;
    EXPECT_EQ(fakes.calls, c.calls) << label;
    EXPECT_EQ(half, c.half) << label;
    EXPECT_EQ(edge, c.edge) << label;
    EXPECT_EQ(int(fakes.freed.size()), c.freed) << label;
    if (std::string(c.want).empty()) {
      EXPECT_EQ(got, nullptr) << label;
    } else {
      ASSERT_NE(got, nullptr) << label;
      EXPECT_EQ(fakes.kind[got], c.want) << label;
      // The record handed to the caller must not be among those released, or the caller would hold
      // a freed image.
      for (FennicImage* f : fakes.freed) EXPECT_NE(f, got) << label;
    }
  }
}

TEST_F(DevelopPreparation, DecodeForSideSkipsAHalfSizeTheHeaderShowsTooSmall) {
  // A full-size export of a 6000-pixel photo asks for 6000: the half size (3000) cannot serve and
  // is not decoded first. A side the half size may reach still tries it, allowing a half decode a
  // little larger than the header's crop.
  struct Case {
    int side;
    float own;
    std::vector<std::string> calls;
  };
  // Half of 6000 is 3000. A side of 3300, 10 percent above it, still tries the half size, while
  // 3500, about 17 percent above, goes straight to the larger decodes. With 3300 the decoded 3000
  // then turns out too small, and the full size follows.
  const Case cases[] = {
      {6000, 6000, {"edge failed", "full"}},         {3500, 6000, {"edge failed", "full"}},
      {3300, 6000, {"half", "edge failed", "full"}}, {2048, 6000, {"half"}},
      {6000, 0, {"half", "edge failed", "full"}}, // no size in the header: as before
  };
  for (const Case& c : cases) {
    DecodeFakes fakes;
    fakes.halfLong = 3000;
    fakes.fullOk = true;
    fakes.ownLong = c.own;
    JWInstallDevelopPreparationServices(fakes.services());
    bool half = true, edge = true;
    FennicImage* got = JWRawDecodeForSide("/x.dng", c.side, &half, &edge);
    ASSERT_NE(got, nullptr) << c.side;
    EXPECT_EQ(fakes.calls, c.calls) << c.side << " of " << c.own;
    // The half size serves only in the case where it is the first and only decode.
    EXPECT_EQ(half, c.calls.size() == 1) << c.side;
  }
  // The full size failing still falls back on the half size.
  DecodeFakes fakes;
  fakes.halfLong = 3000;
  fakes.ownLong = 6000;
  JWInstallDevelopPreparationServices(fakes.services());
  bool half = false, edge = true;
  FennicImage* got = JWRawDecodeForSide("/x.dng", 6000, &half, &edge);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(fakes.kind[got], "half");
  EXPECT_TRUE(half);
  // The skipped half size is decoded after all, but last, once both larger decodes have failed.
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{"edge failed", "full failed", "half"}));
}

TEST_F(DevelopPreparation, DecodeForSideWithoutServicesDecodesThroughTheRawDecode) {
  // No fakes: the RAW decode itself answers, and a missing file decodes to nothing.
  bool half = false, edge = true;
  EXPECT_EQ(JWRawDecodeForSide("/x.dng", 3000, &half, &edge), nullptr);
  // The flags end up the same as when every fake decode fails.
  EXPECT_TRUE(half);
  EXPECT_FALSE(edge);
  const std::string log = pm::test::readFile(pm::log::filePath());
  EXPECT_EQ(log.find("stand-in: JWRawDecodeWithHotPixels"), std::string::npos);
  EXPECT_EQ(log.find("stand-in: JWRawDecodeClassicEdge"), std::string::npos);
}

// ---- Masked blend ----

std::vector<uint16_t> outputOf(int w, int h, float v) {
  std::vector<uint16_t> out(size_t(w) * size_t(h) * 4, floatToHalf(v));
  for (size_t i = 3; i < out.size(); i += 4) out[i] = floatToHalf(0.25f); // alpha stays as it is
  return out;
}

// A mask entry with the same weight m at every pixel: 1 keeps the developed output, 0 brings back
// the source, and values between mix the two.
JWNodeKeyEntry entryOf(int w, int h, float m) {
  JWNodeKeyEntry e;
  e.key = "K|test";
  e.values = std::make_shared<const std::vector<float>>(size_t(w) * size_t(h), m);
  e.width = w;
  e.height = h;
  return e;
}

// The sRGB encoding curve with both ends limited, so a negative value gives 0 and anything above 1
// gives 1.
double srgbEncodeD(double v) {
  v = std::max(v, 0.0);
  const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return std::clamp(e, 0.0, 1.0);
}

TEST_F(DevelopPreparation, MaskedBlendMixesSourceWhereMasksLeaveTheOutput) {
  const int w = 5, h = 300; // more than one 256-row band
  // One channel is above 1, one below 0 and one in range, so each limit the blend applies shows up
  // in a channel of its own.
  const RasterRef source = halfRaster(w, h, {1.5f, -0.2f, 0.25f});
  const float o = 0.5f;
  struct Case {
    bool encoded, hdr;
    float m;
    float want[3];
  };
  const float mix = 0.25f + (o - 0.25f) * 0.5f;
  // The linear blend mixes the values as they are: red at half weight is 1.5 + (0.5 - 1.5) * 0.5 =
  // 1. The encoded blend first limits the source to 0 to 1, decodes the output, mixes in linear
  // light and encodes again: red is 1 + (0.214 - 1) * 0.5 = 0.607, stored as about 0.80.
  const Case cases[] = {
      {false, false, 1.0f, {o, o, o}},
      {false, false, 0.0f, {1.5f, 0.0f, 0.25f}}, // linear: no clamp at 1, negatives to 0
      {false, true, 0.0f, {1.5f, -0.2f, 0.25f}}, // HDR working space keeps negatives
      {false, false, 0.5f, {1.5f + (o - 1.5f) * 0.5f, o * 0.5f, mix}},
      {true, false, 1.0f, {o, o, o}},
      {true, false, 0.0f, {1.0f, 0.0f, float(srgbEncodeD(0.25))}},
      {true,
       false,
       0.5f,
       {float(srgbEncodeD(1.0 + (srgbToLinear(o) - 1.0) * 0.5)), float(srgbEncodeD(srgbToLinear(o) * 0.5)),
        float(srgbEncodeD(0.25 + (srgbToLinear(o) - 0.25) * 0.5))}},
  };
  for (const Case& c : cases) {
    DevelopPreparationServices sv;
    sv.masksHaveContent = [](const std::string&) { return true; };
    // The mask has to be requested at the size of the output, since its weights are applied pixel
    // by pixel.
    sv.nodeKeyEntryFor = [&](const std::string&, const JWMaskGeometry& g, const RasterRef&) {
      EXPECT_EQ(g.width, w);
      EXPECT_EQ(g.height, h);
      return entryOf(w, h, c.m);
    };
    JWInstallDevelopPreparationServices(sv);
    JWAdjustValues s;
    s.maskLimitsNode = 1;
    s.masksJson = "[m]";
    s.hdr = c.hdr ? 1 : 0;
    std::vector<uint16_t> out = outputOf(w, h, o);
    ASSERT_TRUE(c.encoded ? JWBlendMaskedSourceIfAny(source, s, out.data(), w, h)
                          : JWBlendMaskedSourceLinear(source, s, out.data(), w, h));
    // A step of 97 is not a multiple of the width 5, so the samples move through all columns. The
    // last two, in rows 271 and 291, fall in the second band.
    for (size_t p = 0; p < size_t(w) * size_t(h); p += 97) {
      for (int ch = 0; ch < 3; ++ch) {
        const float got = halfToFloat(out[p * 4 + size_t(ch)]);
        EXPECT_NEAR(got, c.want[ch], std::max(1e-3f, std::fabs(c.want[ch]) * 1e-3f))
            << "encoded " << c.encoded << " m " << c.m << " ch " << ch;
      }
      EXPECT_EQ(out[p * 4 + 3], floatToHalf(0.25f));
    }
  }
}

TEST_F(DevelopPreparation, MaskedBlendWhenAskedAndItsFailures) {
  const RasterRef source = halfRaster(4, 4, {0.2f});
  // Counts how often a mask is requested, so the cases can tell a blend that was skipped early
  // from one that got an empty mask.
  int entries = 0;
  DevelopPreparationServices sv;
  sv.masksHaveContent = [](const std::string& json) { return json == "[active]"; };
  sv.nodeKeyEntryFor = [&](const std::string&, const JWMaskGeometry&, const RasterRef&) {
    ++entries;
    return JWNodeKeyEntry(); // empty: nothing to blend
  };
  JWInstallDevelopPreparationServices(sv);
  struct Case {
    const char* what;
    uint8_t limits, force;
    std::string masks;
    int32_t bypassed;
    bool output;
    int w;
    bool want;
    bool changed;
    int entries;
  };
  // True means there was nothing to do or the blend was done; only a missing output or a size that
  // differs from the source gives false. Force matters only with the switch on and masks not
  // bypassed. It then blends with the zero entry, without requesting a mask, and the whole output
  // becomes the source.
  const Case cases[] = {
      {"switch off", 0, 1, "[active]", 0, true, 4, true, false, 0},
      {"masks bypassed", 1, 1, "[active]", kBypassMasks, true, 4, true, false, 0},
      {"no active mask", 1, 0, "[idle]", 0, true, 4, true, false, 0},
      {"forced: zero entry", 1, 1, "[idle]", 0, true, 4, true, true, 0},
      {"active, empty entry", 1, 0, "[active]", 0, true, 4, true, false, 1},
      {"no output", 1, 1, "", 0, false, 4, false, false, 0},
      {"size mismatch", 1, 1, "", 0, true, 3, false, false, 0},
  };
  for (const Case& c : cases) {
    entries = 0;
    JWAdjustValues s;
    s.maskLimitsNode = c.limits;
    s.maskBlendForce = c.force;
    s.masksJson = c.masks;
    s.sectionsBypassed = c.bypassed;
    std::vector<uint16_t> out = outputOf(c.w, c.w, 0.9f);
    const std::vector<uint16_t> before = out;
    // Null stands in for the missing output, so the buffer itself must stay unchanged in that case
    // too.
    EXPECT_EQ(JWBlendMaskedSourceLinear(source, s, c.output ? out.data() : nullptr, c.w, c.w), c.want)
        << c.what;
    EXPECT_EQ(out != before, c.changed) << c.what;
    EXPECT_EQ(entries, c.entries) << c.what;
    if (c.changed) {
      EXPECT_NEAR(halfToFloat(out[0]), 0.2f, 1e-3f) << c.what;
    }
  }
  // The encoded variant refuses a null output as well, here with the settings at their defaults.
  EXPECT_FALSE(JWBlendMaskedSourceIfAny(source, JWAdjustValues(), nullptr, 4, 4));
}

TEST_F(DevelopPreparation, MaskedBlendUsesTheSpottedSource) {
  StepFakes fakes;
  DevelopPreparationServices sv = fakes.services();
  JWInstallDevelopPreparationServices(sv);
  JWAdjustValues s;
  // The forced blend uses the zero entry, so no mask services are needed and the output is
  // replaced entirely by the source.
  s.maskLimitsNode = 1;
  s.maskBlendForce = 1;
  std::vector<uint16_t> out = outputOf(4, 4, 0.9f);
  ASSERT_TRUE(JWBlendMaskedSourceLinear(halfRaster(4, 4, {0.1f}), s, out.data(), 4, 4));
  // The result is the healed 0.3, not the 0.1 passed in: the spots step runs on the source before
  // it is mixed, and only once.
  EXPECT_NEAR(halfToFloat(out[0]), 0.3f, 1e-3f);
  EXPECT_EQ(fakes.spots, 1);
}

TEST_F(DevelopPreparation, ZeroMaskEntryIsNeutral) {
  const JWNodeKeyEntry e = JWZeroMaskEntry();
  EXPECT_EQ(e.key, "K|zero");
  EXPECT_EQ(e.width, 1);
  EXPECT_EQ(e.height, 1);
  EXPECT_EQ(e.byteCount, 12);
  ASSERT_TRUE(e.image);
  EXPECT_EQ(e.image->valueAt(0, 0, 3), 1.0f);
  EXPECT_EQ(e.valueAt(0, 0), 0.0f);
  // Column 1 lies outside the single pixel and still reads 0, so a lookup beyond it brings back
  // the source as well.
  EXPECT_EQ(e.valueAt(1, 0), 0.0f);
}

} // namespace pm::develop::develop_preparation_test
