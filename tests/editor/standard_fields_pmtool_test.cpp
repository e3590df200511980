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
#include <cstdio>
#include <filesystem>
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

// The mean red, green and blue of a picture (0..1), by ImageMagick.
struct Means {
  double red = 0, green = 0, blue = 0;
  double redBlue() const { return red / blue; }
  double greenShare() const { return green / (red + green + blue); }
};
Means meansOf(const std::string& picture) {
  std::string output;
  EXPECT_EQ(run({"convert", picture, "-format", "%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]", "info:"}, &output),
            0)
      << output;
  Means m;
  EXPECT_EQ(std::sscanf(output.c_str(), "%lf %lf %lf", &m.red, &m.green, &m.blue), 3) << output;
  return m;
}

// ImageMagick's PSNR of two pictures in dB (99 for identical ones).
double psnrOf(const std::string& a, const std::string& b) {
  std::string output;
  run({"compare", "-metric", "PSNR", a, b, "null:"}, &output);
  if (output.rfind("inf", 0) == 0) return 99;
  return output.empty() ? 0 : std::atof(output.c_str());
}

// A small DNG of colour patches whose as-shot neutral and colour matrix put its as-shot white far
// from daylight (about 6200 K, well off the locus), where a white balance read through any other
// white than the photo's own shows.
std::string shotDng(const std::string& dir, std::string& out) {
  const std::string ppm = dir + "/patches.ppm", dng = dir + "/shot.dng";
  EXPECT_EQ(run({"convert", "-size", "96x64", "xc:", "-sparse-color", "barycentric",
                 "0,0 #d04020 95,0 #30a0e0 0,63 #60c040 95,63 #f0e0a0", "-depth", "8", ppm},
                &out),
            0)
      << out;
  EXPECT_EQ(run({binPath("mkrawfixture"), "--out", dng, "--size", "96x64", "--picture", ppm, "--neutral",
                 "0.5,1,0.6667", "--matrix", "1,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6"},
                &out),
            0)
      << out;
  return dng;
}

// The temperature and tint offsets the editor reads from the photo's sidecar.
std::pair<double, double> offsetsRead(const std::string& photo) {
  std::string output;
  EXPECT_EQ(run({binPath("pmtool"), "editor-sidecar", "read", photo}, &output), 0) << output;
  vxjson::JsonValue root;
  if (!vxjson::parse(output, &root)) return {std::nan(""), std::nan("")};
  double temperature = std::nan(""), tint = std::nan("");
  for (const auto& m : root.members) {
    if (m.key == "cr.adj.1") temperature = m.value.number;
    if (m.key == "cr.adj.2") tint = m.value.number;
  }
  return {temperature, tint};
}

// The export's picture of the photo (the export's own road, PNG), as `pmtool export` writes it.
std::string exported(const std::string& photo, const std::string& folder, std::string& out) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_EQ(
      run({binPath("pmtool"), "export", "--format", "png", "--long-edge", "1024", "--into", folder, photo},
          &out),
      0)
      << out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) return entry.path().string();
  return {};
}

