// SPDX-License-Identifier: GPL-3.0-or-later
// The develop fields other RAW editors read, through the built pmtool and exiftool: a white
// balance and a straighten written by the editor's sidecar writer read back by exiftool with
// their standard meaning, a sidecar exiftool wrote with only standard fields read by the editor,
// a picture whose settings are already applied previewed as its pixels are, and editor-render
// developing from the sidecar.
#include "editor/develop_sidecar.h"
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace standard_fields_pmtool_test {

using pm::test::binPath;
using pm::test::run;

bool haveTools() {
  return pm::test::haveProgram("exiftool") && pm::test::haveProgram("convert") &&
         pm::test::haveProgram("compare");
}

// exiftool's reading of a file's develop fields, tag → value text.
std::map<std::string, std::string> exiftoolCrs(const std::string& path) {
  std::string output;
  EXPECT_EQ(run({"exiftool", "-j", "-n", "-XMP-crs:all", path}, &output), 0) << output;
  vxjson::JsonValue root;
  std::map<std::string, std::string> out;
  if (!vxjson::parse(output, &root) || root.kind != vxjson::JsonValue::Kind::Array || root.elements.empty())
    return out;
  for (const auto& m : root.elements.front().members)
    out[m.key] = m.value.kind == vxjson::JsonValue::Kind::String ? m.value.string : vxjson::serialize(m.value);
  return out;
}

double numberOr(const std::map<std::string, std::string>& fields, const std::string& key, double none) {
  const auto it = fields.find(key);
  return it == fields.end() ? none : std::atof(it->second.c_str());
}

// The largest difference of any channel between two pictures, in 8-bit steps.
double peakDifference(const std::string& a, const std::string& b) {
  std::string output;
  run({"compare", "-metric", "PAE", a, b, "null:"}, &output);
  // "N (fraction)": N in the quantum of the build, the fraction of the full scale.
  const size_t open = output.find('(');
  return open == std::string::npos ? 1e9 : std::atof(output.c_str() + open + 1) * 255;
}

TEST(StandardFieldsThroughTools, AWhiteBalanceAndAStraightenAreReadByExiftoolAsTheyAreMeant) {
  if (!haveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("standard");
  const std::string jpeg = dir + "/p.jpg", dng = dir + "/r.dng";
  std::string out;
  ASSERT_EQ(run({"convert", "rose:", jpeg}, &out), 0) << out;
  ASSERT_EQ(run({binPath("mkrawfixture"), "--out", dng, "--size", "64x48", "--neutral", "0.5,1,0.7"}, &out), 0)
      << out;
  for (const std::string& photo : {jpeg, dng}) {
    SCOPED_TRACE(photo);
    ASSERT_EQ(run({binPath("pmtool"), "editor-sidecar", "set", photo, "cr.adj.1=24", "cr.adj.2=-29",
                   "cr.straighten=3.5"},
                  &out),
              0)
        << out;
    const auto fields = exiftoolCrs(photo.substr(0, photo.size() - 4) + ".xmp");
    EXPECT_EQ(fields.count("WhiteBalance") ? fields.at("WhiteBalance") : "", "Custom");
    EXPECT_EQ(numberOr(fields, "CropAngle", 0), 3.5);
    if (photo == jpeg) {
      EXPECT_EQ(numberOr(fields, "IncrementalTemperature", 0), 24);
      EXPECT_EQ(numberOr(fields, "IncrementalTint", 0), -29);
      EXPECT_FALSE(fields.count("ColorTemperature")) << "an ordinary image has no kelvin";
    } else {
      // Warmer than shot: a bluer light declared, in kelvin; greener: a negative tint.
      const double kelvin = numberOr(fields, "ColorTemperature", 0);
      EXPECT_GT(kelvin, 2000);
      EXPECT_LT(kelvin, 50000);
      EXPECT_LT(numberOr(fields, "Tint", 0), 0);
      EXPECT_FALSE(fields.count("IncrementalTemperature"));
    }
    // The editor reads its own values back.
    const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
    EXPECT_EQ(develop.get("cr.adj.1").doubleValue(), 24);
    EXPECT_EQ(develop.get("cr.adj.2").doubleValue(), -29);
    EXPECT_EQ(develop.get("cr.straighten").doubleValue(), 3.5);
  }
}

TEST(StandardFieldsThroughTools, ASidecarWithOnlyStandardFieldsIsReadWithItsCurveAngleAndWhiteBalance) {
  if (!haveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("standard");
  const std::string photo = dir + "/p.jpg";
  std::string out;
  ASSERT_EQ(run({"convert", "rose:", photo}, &out), 0) << out;
  ASSERT_EQ(run({"exiftool", "-q", "-XMP-crs:WhiteBalance=Custom", "-XMP-crs:IncrementalTemperature=-30",
                 "-XMP-crs:IncrementalTint=15", "-XMP-crs:CropAngle=-4.25", "-XMP-crs:ToneCurvePV2012=0, 0",
                 "-XMP-crs:ToneCurvePV2012=128, 170", "-XMP-crs:ToneCurvePV2012=255, 255", dir + "/p.xmp"},
                &out),
            0)
      << out;
  const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  EXPECT_EQ(develop.get("cr.adj.1").doubleValue(), -30);
  EXPECT_EQ(develop.get("cr.adj.2").doubleValue(), 15);
  EXPECT_EQ(develop.get("cr.straighten").doubleValue(), -4.25);
  ASSERT_EQ(develop.get("cr.tc.n").doubleValue(), 6);
  EXPECT_NEAR(develop.get("cr.tc.3").doubleValue(), 170.0 / 255, 1e-6);

  // The editor's picture of the photo shows them: it differs from the photo's plain develop.
  ASSERT_EQ(run({binPath("pmtool"), "editor-render", photo, "--size", "140", "--out", dir + "/with.png"}, &out), 0)
      << out;
  ASSERT_EQ(std::rename((dir + "/p.xmp").c_str(), (dir + "/aside.xmp").c_str()), 0);
  ASSERT_EQ(run({binPath("pmtool"), "editor-render", photo, "--size", "140", "--out", dir + "/without.png"}, &out),
            0)
      << out;
  EXPECT_GT(peakDifference(dir + "/with.png", dir + "/without.png"), 20)
      << "editor-render develops from the sidecar";
}

TEST(StandardFieldsThroughTools, SettingsAlreadyAppliedPreviewAsThePicturesOwnPixels) {
  if (!haveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("applied");
  const std::string photo = dir + "/exported.jpg";
  std::string out;
  ASSERT_EQ(run({"convert", "rose:", "-resize", "200%", photo}, &out), 0) << out;
  // Strong settings another editor baked into the pixels, carried in the picture's own XMP.
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:AlreadyApplied=True",
                 "-XMP-crs:HasSettings=True", "-XMP-crs:Exposure2012=+2.5", "-XMP-crs:Contrast2012=80",
                 "-XMP-crs:Saturation=-60", "-XMP-crs:Vibrance=70", photo},
                &out),
            0)
      << out;
  ASSERT_EQ(run({binPath("pmtool"), "preview", photo, "--size", "140", "--develop", "-o", dir + "/developed.png"},
                &out),
            0)
      << out;
  ASSERT_EQ(run({binPath("pmtool"), "preview", photo, "--size", "140", "-o", dir + "/plain.png"}, &out), 0) << out;
  EXPECT_LE(peakDifference(dir + "/developed.png", dir + "/plain.png"), 1.0);
  // The editor opens it at the defaults.
  const ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readDevelopText(photo));
  EXPECT_EQ(develop.get("cr.adj.0").doubleValue(), 0);

  // Without the flag the same settings are developed.
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:AlreadyApplied=False", photo}, &out), 0)
      << out;
  ASSERT_EQ(run({binPath("pmtool"), "preview", photo, "--size", "140", "--develop", "-o", dir + "/again.png"}, &out),
            0)
      << out;
  EXPECT_GT(peakDifference(dir + "/again.png", dir + "/plain.png"), 20);
}

} // namespace standard_fields_pmtool_test
