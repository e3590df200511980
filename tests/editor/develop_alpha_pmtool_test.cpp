// SPDX-License-Identifier: GPL-3.0-or-later
// A develop changes colour, never coverage: an RGBA PNG (ImageMagick) keeps its transparency
// through the export's PNG and TIFF writers, the thumbnails' road and pmtool render, edited as
// unedited, and its half-covered pixels develop as their own colour rather than darkened towards
// black.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace develop_alpha_pmtool_test {

using pm::test::binPath;
using pm::test::run;

// ImageMagick's mean of one expression over a picture ("%[fx:mean]" after the operators).
double meanOf(const std::string& picture, const std::vector<std::string>& operators) {
  std::vector<std::string> argv = {"convert", picture};
  argv.insert(argv.end(), operators.begin(), operators.end());
  argv.insert(argv.end(), {"-format", "%[fx:mean]", "info:"});
  std::string output;
  EXPECT_EQ(run(argv, &output), 0) << output;
  return std::atof(output.c_str());
}
double alphaMean(const std::string& picture) {
  return meanOf(picture, {"-alpha", "extract"});
}
double colourMean(const std::string& picture) {
  return meanOf(picture, {"-alpha", "off"});
}

// The largest difference between two pictures' alpha planes, as a fraction of the full scale.
double alphaPeakDifference(const std::string& a, const std::string& b) {
  std::string output;
  run({"convert", a, "-alpha", "extract", b, "-alpha", "extract", "-compose", "difference", "-composite",
       "-format", "%[fx:maxima]", "info:"},
      &output);
  return output.empty() ? 1 : std::atof(output.c_str());
}

std::string exported(const std::string& photo, const std::string& format, const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::string out;
  EXPECT_EQ(
      run({binPath("pmtool"), "export", "--format", format, "--long-edge", "1024", "--into", folder, photo},
          &out),
      0)
      << out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) return entry.path().string();
  return {};
}

TEST(DevelopAlpha, AnRgbaPngKeepsItsTransparencyOnEveryRoadEditedOrNot) {
  for (const char* tool : {"convert", "exiftool"})
    if (!pm::test::haveProgram(tool)) GTEST_SKIP() << tool << " missing (scripts/setup.sh)";
  const std::string dir = pm::test::makeTempDir("develop-alpha");
  const std::string photo = dir + "/layer.png", sidecar = dir + "/layer.xmp";
  std::string out;
  // A plasma picture under a left-to-right opacity ramp from opaque to a quarter.
  ASSERT_EQ(run({"convert", "-size", "64x48", "-seed", "3", "plasma:fractal", "(", "-size", "48x64",
                 "gradient:white-gray25", "-rotate", "90", ")", "-alpha", "off", "-compose", "copy_opacity",
                 "-composite", photo},
                &out),
            0)
      << out;
  const double sourceAlpha = alphaMean(photo), sourceColour = colourMean(photo);
  ASSERT_LT(sourceAlpha, 0.8);

  struct Road {
    const char* name;
    std::string picture;
  };
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "Exposure +0.5" : "no edit");
    std::filesystem::remove(sidecar);
    if (edited) ASSERT_EQ(run({"exiftool", "-q", "-XMP-crs:Exposure2012=+0.50", sidecar}, &out), 0) << out;
    std::vector<Road> roads = {{"PNG export", exported(photo, "png", dir + "/png")},
                               {"TIFF export", exported(photo, "tiff", dir + "/tiff")},
                               {"thumbnail", dir + "/thumbnail.png"}};
    ASSERT_EQ(
        run({binPath("pmtool"), "preview", photo, "--size", "64", "--develop", "-o", roads.back().picture},
            &out),
        0)
        << out;
    // pmtool render, from the sidecar when there is one.
    roads.push_back({"pmtool render", dir + "/render.png"});
    std::vector<std::string> render = {binPath("pmtool"),    "render", photo,
                                       roads.back().picture, "--size", "64"};
    if (edited) render.insert(render.end(), {"--sidecar", sidecar});
    ASSERT_EQ(run(render, &out), 0) << out;
    for (const Road& road : roads) {
      SCOPED_TRACE(road.name);
      ASSERT_FALSE(road.picture.empty());
      EXPECT_NEAR(alphaMean(road.picture), sourceAlpha, 0.01);
      EXPECT_LE(alphaPeakDifference(photo, road.picture), 2.0 / 255);
      // Half-covered pixels keep their own colour: unedited it is the file's, brighter with the
      // exposure (a develop that took the colour darkened by its alpha would be darker still).
      if (edited)
        EXPECT_GT(colourMean(road.picture), sourceColour + 0.03);
      else
        EXPECT_NEAR(colourMean(road.picture), sourceColour, 0.01);
    }
  }
}

} // namespace develop_alpha_pmtool_test
