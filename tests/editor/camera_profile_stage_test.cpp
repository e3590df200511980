// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of camera-profile stages: profile-choice rules with and without hooks, the white's weight on an
// mkrawfixture DNG, the exposure bias of a test-made RAF, shoulders, the content key and its
// cache, curve tables, the grey weights and half-precision rounding.
#include "editor/camera_profile_stage.h"

#include "editor/camera_profile_hooks.h"
#include "tests/editor/camera_profile_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

namespace pm::editor {
namespace {

using test::CameraProfileTest;
using test::Preset;
constexpr char kSep = '\x1F';

// A 2 × 2 × 1 hue/saturation map with a hue shift of `shift` everywhere.
std::vector<double> mapData(double shift) {
  std::vector<double> d;
  for (int i = 0; i < 4; ++i) d.insert(d.end(), {shift, 1.0, 1.0});
  return d;
}

pm::test::dcp::Profile mapProfile(const std::string& name = "Mapped") {
  pm::test::dcp::Profile p;
  p.profileName = name;
  p.mapDims = {2, 2, 1};
  p.mapData1 = mapData(20);
  return p;
}

// A RAF whose directory holds the exposure bias num/den (tag 0x9650) after another entry.
std::string rafWithBias(int16_t num, int16_t den) {
  std::string s = "FUJIFILMCCD-RAW 0201FF383501";
  s.resize(104, '\0');
  std::string dir = pm::test::be32(2);
  dir += pm::test::be16(0x0100) + pm::test::be16(4) + pm::test::be32(0x12345678);
  dir += pm::test::be16(0x9650) + pm::test::be16(4) + pm::test::be16(uint16_t(num)) +
         pm::test::be16(uint16_t(den));
  const uint32_t offset = 200;
  s.replace(92, 4, pm::test::be32(offset));
  s.replace(96, 4, pm::test::be32(uint32_t(dir.size())));
  s.resize(offset, '\0');
  return s + dir;
}

class StageTest : public CameraProfileTest {
protected:
  // Records the ids the resolver is asked for and answers `dcp` for every one.
  void resolveTo(const std::string& dcp) {
    JWInstallCameraProfileResolveHook(
        [this, dcp](const char* id, const char* photo, char* out, size_t cap, char* read, size_t readCap) {
          asked.emplace_back(id);
          if (dcp.empty()) return false;
          std::snprintf(out, cap, "%s", dcp.c_str());
          std::snprintf(read, readCap, "%s", photo);
          return true;
        });
  }
  void looksFrom(const std::string& lookPath) {
    JWInstallCameraProfileLookHook(
        [lookPath](const char*, const char*) { return JWCameraProfileLookDataLoad(lookPath); });
  }
  std::vector<std::string> asked;
};

TEST(CameraProfileStageRules, RoundToHalf) {
  const float inf = INFINITY;
  struct Case {
    float in, out;
  } cases[] = {
      {65519.0f, 65504.0f},
      {65520.0f, inf},
      {-65520.0f, -inf},
      {1e-8f, 0.0f},
      {std::ldexp(1.5f, -24), std::ldexp(1.0f, -23)}, // a tie, to even
      {std::ldexp(1.0f, -24), std::ldexp(1.0f, -24)},
      {std::ldexp(2.5f, -24), std::ldexp(2.0f, -24)},
      {1.0f / 3.0f, 0.333251953125f},
      {-1.0f / 3.0f, -0.333251953125f},
      {1.0f, 1.0f},
      {2049.0f, 2048.0f}, // a tie at 11 bits, to even
      {2051.0f, 2052.0f},
      {std::ldexp(1.0f, -14), std::ldexp(1.0f, -14)},
  };
  for (const Case& c : cases) EXPECT_EQ(JWRoundToHalf(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(JWRoundToHalf(NAN)));
  EXPECT_EQ(JWRoundToHalf(-inf), -inf);
  EXPECT_TRUE(std::signbit(JWRoundToHalf(-1e-9f))) << "the sign stays";
}

TEST(CameraProfileStageRules, AChoiceSplitsIntoProfileAndLook) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(JWCameraProfileSpecSplit("classic"), P("classic", ""));
  EXPECT_EQ(JWCameraProfileSpecSplit(std::string("a") + kSep + "b" + kSep + "c"),
            P("a", std::string("b") + kSep + "c"));
  EXPECT_EQ(JWCameraProfileSpecSplit(std::string(1, kSep)), P("", ""));
  EXPECT_EQ(JWCameraProfileSpecSplit(""), P("", ""));
}

TEST_F(StageTest, ClassicAndSeparatorRules) {
  const std::string dcp = file("p.dcp");
  ASSERT_TRUE(test::writeDcp(dcp, mapProfile()));
  // No hooks: "classic" and the separator alone give nothing.
  EXPECT_EQ(JWCameraProfileStageFor("classic", "/photo.dng"), nullptr);
  EXPECT_EQ(JWCameraProfileStageFor(std::string(1, kSep), "/photo.dng"), nullptr);
  // With the resolver the separator alone asks for the embedded profile.
  resolveTo(dcp);
  const JWCameraProfileStageRef embedded = JWCameraProfileStageFor(std::string(1, kSep), "/photo.dng");
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"embedded"}));
  EXPECT_EQ(embedded->name, "Mapped");
  // "classic" alone stays nothing, the resolver not asked.
  asked.clear();
  EXPECT_EQ(JWCameraProfileStageFor("classic", "/photo.dng"), nullptr);
  EXPECT_TRUE(asked.empty());

  // "classic" and a look: the profile the look names, else "Adobe Standard".
  Preset named;
  named.attrs["ConvertToGrayscale"] = "True";
  named.attrs["CameraProfile"] = "Vorsk Flat";
  named.lists["Name"] = {"Mono"};
  ASSERT_TRUE(test::writePreset(file("named.xmp"), named));
  Preset plain = named;
  plain.attrs.erase("CameraProfile");
  ASSERT_TRUE(test::writePreset(file("plain.xmp"), plain));
  struct Case {
    const char* look;
    const char* asks;
  } cases[] = {{"named.xmp", "Vorsk Flat"}, {"plain.xmp", "Adobe Standard"}};
  for (const Case& c : cases) {
    asked.clear();
    looksFrom(file(c.look));
    const JWCameraProfileStageRef s =
        JWCameraProfileStageFor(std::string("classic") + kSep + "some look", "/p.dng");
    ASSERT_NE(s, nullptr) << c.look;
    EXPECT_EQ(asked, (std::vector<std::string>{c.asks})) << c.look;
    EXPECT_EQ(s->name, "Mono") << "a look's name wins";
    EXPECT_TRUE(s->hueSat.valid) << "the resolved profile's map";
    EXPECT_TRUE(s->grayscale);
  }
}

