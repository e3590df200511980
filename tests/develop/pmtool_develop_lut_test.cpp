// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop's LUT options and the typical preset's tone curve: a constant .cube LUT gives
// its constant through each domain's decoding, a bad LUT is a clear error (a FIFO at once), and
// the typical S curve changes the picture.
#include "foundation/imageio/image_decoder.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pmtool_develop_lut_test {

std::string pmtool() {
  return pm::test::binPath("pmtool");
}

std::string flatFloatTiff(const std::string& dir) {
  const std::string path = dir + "/flat.tif";
  // One flat colour makes the sampled position irrelevant. EXPECT is used because ASSERT returns
  // without a value and cannot stand in a function that returns one.
  EXPECT_EQ(pm::test::run({"convert", "-size", "32x24", "xc:rgb(10%,18%,30%)", "-depth", "32", "-define",
                           "quantum:format=floating-point", "-compress", "zip", path}),
            0);
  return path;
}

// A 3-node LUT whose every node holds (r, g, b).
std::string constantLut(const std::string& dir, double r, double g, double b) {
  std::string text = "LUT_3D_SIZE 3\n";
  char line[64];
  std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", r, g, b);
  // Three nodes along each of three axes make 27 entries. With all of them equal, the LUT gives
  // the same output for any input colour.
  for (int i = 0; i < 27; ++i) text += line;
  const std::string path = dir + "/constant.cube";
  EXPECT_TRUE(pm::test::writeFile(path, text));
  return path;
}

std::vector<uint8_t> centrePixel(const std::string& path) {
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, {}, image, &error)) << error;
  // Without pixels the address below would be invalid; black is returned instead, after the failed
  // decode has been recorded.
  if (image.pixels.empty()) return {0, 0, 0};
  // Row 12 and column 16 are the middle of the 32 x 24 picture. Rows are stepped by rowBytes, as
  // they may be longer than the pixels in them, and each pixel takes four bytes.
  const uint8_t* px = image.pixels.data() + size_t(12) * image.rowBytes + 16 * 4;
  return {px[0], px[1], px[2]};
}

TEST(PmtoolDevelopLut, ConstantLutThroughEachDomain) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("lut");
  const std::string tif = flatFloatTiff(dir);
  const double value[3] = {0.25, 0.5, 0.75};
  const std::string lut = constantLut(dir, value[0], value[1], value[2]);
  for (int domain = 0; domain < 4; ++domain) {
    const std::string out = dir + "/out" + std::to_string(domain) + ".png";
    std::vector<std::string> argv = {pmtool(), "develop", tif, out, "--lut", lut};
    // Domain 0 is run without the option, so that round also checks what the tool does by default.
    if (domain > 0) argv.insert(argv.end(), {"--lut-domain", std::to_string(domain)});
    std::string log;
    ASSERT_EQ(pm::test::run(argv, &log), 0) << log;
    const std::vector<uint8_t> px = centrePixel(out);
    for (int c = 0; c < 3; ++c) {
      // The LUT's output decoded the way its domain says.
      double want = value[c];
      // Linear values get the display gamma: 0.25 becomes about 0.533, or 136 of 255. Domains 0
      // and 3 expect the LUT's value unchanged, here 63.75.
      if (domain == 1) want = std::pow(value[c], 1 / 2.2);
      // Here the value is a logarithmic 10-bit code. 0.25 is code 255.75, which gives about 0.037
      // linear and 57 of 255 after the gamma. 0.75 is code 767.25, above 685, so it exceeds 1 and
      // is capped to 255.
      if (domain == 2) want = std::pow(std::min(std::pow(10.0, (value[c] * 1023 - 685) / 300), 1.0), 1 / 2.2);
      EXPECT_NEAR(px[size_t(c)], want * 255, 1.5) << "domain " << domain << " channel " << c;
    }
  }
}

