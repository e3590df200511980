// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop: a DNG from mkrawfixture through each preset to JPEG, a float TIFF from
// ImageMagick whose uniforms by name reach the kernel, and the errors for bad input.
#include "develop/develop_output_encoding.h"
#include "foundation/imageio/image_decoder.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pmtool_develop_test {

// Each test builds its input in a temp directory, runs the pmtool binary as a separate process,
// and judges it by exit status, captured log and the files left behind. The DNG tests take their
// input from mkrawfixture and compare pictures or timing lines with each other. The TIFF test
// starts from known linear values, so it can compute the expected pixel and compare it with what
// readOutput decodes. The error test reuses the same TIFF as a good input, so that a bad argument
// is the one thing wrong.
std::string pmtool() {
  return pm::test::binPath("pmtool");
}

// A flat float TIFF of linear (r, g, b), 32 × 24 (compressed: ImageMagick 6 fails an uncompressed
// float TIFF over its predictor tag).
std::string flatFloatTiff(const std::string& dir, float r, float g, float b) {
  // The name is fixed, so a second call for the same directory overwrites the file, and the error
  // test lists this name among the files it expects.
  const std::string path = dir + "/flat.tif";
  char colour[96];
  // The values go in as percentages: 0.10, 0.18, 0.30 become "rgb(10%,18%,30%)". The doubled %%
  // prints one literal percent sign.
  std::snprintf(colour, sizeof colour, "rgb(%g%%,%g%%,%g%%)", r * 100, g * 100, b * 100);
  // EXPECT, not ASSERT: a fatal assertion returns void and would not compile in a function with a
  // result. After a failure the path is still returned.
  EXPECT_EQ(pm::test::run({"convert", "-size", "32x24", std::string("xc:") + colour, "-depth", "32",
                           "-define", "quantum:format=floating-point", "-compress", "zip", path}),
            0);
  return path;
}

// The decoded 8-bit RGBA of an output file.
vxlib::imageio::Image readOutput(const std::string& path) {
  vxlib::imageio::Image image;
  std::string error;
  // A failed decode is recorded but the image is returned all the same, so a caller must check its
  // size before indexing the pixels.
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, {}, image, &error)) << path << ": " << error;
  return image;
}

TEST(PmtoolDevelop, DngThroughEachPresetToJpeg) {
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("dng");
  const std::string dng = dir + "/in.dng";
  ASSERT_EQ(
      pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "96x64", "--black", "512",
                     "--fill", "2000,4000,3000", "--noise", "40", "--neutral", "0.5,1,0.7", "--matrix",
                     "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6", "--patch", "8,8,24,24,14000"}),
      0);
  // Filled in loop order: 0 is rest, 1 typical, 2 heavy. The fatal assertions in the loop end the
  // test before a missing entry could be indexed below.
  std::vector<double> means;
  for (const char* preset : {"rest", "typical", "heavy"}) {
    const std::string out = dir + "/" + preset + ".jpg";
    std::string log;
    ASSERT_EQ(pm::test::run({pmtool(), "develop", dng, out, "--preset", preset}, &log), 0)
        << preset << ": " << log;
    std::string facts;
    ASSERT_EQ(pm::test::run({"identify", "-format", "%m %wx%h %Q %[fx:mean]", out}, &facts), 0);
    // The last space splits the text: "JPEG 96x64 92 0.4" gives the facts "JPEG 96x64 92" and the
    // mean 0.4. The size must equal the fixture's, so the develop neither crops nor scales it.
    EXPECT_EQ(facts.substr(0, facts.rfind(' ')), "JPEG 96x64 92") << preset;
    means.push_back(std::stod(facts.substr(facts.rfind(' ') + 1)));
  }
  // Each preset changes the picture (typical brightens it; heavy moves every stage).
  EXPECT_GT(means[1], means[0] + 0.01);
  // The absolute difference is used because heavy may end up brighter or darker than rest.
  EXPECT_GT(std::fabs(means[2] - means[0]), 0.01);
  // A uniform given by name comes after the preset.
  const std::string dark = dir + "/dark.jpg";
  ASSERT_EQ(
      pm::test::run({pmtool(), "develop", dng, dark, "--preset", "typical", "--uniform", "uExposure=-2"}), 0);
  std::string mean;
  ASSERT_EQ(pm::test::run({"identify", "-format", "%[fx:mean]", dark}, &mean), 0);
  // If the uniform were ignored, this picture would match the typical one and the margin of 0.05
  // would fail.
  EXPECT_LT(std::stod(mean), means[1] - 0.05);
}

TEST(PmtoolDevelop, TypicalPresetRunsTheNoiseReductionStep) {
  const std::string dir = pm::test::makeTempDir("nr");
  const std::string dng = dir + "/in.dng";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48", "--fill",
                           "2000,4000,3000", "--noise", "200"}),
            0);
  for (const char* preset : {"rest", "typical"}) {
    std::string log;
    // env sets the variable for this one child process, leaving the test's own environment
    // untouched. Both passes write the same out.png, which is not read back.
    ASSERT_EQ(pm::test::run({"env", "PM_DEV_DEVELOP_TIMES=1", pmtool(), "develop", dng, dir + "/out.png",
                             "--preset", preset},
                            &log),
              0)
        << log;
    const size_t line = log.find("develop-times ");
    // This must be fatal: substr with npos as its start would throw.
    ASSERT_NE(line, std::string::npos) << log;
    // Cuts out the one timing line. If no newline follows, the count is larger than the text and
    // substr stops at its end.
    const std::string times = log.substr(line, log.find('\n', line) - line);
    // Only the typical preset (ColorNoiseReduction 25) runs the step, whose pass is timed apart.
    EXPECT_EQ(times.find(" nr=") != std::string::npos, std::string(preset) == "typical") << times;
    EXPECT_EQ(times.find(" nrprofile=") != std::string::npos, std::string(preset) == "typical") << times;
  }
}