TEST_F(StageTest, PathsWithoutHooks) {
  const std::string dcp = file("direct.dcp");
  ASSERT_TRUE(test::writeDcp(dcp, mapProfile("Direct")));
  const JWCameraProfileStageRef s = JWCameraProfileStageFor(dcp, "/photo.nef");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "Direct");
  EXPECT_EQ(s->key.rfind(JWFileStamp(dcp) + "|w", 0), 0u) << s->key;
  // The same name without its leading slash is no profile; nor is an unknown id.
  EXPECT_EQ(JWCameraProfileStageFor(dcp.substr(1), "/photo.nef"), nullptr);
  EXPECT_EQ(JWCameraProfileStageFor("Vorsk Standard", "/photo.nef"), nullptr);
  // "embedded" reads the photo itself.
  EXPECT_NE(JWCameraProfileStageFor("embedded", dcp), nullptr);
  EXPECT_EQ(JWCameraProfileStageFor("embedded", file("missing.dng")), nullptr);
}

// The weight follows a DNG's as-shot neutral; other photos use 5500 K.
TEST_F(StageTest, WeightOfAnMkrawfixtureDng) {
  pm::test::dcp::Profile p = mapProfile();
  p.illuminant = 17; // A
  p.illuminant2 = 21;
  p.colorMatrix2 = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  p.mapData2 = mapData(-20);
  const std::string dcp = file("two.dcp");
  ASSERT_TRUE(test::writeDcp(dcp, p));
  const std::string dng = file("neutral.dng"), upper = file("NEUTRAL.DNG"), bare = file("bare.dng");
  for (const std::string& out : {dng, upper})
    ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", out, "--size", "16x16", "--neutral",
                             "0.5,1,2", "--matrix", "1,0,0,0,1,0,0,0,1"}),
              0);
  // Without a colour matrix the DNG's tags are no profile, so its neutral is not read.
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", bare, "--size", "16x16", "--neutral",
                           "0.5,1,2"}),
            0);
  const std::string jpeg = file("photo.jpg");
  ASSERT_TRUE(pm::test::writeFile(jpeg, "not read"));

  const JWCameraProfileRef profile = JWCameraProfileLoad(dcp);
  ASSERT_NE(profile, nullptr);
  const double atDefault = mgraw::illuminantWeight(profile->colour, mgraw::xyFromTemperature(5500, 0));
  const double atNeutral =
      mgraw::illuminantWeight(profile->colour, mgraw::xyFromNeutral(profile->colour, {0.5, 1, 2}));
  ASSERT_GT(std::fabs(atDefault - atNeutral), 0.05) << "the fixture must tell the two whites apart";

  struct Case {
    std::string photo;
    double weight;
  } cases[] = {{dng, atNeutral},
               {upper, atNeutral},
               {bare, atDefault},
               {jpeg, atDefault},
               {file("photo.dng.jpg"), atDefault}};
  for (const Case& c : cases) {
    EXPECT_NEAR(JWCameraProfileIlluminantWeight(*profile, c.photo), c.weight, 1e-9) << c.photo;
    const JWCameraProfileStageRef s = JWCameraProfileStageFor(dcp, c.photo);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->weight, c.weight, 1e-9) << c.photo;
    char w[32];
    std::snprintf(w, sizeof w, "|w%.6f|e", c.weight);
    EXPECT_NE(s->key.find(w), std::string::npos) << s->key;
    // The map is the blend of the two by the weight: 20·w − 20·(1 − w).
    EXPECT_NEAR(s->hueSat.values[0], JWRoundToHalf(float(40 * c.weight - 20)), 0.02) << c.photo;
  }
}

