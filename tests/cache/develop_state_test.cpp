// SPDX-License-Identifier: GPL-3.0-or-later
// Current develop state: sidecars written by exiftool, the field rules, the bypass, slots,
// curves, looks, and non-finite sidecar numbers.
#include "cache/develop_state.h"
#include "decode/colour_services.h"
#include "decode/engine_services.h"
#include "foundation/path.h"
#include "tests/cache/cache_test_support.h"
#include "tests/decode/fake_develop.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using pm::cache::DevelopStateHooks;
using pm::cache::XMPTransformState;
using pm::xmp::CameraRawSettings;
namespace cachetest = pm::cache::test;

// exiftool knows the standard develop tags; the program's own ones are declared here.
constexpr const char* kExiftoolConfig = R"(%Image::ExifTool::UserDefined = (
  'Image::ExifTool::XMP::crs' => {
    JWSectionsBypassed => { Writable => 'integer' },
    JWMasks => { },
    JWSpots => { },
    JWLook => { },
    JWCurve => { },
    JWDenoise => { Writable => 'boolean' },
    JWColorSpace => { },
    JWICCProfile => { },
    ColorGradeShadowHue => { Writable => 'integer' },
  },
);
1;
)";

struct SidecarFixture : ::testing::Test {
  std::string folder = pm::test::makeTempDir("photos");
  std::string config = pm::path::join(folder, "exiftool.cfg");

  void SetUp() override {
    if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    ASSERT_TRUE(pm::test::writeFile(config, kExiftoolConfig));
  }

  // A photo with a sidecar that exiftool writes from the tag assignments; `edit` may then
  // change the sidecar's text (values exiftool refuses to write).
  std::string photoWithSidecar(const std::string& name, const std::vector<std::string>& tags,
                               const std::function<void(std::string&)>& edit = {}) {
    std::string photo = pm::path::join(folder, name + ".jpg");
    EXPECT_TRUE(cachetest::convert({"-size", "60x40", "xc:gray", photo}));
    std::string sidecar = pm::path::join(folder, name + ".xmp");
    std::vector<std::string> argv{"exiftool", "-config", config, "-o", sidecar};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(photo);
    std::string out;
    EXPECT_EQ(pm::test::run(argv, &out), 0) << out;
    if (edit) {
      std::string text = pm::test::readFile(sidecar);
      edit(text);
      EXPECT_TRUE(pm::test::writeFile(sidecar, text));
    }
    return photo;
  }

  XMPTransformState stateOf(const std::string& photo) {
    auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
    return pm::cache::currentTransformState(photo, *sidecars, {});
  }
};