TEST(PmtoolDevelopLut, BadLutsAndOptionsAreClearErrors) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("badlut");
  const std::string tif = flatFloatTiff(dir);
  // The LUT files get a folder of their own, so the picture folder holds just the input and any
  // output left by a failed run shows up.
  const std::string lutDir = pm::test::makeTempDir("badlut_files");
  const std::string oneD = lutDir + "/one.cube";
  ASSERT_TRUE(pm::test::writeFile(oneD, "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"));
  const std::string fifo = lutDir + "/fifo.cube";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the tool
  // has to refuse it by its file type.
  ASSERT_EQ(pm::test::run({"mkfifo", fifo}), 0);
  const std::string nanLut = lutDir + "/nan.cube";
  std::string nanText = "LUT_3D_SIZE 2\n";
  for (int i = 0; i < 8; ++i) nanText += "nan nan nan\n";
  ASSERT_TRUE(pm::test::writeFile(nanLut, nanText));
  // A usable LUT makes sure that the errors about the domain come from the option and not from the
  // file.
  const std::string good = constantLut(lutDir, 0.5, 0.5, 0.5);
  const std::string out = dir + "/out.jpg";
  struct Case {
    std::vector<std::string> args;
    // Status 1 goes with a LUT file that cannot be used, 2 with a command line that is wrong.
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{tif, out, "--lut", lutDir + "/gone.cube"},
       1,
       "gone.cube: the LUT cannot be used: it cannot be found"},
      {{tif, out, "--lut", oneD}, 1, "one.cube: the LUT cannot be used: it is a one-dimensional LUT"},
      {{tif, out, "--lut", fifo}, 1, "fifo.cube: the LUT cannot be used: it is not a regular file"},
      {{tif, out, "--lut", nanLut},
       1,
       "nan.cube: the LUT cannot be used: its entry on line 2 is not a finite"},
      {{tif, out, "--lut"}, 2, "--lut needs a value"},
      {{tif, out, "--lut", good, "--lut-domain", "4"}, 2, "--lut-domain wants 0, 1, 2 or 3, got '4'"},
      {{tif, out, "--lut", good, "--lut-domain", "-1"}, 2, "--lut-domain wants 0, 1, 2 or 3"},
      {{tif, out, "--lut-domain", "1"}, 2, "--lut-domain needs --lut"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {pmtool(), "develop"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string log;
    // The time limit turns a tool that hangs on the FIFO into a failure of this case.
    const int status = pm::test::withinTime(c.message, [&] { return pm::test::run(argv, &log); });
    EXPECT_EQ(status, c.status) << c.message << ": " << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // The input must be the only file left, so a refused run may not leave even a partial output.
    EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>({"flat.tif"})) << c.message;
  }
}

TEST(PmtoolDevelopLut, TypicalPresetHasItsToneCurve) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("typical");
  const std::string tif = flatFloatTiff(dir);
  const std::string with = dir + "/with.png", without = dir + "/without.png";
  ASSERT_EQ(pm::test::run({pmtool(), "develop", tif, with, "--preset", "typical"}), 0);
  // The second run differs only in switching the curve off, so any difference between the pictures
  // comes from the curve.
  ASSERT_EQ(
      pm::test::run({pmtool(), "develop", tif, without, "--preset", "typical", "--uniform", "uCurveOn=0"}),
      0);
  const std::vector<uint8_t> a = centrePixel(with), b = centrePixel(without);
  // The S curve darkens what lies below its middle and brightens what lies above it.
  ASSERT_LT(b[0], 110);
  // Red and blue must lie clearly on either side of the middle, 127.5, before the curve; close to
  // it the shift could be too small to measure.
  ASSERT_GT(b[2], 146);
  EXPECT_LT(int(a[0]) + 2, int(b[0]));
  EXPECT_GT(int(a[2]), int(b[2]) + 2);
  // Green lies between the other two, so its direction is left open and just a change is asked
  // for.
  EXPECT_NE(a[1], b[1]);
}

} // namespace pmtool_develop_lut_test