TEST_F(StageTest, AnalogProfilesExposureBiasAndShoulder) {
  const std::string raf = file("photo.raf"), nef = file("photo.nef");
  ASSERT_TRUE(pm::test::writeFile(raf, rafWithBias(-2, 3)));
  ASSERT_TRUE(pm::test::writeFile(nef, "II*\0 another format"));
  EXPECT_NEAR(JWRafExposureBias(raf), -2.0 / 3.0, 1e-12);
  EXPECT_TRUE(std::isnan(JWRafExposureBias(file("missing.raf"))));
  ASSERT_TRUE(pm::test::writeFile(file("zero.raf"), rafWithBias(1, 0)));
  EXPECT_TRUE(std::isnan(JWRafExposureBias(file("zero.raf")))) << "a zero denominator";
  std::string noTag = rafWithBias(-2, 3);
  noTag[200 + 4 + 8] = 0x11; // the bias entry's tag becomes another
  ASSERT_TRUE(pm::test::writeFile(file("other.raf"), noTag));
  EXPECT_TRUE(std::isnan(JWRafExposureBias(file("other.raf"))));
  std::string cut = rafWithBias(-2, 3);
  cut.resize(cut.size() - 1); // the directory runs past the file
  ASSERT_TRUE(pm::test::writeFile(file("cut.raf"), cut));
  EXPECT_TRUE(std::isnan(JWRafExposureBias(file("cut.raf"))));

  struct Case {
    const char* signature;
    const char* photo;
    float knee;
    const char* exposure;
    double gainStops;
  } cases[] = {
      {"Vorsk Analog shoulder=1.2", "photo.raf", 0.95f, "|e0.667", 2.0 / 3.0 - 0.5},
      {"Vorsk Analog shoulder=-1", "photo.raf", 0.0f, "|e0.667", 2.0 / 3.0 - 0.5},
      {"Vorsk Analog shoulder=0.4", "photo.raf", 0.4f, "|e0.667", 2.0 / 3.0 - 0.5},
      {"Vorsk Analog", "photo.raf", 0.0f, "|e0.667", 2.0 / 3.0 - 0.5},
      {"Vorsk Analog shoulder=0.4", "photo.nef", 0.4f, "|e0.000", 0.0 - 0.5},
      {"Other shoulder=0.4", "photo.raf", 0.0f, "|e0.000", 0.0 - 0.5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature + std::string(" on ") + c.photo);
    pm::test::dcp::Profile p = mapProfile();
    p.calibrationSignature = c.signature;
    p.baselineExposureOffset = {-1, 2};
    const std::string dcp = file("analog" + std::to_string(n++) + ".dcp");
    ASSERT_TRUE(test::writeDcp(dcp, p));
    const JWCameraProfileStageRef s = JWCameraProfileStageFor(dcp, file(c.photo));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->shoulderKnee, c.knee);
    EXPECT_NE(s->key.find(c.exposure), std::string::npos) << s->key;
    EXPECT_NEAR(s->gain, std::exp2(c.gainStops), 1e-6);
  }
}