TEST_F(SidecarFixture, ExiftoolSidecarGivesTheRecipeFields) {
  std::string photo = photoWithSidecar(
      "edited",
      {"-XMP-crs:HasCrop=True", "-XMP-crs:CropTop=0.1", "-XMP-crs:CropLeft=0.2", "-XMP-crs:CropBottom=0.9",
       "-XMP-crs:CropRight=0.8", "-XMP-crs:JWSectionsBypassed=2", "-XMP-crs:JWCurve=0,0;0.5,0.7;1,1",
       "-XMP-crs:Texture=12", "-XMP-crs:ColorGradeShadowHue=210", "-XMP-crs:JWMasks=[{\"a\":1}]",
       "-XMP-crs:JWLook=bw", "-XMP-crs:JWDenoise=true", "-XMP-tiff:Orientation#=6"});
  XMPTransformState state = stateOf(photo);
  EXPECT_TRUE(state.hasCrop);
  EXPECT_EQ(state.cropTop, static_cast<double>(0.1f));
  EXPECT_EQ(state.cropLeft, static_cast<double>(0.2f));
  EXPECT_EQ(state.cropBottom, static_cast<double>(0.9f));
  EXPECT_EQ(state.cropRight, static_cast<double>(0.8f));
  EXPECT_FALSE(state.jwCurve) << "the curves section is bypassed";
  EXPECT_EQ(state.slots, "28=12.00,63=210.00");
  ASSERT_TRUE(state.localAdjustments);
  EXPECT_EQ(state.localAdjustments->size(), 24u);
  EXPECT_EQ(state.localAdjustments->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(state.look, "bw");
  EXPECT_EQ(state.denoise, true);
  EXPECT_EQ(state.orientation, 6);
  EXPECT_TRUE(state.isEdited());

  // Without the bypass the curve is there.
  std::string unbypassed = photoWithSidecar("curve", {"-XMP-crs:JWCurve=0,0;0.5,0.7;1,1"});
  EXPECT_EQ(stateOf(unbypassed).jwCurve, "0,0;0.5,0.7;1,1");
  // Spots of exactly "[]" and no masks give no digest.
  std::string spots = photoWithSidecar("spots", {"-XMP-crs:JWSpots=[]"});
  EXPECT_FALSE(stateOf(spots).localAdjustments);
}

// Another editor's sidecar holds only the standard master curve and crop angle: the photo is
// edited, with that curve and angle; the program's own fields win where both are there.
TEST_F(SidecarFixture, TheStandardMasterCurveAndCropAngleStandInForTheProgramsOwn) {
  const std::string standard = photoWithSidecar(
      "standard", {"-XMP-crs:ToneCurvePV2012=0, 255", "-XMP-crs:ToneCurvePV2012+=255, 0", "-XMP-crs:CropAngle=2.5"});
  const XMPTransformState a = stateOf(standard);
  EXPECT_EQ(a.jwCurve, "0.0000,1.0000;1.0000,0.0000");
  EXPECT_EQ(a.jwStraighten, 2.5);
  EXPECT_TRUE(a.isEdited());
  const std::string both = photoWithSidecar(
      "both", {"-XMP-crs:ToneCurvePV2012=0, 255", "-XMP-crs:ToneCurvePV2012+=255, 0", "-XMP-crs:CropAngle=2.5",
               "-XMP-crs:JWCurve=0,0;0.5,0.7;1,1"});
  EXPECT_EQ(stateOf(both).jwCurve, "0,0;0.5,0.7;1,1");
  // The straight line is no curve.
  const std::string straight =
      photoWithSidecar("straight", {"-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012+=255, 255"});
  EXPECT_FALSE(stateOf(straight).jwCurve);
  EXPECT_FALSE(stateOf(straight).isEdited());
}

TEST_F(SidecarFixture, PhotosWithoutADevelopHaveTheDefaultState) {
  std::string plain = pm::path::join(folder, "plain.jpg");
  ASSERT_TRUE(cachetest::convert({"-size", "60x40", "xc:gray", plain}));
  EXPECT_TRUE(stateOf(plain) == XMPTransformState());
  std::string rated = photoWithSidecar("rated", {"-XMP-xmp:Rating=3"});
  EXPECT_TRUE(stateOf(rated) == XMPTransformState());
  std::string turned = photoWithSidecar("turned", {"-XMP-tiff:Orientation#=6"});
  XMPTransformState state = stateOf(turned);
  EXPECT_EQ(state.orientation, 6);
  EXPECT_FALSE(state.exposure);
  EXPECT_EQ(pm::cache::recipeLevelSuffix(state).size(), 10u);
}

// A colour profile assigned to a picture is an edit: the codes read as Adobe RGB or Display P3, or
// converted through the installed profile JWICCProfile names (as through a camera profile naming
// one). A name no installed profile has assigns nothing.
TEST_F(SidecarFixture, AnAssignedColourProfileIsAnEdit) {
  pm::decode::ColourServices services;
  services.installedProfilePath = [](const std::string& name) -> std::optional<std::string> {
    if (name == "Roads Wide") return std::string("/profiles/wide.icc");
    return std::nullopt;
  };
  pm::decode::installColourServices(std::move(services));
  for (const char* space : {"adobergb-assign", "p3-assign"}) {
    SCOPED_TRACE(space);
    const XMPTransformState state =
        stateOf(photoWithSidecar(space, {std::string("-XMP-crs:JWColorSpace=") + space}));
    EXPECT_EQ(state.assignedTransfer, space);
    EXPECT_TRUE(state.changesPixels());
    EXPECT_TRUE(state.hasEdits());
    EXPECT_TRUE(state.isEdited());
  }
  const XMPTransformState profiled =
      stateOf(photoWithSidecar("profiled", {"-XMP-crs:JWICCProfile=Roads Wide"}));
  EXPECT_EQ(profiled.profile, "Roads Wide|t2");
  EXPECT_EQ(profiled.working, "icc|w2");
  EXPECT_TRUE(profiled.hasEdits());
  // Beside an exposure the profile still counts, and it changes the key.
  const XMPTransformState brighter = stateOf(photoWithSidecar("brighter", {"-XMP-crs:Exposure2012=0.5"}));
  const XMPTransformState both =
      stateOf(photoWithSidecar("both", {"-XMP-crs:Exposure2012=0.5", "-XMP-crs:JWICCProfile=Roads Wide"}));
  EXPECT_EQ(both.profile, "Roads Wide|t2");
  EXPECT_NE(both.recipeKey(), brighter.recipeKey());
  const XMPTransformState unknown = stateOf(photoWithSidecar("unknown", {"-XMP-crs:JWICCProfile=Nobody's"}));
  EXPECT_FALSE(unknown.profile);
  EXPECT_FALSE(unknown.isEdited());
  pm::decode::detail::resetColourServicesForTesting();

  CameraRawSettings s;
  for (const char* space : {"adobergb-assign", "P3-Assign", "pq", "hlg"}) {
    s.jwColorSpace = space;
    EXPECT_FALSE(pm::cache::isNeutralDevelop(s)) << space;
  }
  // An output space chosen without an edit changes nothing of the picture.
  s.jwColorSpace = "p3";
  EXPECT_TRUE(pm::cache::isNeutralDevelop(s));
}

// What goes through the develop (RAW files, edits that change pixels) names what makes its
// pixels: the fall-back while no develop renderer is installed, then the renderer's key; nothing
// else carries a develop engine.
TEST_F(SidecarFixture, SourcesThroughTheDevelopNameTheirDevelopEngine) {
  pm::decode::detail::resetEngineServicesForTesting();
  std::string plain = pm::path::join(folder, "plain.jpg");
  ASSERT_TRUE(cachetest::convert({"-size", "60x40", "xc:gray", plain}));
  const std::string edited = photoWithSidecar("edited", {"-XMP-crs:Exposure2012=+1.0"});
  const std::string cropped =
      photoWithSidecar("cropped", {"-XMP-crs:HasCrop=True", "-XMP-crs:CropTop=0.1", "-XMP-crs:CropLeft=0.1",
                                   "-XMP-crs:CropBottom=0.9", "-XMP-crs:CropRight=0.9"});
  const std::string raw = pm::path::join(folder, "shot.dng");
  ASSERT_TRUE(pm::test::writeFile(raw, "raw bytes"));
  const XMPTransformState rawBefore = stateOf(raw);
  EXPECT_EQ(rawBefore.developEngine, pm::cache::kFallbackDevelopEngine);
  EXPECT_FALSE(rawBefore.isEdited());
  EXPECT_EQ(stateOf(edited).developEngine, pm::cache::kFallbackDevelopEngine);
  EXPECT_TRUE(stateOf(plain) == XMPTransformState());
  EXPECT_FALSE(stateOf(cropped).developEngine); // a crop alone is no develop

  // With a renderer its own key takes the place; a renderer that names none is "develop".
  pm::decode::test::installRecordingDevelop();
  const XMPTransformState rawAfter = stateOf(raw);
  EXPECT_EQ(rawAfter.developEngine, pm::decode::test::kFakeDevelopKey);
  XMPTransformState expected = rawBefore;
  expected.developEngine = pm::decode::test::kFakeDevelopKey;
  EXPECT_TRUE(rawAfter == expected);
  EXPECT_EQ(stateOf(edited).developEngine, pm::decode::test::kFakeDevelopKey);
  EXPECT_FALSE(stateOf(cropped).developEngine);
  pm::decode::DevelopRendererFunctions unnamed;
  unnamed.JWRawDevelopChainImage = [](const std::string&, const std::vector<pm::decode::ChainStep>&, int32_t,
                                      int64_t, const void*, int32_t,
                                      pm::decode::JWDevelopError&) { return CGImageRef(nullptr); };
  pm::decode::installDevelopRendererFunctions(unnamed);
  EXPECT_EQ(stateOf(raw).developEngine, "develop");
  pm::decode::detail::resetEngineServicesForTesting();
}

TEST_F(SidecarFixture, NonFiniteNumbersLeaveTheirFieldsAbsent) {
  auto toNaN = [](std::string& text) {
    for (const char* tag : {"Exposure2012", "Highlights2012", "CropTop", "JWStraighten"}) {
      std::string open = std::string("<crs:") + tag + ">";
      size_t at = text.find(open);
      ASSERT_NE(at, std::string::npos) << tag;
      size_t end = text.find('<', at + open.size());
      text.replace(at + open.size(), end - at - open.size(), "nan");
    }
  };
  std::string photo =
      photoWithSidecar("nan",
                       {"-XMP-crs:Exposure2012=0.5", "-XMP-crs:Highlights2012=10", "-XMP-crs:HasCrop=True",
                        "-XMP-crs:CropTop=0.1", "-XMP-crs:CropLeft=0.2", "-XMP-crs:CropBottom=0.9",
                        "-XMP-crs:CropRight=0.8", "-XMP-crs:Contrast2012=5"},
                       [&](std::string& text) {
                         // exiftool does not know JWStraighten; it is added as a plain element.
                         size_t at = text.find("<crs:Contrast2012>");
                         text.insert(at, "<crs:JWStraighten>2</crs:JWStraighten>\n  ");
                         toNaN(text);
                       });
  XMPTransformState state = stateOf(photo);
  EXPECT_FALSE(state.exposure.has_value() && std::isnan(*state.exposure));
  EXPECT_FALSE(state.highlights);
  EXPECT_FALSE(state.jwStraighten);
  EXPECT_FALSE(state.hasCrop) << "a crop with a missing edge is no crop";
  EXPECT_EQ(state.contrast, 5);
  // The state equals itself, so its levels can be found again.
  EXPECT_TRUE(state == stateOf(photo));
}

CameraRawSettings bare() {
  CameraRawSettings s;
  // The record starts with a few neutral values engaged; these cases start from nothing.
  s.exposure2012.reset();
  s.contrast.reset();
  s.contrast2012.reset();
  s.highlights.reset();
  s.highlights2012.reset();
  s.shadows.reset();
  s.shadows2012.reset();
  s.whites.reset();
  s.whites2012.reset();
  s.blacks.reset();
  s.blacks2012.reset();
  return s;
}

XMPTransformState fromSettings(const CameraRawSettings& s, const DevelopStateHooks& hooks = {}) {
  return pm::cache::transformStateFromSettings(s, std::nullopt, "/p/a.jpg", hooks);
}

TEST(DevelopState, FieldRules) {
  struct Case {
    const char* name;
    void (*change)(CameraRawSettings&);
    bool (*check)(const XMPTransformState&);
  };
  const Case cases[] = {
      {"exposure at single precision", [](CameraRawSettings& s) { s.exposure2012 = 0.3; },
       [](const XMPTransformState& r) { return r.exposure == 0.30000001192092896; }},
      {"the program's own white-balance offsets before a kelvin temperature",
       [](CameraRawSettings& s) {
         s.temperature = 6100;
         s.tint = -14;
         s.jwTemperature = 24;
         s.jwTint = -29;
       },
       [](const XMPTransformState& r) { return r.temperature == 24 && r.tint == -29 && r.changesPixels(); }},
      {"incremental offsets of an image that is not RAW",
       [](CameraRawSettings& s) {
         s.incrementalTemperature = 40;
         s.incrementalTint = 5;
       },
       [](const XMPTransformState& r) { return r.temperature == 40 && r.tint == 5 && r.changesPixels(); }},
      {"legacy shadows ignored", [](CameraRawSettings& s) { s.shadows = 20; },
       [](const XMPTransformState& r) { return !r.shadows; }},
      {"contrast 0 kept", [](CameraRawSettings& s) { s.contrast2012 = 0; },
       [](const XMPTransformState& r) { return r.contrast == 0.0; }},
      {"highlights 0 dropped", [](CameraRawSettings& s) { s.highlights2012 = 0; },
       [](const XMPTransformState& r) { return !r.highlights; }},
      {"near-whole crop is none",
       [](CameraRawSettings& s) {
         s.hasCrop = true;
         s.cropLeft = 0.0004;
         s.cropTop = 0;
         s.cropRight = 1;
         s.cropBottom = 0.9996;
       },
       [](const XMPTransformState& r) { return !r.hasCrop && !r.cropTop; }},
      {"crop too narrow",
       [](CameraRawSettings& s) {
         s.hasCrop = true;
         s.cropLeft = 0.5;
         s.cropTop = 0;
         s.cropRight = 0.5005;
         s.cropBottom = 1;
       },
       [](const XMPTransformState& r) { return !r.hasCrop; }},
      {"preserve highlights without brightening",
       [](CameraRawSettings& s) {
         s.jwPreserveHighlights = false;
         s.exposure2012 = 0;
       },
       [](const XMPTransformState& r) { return !r.preserveHighlights; }},
      {"preserve highlights while brightening",
       [](CameraRawSettings& s) {
         s.jwPreserveHighlights = false;
         s.exposure2012 = 0.5;
       },
       [](const XMPTransformState& r) { return r.preserveHighlights == false; }},
      {"bypass 2 removes curves and preservation",
       [](CameraRawSettings& s) {
         s.jwSectionsBypassed = 2;
         s.jwCurve = "0,0;1,0.5";
         s.jwPreserveColors = false;
         s.saturation = 10;
       },
       [](const XMPTransformState& r) { return !r.jwCurve && !r.preserveColors && r.saturation == 10.0; }},
      {"bypass 0x400 turns lens correction off",
       [](CameraRawSettings& s) {
         s.jwSectionsBypassed = 0x400;
         s.lensProfileEnable = true;
       },
       [](const XMPTransformState& r) { return !r.lensProfile; }},
      {"lens on",
       [](CameraRawSettings& s) {
         s.lensProfileEnable = true;
         s.lensProfileDistortionScale = 80;
       },
       [](const XMPTransformState& r) { return r.lensProfile == "auto" && r.lensScales == "80/100/100"; }},
      {"bypass 0x1000 alone changes nothing",
       [](CameraRawSettings& s) {
         s.jwSectionsBypassed = 0x1000;
         s.jwCurve = "0,0;1,0.5";
       },
       [](const XMPTransformState& r) { return r.jwCurve == "0,0;1,0.5"; }},
      {"tiny texture ignored", [](CameraRawSettings& s) { s.texture = 0.00005; },
       [](const XMPTransformState& r) { return !r.slots; }},
      {"alternative slot field", [](CameraRawSettings& s) { s.colorGradeShadowHue = 210; },
       [](const XMPTransformState& r) { return r.slots == "63=210.00"; }},
      {"spots [] alone", [](CameraRawSettings& s) { s.jwSpots = "[]"; },
       [](const XMPTransformState& r) { return !r.localAdjustments; }},
      {"vignette",
       [](CameraRawSettings& s) {
         s.postCropVignetteAmount = -20;
         s.postCropVignetteFeather = 70;
       },
       [](const XMPTransformState& r) { return r.vignette == "a-20|50|0|70|0"; }},
      {"sharpening defaults", [](CameraRawSettings& s) { s.sharpness = 40; },
       [](const XMPTransformState& r) {
         return r.sharpness == 40 && r.sharpenRadius == 1.0 && r.sharpenDetail == 25 &&
                r.sharpenEdgeMasking == 0;
       }},
      {"node space with a LUT",
       [](CameraRawSettings& s) {
         s.jwLUTPath = "/l/a.cube";
         s.jwNodeColorSpace = "aces";
       },
       [](const XMPTransformState& r) { return r.nodeSpace == "aces/|/|lib1"; }},
      {"no node space", [](CameraRawSettings& s) {}, [](const XMPTransformState& r) { return !r.nodeSpace; }},
      {"infinite straighten",
       [](CameraRawSettings& s) { s.jwStraighten = std::numeric_limits<double>::infinity(); },
       [](const XMPTransformState& r) { return !r.jwStraighten && !r.isEdited(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraRawSettings s = bare();
    c.change(s);
    XMPTransformState r = fromSettings(s);
    EXPECT_TRUE(c.check(r)) << vxjson::serialize(r.toJson());
  }
}

TEST(DevelopState, LooksAndHooks) {
  CameraRawSettings s = bare();
  s.jwLook = "kodak-portra-400";
  EXPECT_EQ(fromSettings(s).look, "kodak-portra-400");
  DevelopStateHooks hooks;
  hooks.isKnownLook = [](const std::string& id) { return pm::cache::lookDisplayName(id).has_value(); };
  s.jwLook = "my-own";
  EXPECT_FALSE(fromSettings(s, hooks).look);
  EXPECT_EQ(pm::cache::lookDisplayName(std::string("bw")), "Black & White");
  EXPECT_FALSE(pm::cache::lookDisplayName(std::string("BW")));
  EXPECT_FALSE(pm::cache::lookDisplayName(std::nullopt));

  XMPTransformState fixed;
  fixed.look = "from the shadow";
  hooks.transformStateOverride = [&](const std::string&) { return std::optional<XMPTransformState>(fixed); };
  hooks.cameraProfileText = [](const std::string&, const CameraRawSettings*) {
    return std::optional<std::string>("p");
  };
  auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
  EXPECT_TRUE(pm::cache::currentTransformState("/nowhere/a.jpg", *sidecars, hooks) == fixed);
  hooks.transformStateOverride = nullptr;
  XMPTransformState completed = pm::cache::currentTransformState("/nowhere/a.jpg", *sidecars, hooks);
  EXPECT_EQ(completed.rawEngine, "p");
}

TEST(DevelopState, CurveChannelsAndNeutralDevelop) {
  CameraRawSettings s = bare();
  s.toneCurvePV2012Red = std::vector<pm::xmp::CurvePoint>{{0, 0}, {128, 150}, {255, 255}};
  EXPECT_EQ(pm::cache::curveChannelsText(s), "0.0000,0.0000;0.5020,0.5882;1.0000,1.0000||");
  CameraRawSettings identity = bare();
  identity.toneCurvePV2012Green = std::vector<pm::xmp::CurvePoint>{{0, 0}, {255, 255}};
  identity.jwCurveBlue = "0,0;0.5,0.6;1,1";
  EXPECT_EQ(pm::cache::curveChannelsText(identity), "||0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
  CameraRawSettings badText = bare();
  badText.jwCurveRed = "0,0;0.5;1,1";
  EXPECT_FALSE(pm::cache::curveChannelsText(badText));

  CameraRawSettings neutral = bare();
  EXPECT_TRUE(pm::cache::isNeutralDevelop(neutral));
  neutral.cameraProfile = "Embedded";
  neutral.lensProfileDistortionScale = 100;
  EXPECT_TRUE(pm::cache::isNeutralDevelop(neutral));
  neutral.jwLook = "bw";
  EXPECT_FALSE(pm::cache::isNeutralDevelop(neutral));
  CameraRawSettings slots = bare();
  slots.grainSize = 40;
  EXPECT_FALSE(pm::cache::isNeutralDevelop(slots));
}

} // namespace
