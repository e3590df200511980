// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool preview: the decode front's result as JSON, the PNG it writes, and its usage errors.
#include "foundation/json.h"

#include "tests/support/large_images.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace pmtool_preview_test {

TEST(PmtoolPreview, PrintsTheResultAndWritesThePicture) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("pv");
  const std::string photo = dir + "/p.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "300x200", "gradient:red-blue", photo}), 0);
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "preview", photo, "--size", "128", "-o",
                           dir + "/o.png", "--json"},
                          &out),
            0)
      << out;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  EXPECT_EQ(json.find("route")->number, 1);
  EXPECT_EQ(json.find("width")->number, 128);
  EXPECT_EQ(json.find("height")->number, 85);
  EXPECT_EQ(json.find("sourceWidth")->number, 300);
  EXPECT_TRUE(json.find("atRequestedSize")->boolean);
  std::string identify;
  ASSERT_EQ(pm::test::run({"identify", "-format", "%wx%h", dir + "/o.png"}, &identify), 0);
  EXPECT_EQ(identify, "128x85");

  // A failure still prints its result, with exit code 1.
  ASSERT_EQ(pm::test::run(
                {pm::test::binPath("pmtool"), "preview", dir + "/gone.jpg", "--size", "64", "--json"}, &out),
            1);
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  EXPECT_EQ(json.find("errorKind")->number, 2);
}

// pmtool's own high-water mark (the largest of this test's children) bounds the decode of a huge
// picture of few bytes: its rows are averaged down as they are read. The preview of an ordinary
// picture first gives the program's own memory, which the huge ones may pass only by the bound.
TEST(PmtoolPreview, AHugePictureIsPreviewedWithinABoundedPeakOfMemory) {
  const std::string dir = pm::test::makeTempDir("huge");
  const std::string small = dir + "/small.png";
  const std::string png = dir + "/huge.png";
  const std::string tiff = dir + "/huge.tif";
  ASSERT_TRUE(pm::test::writeBlankPng(small, 1000, 1000));
  ASSERT_TRUE(pm::test::writeBlankPng(png, pm::test::kHugeSide, pm::test::kHugeSide));
  ASSERT_TRUE(pm::test::writeBlankTiff(tiff, pm::test::kHugeSide, pm::test::kHugeSide));
  uint64_t ordinary = 0;
  for (const std::string& photo : {small, png, tiff}) {
    SCOPED_TRACE(photo);
    std::string out;
    ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "preview", photo, "--size", "256", "-o",
                             dir + "/o.png", "--json"},
                            &out),
              0)
        << out;
    vxjson::JsonValue json;
    ASSERT_TRUE(vxjson::parse(out, &json)) << out;
    EXPECT_EQ(json.find("width")->number, 256);
    EXPECT_EQ(json.find("height")->number, 256);
    const uint64_t peak = pm::test::childrenPeakResidentBytes() >> 20;
    if (photo == small) {
      ordinary = peak;
      continue;
    }
    EXPECT_LT(peak, ordinary + pm::test::kReducedDecodeBoundMB) << "peak " << peak << " MB, " << ordinary
                                                                 << " MB for an ordinary picture";
  }
}

TEST(PmtoolPreview, UsageErrors) {
  std::string out;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "preview"}, &out), 2);
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "preview", "x.jpg"}, &out), 2);
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "preview", "x.jpg", "--size", "ten"}, &out), 2);
}

} // namespace pmtool_preview_test