TEST_F(StageTest, KeyAndCache) {
  const std::string dcp = file("cached.dcp");
  ASSERT_TRUE(test::writeDcp(dcp, mapProfile()));
  const JWCameraProfileStageRef a = JWCameraProfileStageFor(dcp, "/x.cr2");
  const JWCameraProfileStageRef b = JWCameraProfileStageFor(dcp, "/y.cr2");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b) << "same content, same stage";
  EXPECT_EQ(
      a->key, JWFileStamp(dcp) + "|w" + [&] {
        char w[16];
        std::snprintf(w, sizeof w, "%.6f", a->weight);
        return std::string(w);
      }() + "|e0.000");
  // Touched: a new key, a new stage.
  struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dcp.c_str(), times, 0), 0);
  const JWCameraProfileStageRef c = JWCameraProfileStageFor(dcp, "/x.cr2");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_NE(c->key, a->key);

  // Matrices only: nothing applies, whatever the offset, and the null is cached.
  pm::test::dcp::Profile bare;
  bare.profileName = "Bare";
  bare.baselineExposureOffset = {3, 1};
  const std::string flat = file("flat.dcp");
  ASSERT_TRUE(test::writeDcp(flat, bare));
  const size_t before = JWCameraProfileStageCacheCount();
  EXPECT_EQ(JWCameraProfileStageFor(flat, "/x.cr2"), nullptr);
  EXPECT_EQ(JWCameraProfileStageCacheCount(), before + 1);
  // Nothing resolved at all is not cached.
  EXPECT_EQ(JWCameraProfileStageFor(file("missing.dcp"), "/x.cr2"), nullptr);
  EXPECT_EQ(JWCameraProfileStageCacheCount(), before + 1);

  // The 66th key empties the cache before it is stored.
  JWCameraProfileStageCacheClear();
  Preset look;
  look.attrs["ConvertToGrayscale"] = "true";
  for (int i = 0; i < 66; ++i) {
    const std::string lp = file("g" + std::to_string(i) + ".xmp");
    if (i == 0)
      ASSERT_TRUE(test::writePreset(lp, look));
    else
      std::filesystem::copy_file(file("g0.xmp"), lp);
    looksFrom(lp);
    ASSERT_NE(JWCameraProfileStageFor(std::string("classic") + kSep + "g", "/x.cr2"), nullptr);
  }
  EXPECT_EQ(JWCameraProfileStageCacheCount(), 1u);
}