TEST(PmtoolDevelop, FloatTiffUniformsReachTheKernel) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("tif");
  // Three different values, so swapped channels would show. Even doubled, the largest is 0.6,
  // which leaves room below white.
  const float lin[3] = {0.10f, 0.18f, 0.30f};
  const std::string tif = flatFloatTiff(dir, lin[0], lin[1], lin[2]);
  struct Case {
    std::vector<std::string> uniforms;
    float gain[3]; // white balance × 2^exposure expected on each channel
  };
  // In the last row 2^-0.5 is about 0.707, so the gains are 1.061, 0.707 and 0.354, and the linear
  // values become about 0.106, 0.127 and 0.106.
  const Case cases[] = {
      {{}, {1, 1, 1}},
      {{"uExposure=1"}, {2, 2, 2}},
      {{"uWB=1.5,1,0.5", "uExposure=-0.5"},
       {1.5f / std::sqrt(2.0f), 1 / std::sqrt(2.0f), 0.5f / std::sqrt(2.0f)}},
  };
  for (const Case& c : cases) {
    const std::string out = dir + "/out.png";
    std::vector<std::string> argv = {pmtool(), "develop", tif, out};
    // The option is repeated for each uniform, so the last case also checks that a second one does
    // not replace the first.
    for (const std::string& u : c.uniforms) argv.insert(argv.end(), {"--uniform", u});
    std::string log;
    ASSERT_EQ(pm::test::run(argv, &log), 0) << log;
    const vxlib::imageio::Image image = readOutput(out);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 24);
    // At rest the develop is white balance × exposure through the output encoding.
    const pm::develop::Vec3f want =
        pm::develop::srgbEncode({lin[0] * c.gain[0], lin[1] * c.gain[1], lin[2] * c.gain[2]}, 1.0f);
    // The pixel at column 16, row 12, in the middle of the picture. Rows are stepped by rowBytes,
    // since a row may be longer than width × 4.
    const uint8_t* px = image.pixels.data() + (size_t(12) * image.rowBytes) + 16 * 4;
    EXPECT_NEAR(px[0], want.r * 255, 1.5) << (c.uniforms.empty() ? "rest" : c.uniforms[0]);
    EXPECT_NEAR(px[1], want.g * 255, 1.5) << (c.uniforms.empty() ? "rest" : c.uniforms[0]);
    EXPECT_NEAR(px[2], want.b * 255, 1.5) << (c.uniforms.empty() ? "rest" : c.uniforms[0]);
  }
}

TEST(PmtoolDevelop, BadInputAndArgumentsAreClearErrors) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("bad");
  const std::string tif = flatFloatTiff(dir, 0.2f, 0.2f, 0.2f);
  // A proper TIFF with integer samples: it must be refused with the same message as the text file.
  const std::string integerTif = dir + "/int.tif";
  ASSERT_EQ(pm::test::run({"convert", "-size", "16x16", "xc:gray", "-depth", "16", integerTif}), 0);
  ASSERT_TRUE(pm::test::writeFile(dir + "/text.dng", "not a raw file"));
  const std::string out = dir + "/out.jpg";
  struct Case {
    std::vector<std::string> args;
    // 2 for a command line that is refused, 1 for an input file that cannot be used.
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{tif, out, "--uniform", "uNoSuch=1"}, 2, "unknown uniform 'uNoSuch'"},
      {{tif, out, "--uniform", "uWB=1,2"}, 2, "bad value for uWB: '1,2' (3 finite numbers)"},
      {{tif, out, "--uniform", "uExposure=nan"}, 2, "bad value for uExposure"},
      {{tif, out, "--uniform", "uExposure=1x"}, 2, "bad value for uExposure"},
      {{tif, out, "--uniform", "uExposure"}, 2, "--uniform wants NAME=VALUE"},
      {{tif, out, "--uniform"}, 2, "--uniform needs a value"},
      {{tif, out, "--preset", "loud"}, 2, "unknown preset 'loud'"},
      {{tif, dir + "/out.gif"}, 2, "OUT must end in .jpg, .jpeg or .png"},
      {{tif}, 2, "usage: pmtool develop"},
      {{dir + "/gone.dng", out}, 1, "gone.dng: open failed"},
      {{dir, out}, 1, "not a regular file"},
      {{dir + "/text.dng", out}, 1, "not a RAW file the bridge can decode, nor a float TIFF"},
      {{integerTif, out}, 1, "not a RAW file the bridge can decode, nor a float TIFF"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {pmtool(), "develop"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string log;
    EXPECT_EQ(pm::test::run(argv, &log), c.status) << c.message << ": " << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // Checked after every row and compared in order, so a stray output is reported from the row
    // that left it.
    EXPECT_TRUE(pm::test::namesIn(dir) == std::vector<std::string>({"flat.tif", "int.tif", "text.dng"}))
        << c.message << ": nothing is written on failure";
  }
}

} // namespace pmtool_develop_test