TEST(StandardFieldsThroughTools, ADngsWhiteBalanceReadsAsWrittenWithoutTheProgramsOwnCopies) {
  if (!haveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("shotwhite");
  std::string out;
  const std::string dng = shotDng(dir, out), sidecar = dir + "/shot.xmp";
  const struct { double temperature, tint; } written[] = {{20, 10}, {-20, 0}, {0, -15}};
  for (const auto& w : written) {
    SCOPED_TRACE(std::to_string(w.temperature) + "/" + std::to_string(w.tint));
    std::filesystem::remove(sidecar);
    ASSERT_EQ(run({binPath("pmtool"), "editor-sidecar", "set", dng,
                   "cr.adj.1=" + std::to_string(w.temperature), "cr.adj.2=" + std::to_string(w.tint)},
                  &out),
              0)
        << out;
    // Only the standard fields stay, as another program that rewrote the sidecar leaves it.
    std::string text = pm::test::readFile(sidecar);
    for (const std::string own : {"crs:JWTemperature=\"", "crs:JWTint=\""}) {
      const size_t at = text.find(own);
      if (at != std::string::npos) text.erase(at, text.find('"', at + own.size()) + 1 - at);
    }
    ASSERT_EQ(text.find("JWTemperature"), std::string::npos);
    ASSERT_EQ(text.find("JWTint"), std::string::npos);
    ASSERT_TRUE(pm::test::writeFile(sidecar, text));
    const auto fields = exiftoolCrs(sidecar);
    EXPECT_GT(numberOr(fields, "ColorTemperature", 0), 2000);
    const auto [temperature, tint] = offsetsRead(dng);
    EXPECT_NEAR(temperature, w.temperature, 0.5);
    EXPECT_NEAR(tint, w.tint, 0.5);
  }

  // A white balance another editor wrote: a light warmer and more magenta than the shot's
  // (5500 K against about 6200 K, tint +10 against about +30) develops cooler and greener on
  // the export's road and in the editor's frame alike.
  std::filesystem::remove(sidecar);
  const std::string plain = exported(dng, dir + "/plain", out);
  ASSERT_EQ(run({"exiftool", "-q", "-XMP-crs:WhiteBalance=Custom", "-XMP-crs:ColorTemperature=5500",
                 "-XMP-crs:Tint=+10", sidecar},
                &out),
            0)
      << out;
  const auto [temperature, tint] = offsetsRead(dng);
  EXPECT_LT(temperature, -10);
  EXPECT_LT(tint, -10);
  const std::string developed = exported(dng, dir + "/hand", out);
  ASSERT_EQ(run({binPath("pmtool"), "editor-render", dng, "--out", dir + "/frame.png"}, &out), 0) << out;
  const Means asShot = meansOf(plain);
  for (const std::string& picture : {developed, dir + "/frame.png"}) {
    SCOPED_TRACE(picture);
    const Means m = meansOf(picture);
    EXPECT_LT(m.redBlue(), asShot.redBlue() - 0.05);
    EXPECT_GT(m.greenShare(), asShot.greenShare() + 0.01);
  }
}

TEST(StandardFieldsThroughTools, AWhiteBalanceGivesThePictureOfTheEditorsFrameOnTheExportsRoad) {
  if (!haveTools()) GTEST_SKIP() << "exiftool or ImageMagick missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("whiteroads");
  std::string out;
  const std::string jpeg = dir + "/p.jpg";
  ASSERT_EQ(run({"convert", "-size", "96x64", "xc:", "-sparse-color", "barycentric",
                 "0,0 #d04020 95,0 #30a0e0 0,63 #60c040 95,63 #f0e0a0", "-quality", "95", jpeg},
                &out),
            0)
      << out;
  const std::string dng = shotDng(dir, out);
  for (const std::string& photo : {dng, jpeg}) {
    for (const std::string& edit : {"cr.adj.1=20 cr.adj.2=10", "cr.adj.1=-20 cr.adj.2=0"}) {
      SCOPED_TRACE(photo + " " + edit);
      std::filesystem::remove(photo.substr(0, photo.size() - 4) + ".xmp");
      const size_t space = edit.find(' ');
      ASSERT_EQ(run({binPath("pmtool"), "editor-sidecar", "set", photo, edit.substr(0, space),
                     edit.substr(space + 1)},
                    &out),
                0)
          << out;
      const std::string picture = exported(photo, dir + "/out", out);
      ASSERT_EQ(run({binPath("pmtool"), "editor-render", photo, "--out", dir + "/frame.png"}, &out), 0)
          << out;
      EXPECT_GE(psnrOf(picture, dir + "/frame.png"), 45);
    }
  }
}

} // namespace standard_fields_pmtool_test