TEST_F(StageTest, LookContent) {
  // Only the grey switch: grey weights of ProPhoto RGB, no curves, no profile.
  Preset gray;
  gray.attrs["ConvertToGrayscale"] = "True";
  ASSERT_TRUE(test::writePreset(file("gray.xmp"), gray));
  looksFrom(file("gray.xmp"));
  const JWCameraProfileStageRef g = JWCameraProfileStageFor(std::string("classic") + kSep + "gray", "/x.cr2");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->grayscale);
  EXPECT_NEAR(g->grayY[0], 0.2881, 1e-4);
  EXPECT_NEAR(g->grayY[1], 0.7118, 1e-4);
  EXPECT_NEAR(g->grayY[2], 0.0001, 1e-4);
  EXPECT_TRUE(g->curveTable.empty());
  EXPECT_FALSE(g->hasCube);
  EXPECT_EQ(g->key, "-|w0.000000|e0.000|" + JWFileStamp(file("gray.xmp")));

  // A cube, its matrices and amount, and a curve, all rounded to half precision.
  Preset cube;
  cube.attrs["RGBTable"] = "C";
  cube.attrs["RGBTableAmount"] = "0.6";
  std::vector<uint8_t> blob = test::rgbTableBlob(3, 1, 1);
  blob[16] = 0x55, blob[17] = 0x55; // red of (0, 0, 0): 0x5555 / 65535 = 1/3
  cube.tables["C"] = blob;
  cube.lists["ToneCurvePV2012"] = {"0, 0", "128, 150", "255, 255"};
  ASSERT_TRUE(test::writePreset(file("cube.xmp"), cube));
  looksFrom(file("cube.xmp"));
  const JWCameraProfileStageRef c = JWCameraProfileStageFor(std::string("classic") + kSep + "cube", "/x.cr2");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->hasCube);
  EXPECT_EQ(c->cubeDivisions, 3u);
  EXPECT_EQ(c->cubeValues[0], 0.333251953125f);
  EXPECT_FLOAT_EQ(c->cubeAmount, 0.6f);
  EXPECT_EQ(c->cubeGamma, 1);
  const mgraw::Matrix3 to = mgraw::rgbToRgbMatrix(mgraw::kProPhotoSpace, JWRgbTableSpace(1));
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(c->cubeTo[i], float(to[i])) << i;
  EXPECT_NEAR(c->cubeTo[0] * c->cubeFrom[0] + c->cubeTo[1] * c->cubeFrom[3] + c->cubeTo[2] * c->cubeFrom[6],
              1, 1e-5);
  ASSERT_EQ(c->curveTable.size(), 4096u);
  EXPECT_GT(c->curveTable[512], 0.55f) << "the master lifts the middle";
  EXPECT_EQ(c->curveTable[1024 + 512], JWRoundToHalf(512 / 1023.0f)) << "red stays the identity";
  for (float v : c->curveTable) EXPECT_EQ(v, JWRoundToHalf(v));
  // The stage's matrices take linear sRGB to ProPhoto and back.
  EXPECT_NEAR(c->toMatrix[0] + c->toMatrix[1] + c->toMatrix[2], 1.0, 1e-4) << "white stays white";
  EXPECT_NEAR(c->toMatrix[0] * c->fromMatrix[0] + c->toMatrix[1] * c->fromMatrix[3] +
                  c->toMatrix[2] * c->fromMatrix[6],
              1.0, 1e-5);
}

TEST(CameraProfileStageRules, LookCurveTable) {
  JWCameraProfileLookData look;
  EXPECT_TRUE(JWLookCurveTable(look).empty()) << "no curves";
  look.curves[0] = {0, 0, 1, 1};
  EXPECT_TRUE(JWLookCurveTable(look).empty()) << "an identity master";
  // A point above 255 (beyond 1) is refused by the curve builder: the identity, so empty.
  look.curves[0] = {0, 0, 0.5f, 0.6f, 1, 300 / 255.0f};
  EXPECT_TRUE(JWLookCurveTable(look).empty());
  // One point only is no curve.
  look.curves[0] = {0.5f, 0.7f};
  EXPECT_TRUE(JWLookCurveTable(look).empty());
  // A blue curve alone still fills all four.
  look.curves[3] = {0, 0.1f, 1, 1};
  const std::vector<float> t = JWLookCurveTable(look);
  ASSERT_EQ(t.size(), 4096u);
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[1023], 1.0f);
  EXPECT_NEAR(t[3072], 0.1f, 1e-3);
}

// The installed hooks: an empty choice gives nothing; a choice goes through the catalogue.
TEST_F(StageTest, InstalledHooks) {
  installCameraProfileHooks();
  const pm::develop::JWCameraProfileStageHook hook = pm::develop::JWInstalledCameraProfileStageHook();
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook("", "/x.dng"), nullptr);
  const std::string dcp = file("h.dcp");
  ASSERT_TRUE(test::writeDcp(dcp, mapProfile("Hooked")));
  // An absolute path resolves through the catalogue's resolver.
  const JWCameraProfileStageRef s = hook(dcp, "/x.dng");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "Hooked");
  EXPECT_TRUE(JWInstalledCameraProfileResolveHook());
  EXPECT_TRUE(JWInstalledCameraProfileLookHook());
  pm::develop::JWInstallCameraProfileStageHook({});
}

TEST(CameraIdentity, FromMetadata) {
  const std::string dir = pm::test::makeTempDir("identity");
  const std::string dng = dir + "/cam.dng";
  ASSERT_EQ(
      pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--make", "Vorsk", "--model", "V1"}),
      0);
  std::string make = "keep", model = "keep";
  EXPECT_TRUE(cameraIdentityFromMetadata(dng, make, model));
  EXPECT_EQ(make, "Vorsk");
  EXPECT_EQ(model, "V1");
  make = model = "keep";
  EXPECT_FALSE(cameraIdentityFromMetadata(dir + "/missing.dng", make, model));
  EXPECT_EQ(make + model, "keepkeep") << "nothing written on failure";
}

} // namespace
} // namespace pm::editor
