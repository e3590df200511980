// SPDX-License-Identifier: GPL-3.0-or-later
// A develop keeps a picture's coverage where it puts the picture: the alpha of an RGBA PNG
// (ImageMagick) placed by a crop is ImageMagick's crop of it, a straighten keeps the ramp's run,
// opaque pictures have none to carry, and a photo re-rendered reads its file's alpha once.
#include "develop/develop_coverage.h"
#include "develop/render_args.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace develop_coverage_test {

using pm::develop::JWRawDevelopArgs;

// The alpha plane of a picture at width × height, as ImageMagick reads it (8-bit gray).
std::vector<uint8_t> alphaOf(const std::string& picture, const std::string& dir,
                             const std::string& geometry) {
  const std::string out = dir + "/alpha.gray";
  std::vector<std::string> argv = {"convert", picture, "-alpha", "extract"};
  if (!geometry.empty()) argv.insert(argv.end(), {"-crop", geometry, "+repage"});
  argv.insert(argv.end(), {"-depth", "8", out});
  EXPECT_EQ(pm::test::run(argv), 0);
  const std::string bytes = pm::test::readFile(out);
  return {bytes.begin(), bytes.end()};
}

int peakDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int peak = 0;
  for (size_t i = 0; i < a.size(); ++i) peak = std::max(peak, std::abs(int(a[i]) - int(b[i])));
  return peak;
}

class DevelopCoverage : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing (scripts/setup.sh)";
    dir = pm::test::makeTempDir("coverage");
    pm::develop::detail::clearCoverageMemoForTesting();
    // A 200 × 100 plasma under a left-to-right ramp from a quarter covered to opaque.
    layer = dir + "/layer.png";
    ASSERT_EQ(pm::test::run({"convert", "-size", "200x100", "-seed", "5", "plasma:fractal", "(", "-size",
                             "100x200", "gradient:white-gray25", "-rotate", "90", ")", "-alpha", "off",
                             "-compose", "copy_opacity", "-composite", layer}),
              0);
  }
  std::string dir, layer;
};

TEST_F(DevelopCoverage, ACropCutsTheAlphaAsItCutsThePicture) {
  JWRawDevelopArgs args;
  args.cropLeft = 0.25f;
  args.cropTop = 0.2f;
  args.cropRight = 0.75f;
  args.cropBottom = 0.8f;
  const std::vector<uint8_t> placed = pm::develop::JWDevelopCoverage(layer, args, 100, 60);
  ASSERT_EQ(placed.size(), 100u * 60u);
  // One level of rounding on the way through the half floats and the resampling.
  EXPECT_LE(peakDifference(placed, alphaOf(layer, dir, "100x60+50+20")), 2);
  // The whole frame, for comparison: its alpha, as it is.
  EXPECT_LE(peakDifference(pm::develop::JWDevelopCoverage(layer, JWRawDevelopArgs{}, 200, 100),
                           alphaOf(layer, dir, "")),
            2);
}

TEST_F(DevelopCoverage, AStraightenKeepsTheRampWithinTheFrame) {
  JWRawDevelopArgs args;
  args.straighten = 4;
  const std::vector<uint8_t> placed = pm::develop::JWDevelopCoverage(layer, args, 200, 100);
  ASSERT_EQ(placed.size(), 200u * 100u);
  // The turned picture covers the frame: no corner turns transparent, and the middle row still
  // runs from about a quarter at the left to nearly opaque at the right.
  for (size_t corner : {size_t(0), size_t(199), size_t(99 * 200), size_t(99 * 200 + 199)})
    EXPECT_GT(placed[corner], 48) << corner;
  EXPECT_NEAR(placed[50 * 200 + 2], 64, 16);
  EXPECT_GT(placed[50 * 200 + 197], 230);
}

TEST_F(DevelopCoverage, OpaquePicturesAndOtherShapesCarryNone) {
  const std::string jpeg = dir + "/photo.jpg", opaque = dir + "/opaque.png";
  ASSERT_EQ(pm::test::run({"convert", layer, "-alpha", "off", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"convert", layer, "-alpha", "opaque", opaque}), 0);
  const JWRawDevelopArgs whole;
  struct Case {
    const char* name;
    std::string path;
    int32_t width, height;
  } cases[] = {
      {"a JPEG", jpeg, 200, 100},
      {"a PNG whose alpha covers everything", opaque, 200, 100},
      {"a picture turned after the develop", layer, 100, 200},
      {"a missing file", dir + "/gone.png", 200, 100},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(pm::develop::JWDevelopCoverage(c.path, whole, c.width, c.height).empty()) << c.name;
}

TEST_F(DevelopCoverage, ARenderedAgainReadsTheFilesAlphaOnce) {
  const uint64_t before = pm::develop::detail::coverageDecodeCount();
  JWRawDevelopArgs args;
  for (float exposure : {0.0f, 0.5f, 1.0f}) {
    args.slots.assign(101, exposure); // slider moves change colour, not where the alpha goes
    EXPECT_EQ(pm::develop::JWDevelopCoverage(layer, args, 200, 100).size(), 200u * 100u);
  }
  EXPECT_EQ(pm::develop::detail::coverageDecodeCount() - before, 1u);
}

} // namespace develop_coverage_test
