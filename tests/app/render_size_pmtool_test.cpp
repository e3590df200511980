// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool render of a sidecar is the picture pmtool export writes of it: a real photo as a JPEG and
// as a DNG, turned by the sidecar's orientation or cropped tall, square, wide and straightened,
// at two sizes, each the written picture's long edge.
#include "tests/app/render_rows.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace rows = pm::test::render_rows;

// Each size asked, the written picture's long edge; some crops are shorter than 2048 at full size
// and are written at their full size.
class PmtoolRenderSize : public ::testing::TestWithParam<int32_t> {};

TEST_P(PmtoolRenderSize, RenderIsThePictureTheExportWritesOfTheSameSidecar) {
  const int32_t size = GetParam();
  for (const char* program : {"convert", "identify", "compare"})
    if (!pm::test::haveProgram(program)) GTEST_SKIP() << "missing: " << program;
  const std::string root = pm::test::makeTempDir("render-size");
  const std::vector<std::string> sources = rows::makeSources(root);
  ASSERT_EQ(sources.size(), 2u);
  const std::vector<rows::Edit> edits = rows::edits();
  std::vector<std::string> copies;
  for (const std::string& source : sources)
    for (const rows::Edit& edit : edits) copies.push_back(rows::editedCopy(source, edit, true));

  const std::string exported = root + "/export-" + std::to_string(size);
  std::filesystem::create_directories(exported);
  std::vector<std::string> argv = {pm::test::binPath("pmtool"), "export", "--format", "png", "--long-edge",
                                   std::to_string(size),        "--into", exported};
  argv.insert(argv.end(), copies.begin(), copies.end());
  std::string out;
  ASSERT_EQ(pm::test::run(argv, &out), 0) << out;
  for (size_t i = 0; i < copies.size(); ++i) {
    const rows::Edit& edit = edits[i % edits.size()];
    const std::string stem = pm::path::stem(copies[i]);
    const std::string label = stem + " at " + std::to_string(size);
    const std::string rendered = root + "/" + stem + "-" + std::to_string(size) + ".png";
    ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "render", copies[i], rendered, "--sidecar",
                             root + "/" + stem + ".xmp", "--size", std::to_string(size)},
                            &out),
              0)
        << label << ": " << out;
    const rows::Size picture = rows::sizeOf(rendered), crop = rows::fullSizeCrop(edit);
    EXPECT_EQ(std::max(picture.width, picture.height), std::min(size, std::max(crop.width, crop.height)))
        << label;
    EXPECT_EQ(picture.width < picture.height, crop.width < crop.height) << label;
    if (crop.width == crop.height) {
      EXPECT_EQ(picture.width, picture.height) << label;
    }
    rows::expectSamePicture(rendered, exported + "/" + stem + ".png", label);
  }
}

// An uncropped RAW whose half-size decode is not an exact half of the file (399 rows give 199):
// fitted on the decode, the covering side is a pixel over, and the written picture is cut to the
// size asked, not left a pixel wider.
TEST(PmtoolRenderSizeOfAnOddRaw, IsTheSizeAskedWhenItsDecodeIsNotAnExactHalf) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("identify")) GTEST_SKIP() << "convert";
  const std::string root = pm::test::makeTempDir("render-odd-raw");
  const std::string picture = root + "/picture.ppm", dng = root + "/odd.dng";
  ASSERT_EQ(pm::test::run({"convert", rows::kRawPhoto, "-resize", "600x399!", "-depth", "8", picture}), 0);
  ASSERT_EQ(pm::test::run(
                {pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "600x399", "--picture", picture}),
            0);
  for (const int32_t size : {100, 200}) {
    const std::string rendered = root + "/odd-" + std::to_string(size) + ".png";
    std::string out;
    ASSERT_EQ(
        pm::test::run({pm::test::binPath("pmtool"), "render", dng, rendered, "--size", std::to_string(size)},
                      &out),
        0)
        << out;
    const rows::Size got = rows::sizeOf(rendered);
    EXPECT_EQ(got.width, size) << out;
    EXPECT_EQ(got.height, size == 100 ? 67 : 133) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PmtoolRenderSize, ::testing::Values(1024, 2048),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::to_string(info.param);
                         });

} // namespace
