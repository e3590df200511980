// SPDX-License-Identifier: GPL-3.0-or-later
// The size and orientation summary: the reduction of one record, and both readers on real files.
#include "raw/image_metadata_summary.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::model::ImageMetadataRecord;
using pm::model::ImageMetadataSummary;

// Each row fills a fresh record, and its expected optional says both whether a summary exists and
// what it holds. In "TIFF facts alone" the width 0 and height 600 make no complete size, so the
// size is 0 x 0, yet the make alone still earns a summary with orientation 3. In "nothing at all"
// orientation 1 does not count as a fact, so no summary comes back.
TEST(ImageMetadataSummary, FromRecord) {
  struct Case {
    const char* name;
    int32_t width, height, orientation;
    std::optional<int32_t> exifX, exifY;
    const char* make;
    std::optional<ImageMetadataSummary> expected;
  } cases[] = {
      {"record size wins", 6000, 4000, 6, 3000, 2000, "", ImageMetadataSummary{6000, 4000, 6}},
      {"EXIF size when the record has none", 0, 0, 1, 3000, 2000, "", ImageMetadataSummary{3000, 2000, 1}},
      {"half an EXIF size is no size", 0, 0, 1, 4000, std::nullopt, "", ImageMetadataSummary{0, 0, 1}},
      {"TIFF facts alone", 0, 600, 3, std::nullopt, std::nullopt, "Acme", ImageMetadataSummary{0, 0, 3}},
      {"nothing at all", 0, 0, 1, std::nullopt, std::nullopt, "", std::nullopt},
      {"orientation 0", 10, 10, 0, std::nullopt, std::nullopt, "", ImageMetadataSummary{10, 10, 1}},
      {"orientation 9", 10, 10, 9, std::nullopt, std::nullopt, "", ImageMetadataSummary{10, 10, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageMetadataRecord r;
    r.pixelWidth = c.width;
    r.pixelHeight = c.height;
    r.orientation = c.orientation;
    r.exif.pixelXDimension = c.exifX;
    r.exif.pixelYDimension = c.exifY;
    r.tiff.make = c.make;
    const auto s = pm::model::summaryFromRecord(r);
    // Both optionals must agree before either is dereferenced; a mismatch ends the test, so later
    // rows do not run.
    ASSERT_EQ(bool(s), bool(c.expected));
    if (!s) continue;
    EXPECT_EQ(s->pixelWidth, c.expected->pixelWidth);
    EXPECT_EQ(s->pixelHeight, c.expected->pixelHeight);
    EXPECT_EQ(s->orientation, c.expected->orientation);
  }
}

TEST(ImageMetadataSummary, BothReadersOnRealFiles) {
  // Skipping here also leaves out the junk and missing file checks at the end, though those need
  // neither program.
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool")) GTEST_SKIP() << "no convert";
  const std::string dir = pm::test::makeTempDir("summary");

  // The frame's 6000 × 4000 beats the EXIF block's 3000 × 2000; the orientation is EXIF's.
  const std::string jpeg = dir + "/big.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "6000x4000", "xc:gray", "-quality", "50", jpeg}), 0);
  // The # after the tag name makes exiftool take 8 as the raw number instead of as a printed
  // description.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-ExifImageWidth=3000",
                           "-ExifImageHeight=2000", "-Orientation#=8", jpeg}),
            0);
  auto s = pm::model::summarizeImageMetadata(jpeg);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pixelWidth, 6000);
  EXPECT_EQ(s->pixelHeight, 4000);
  EXPECT_EQ(s->orientation, 8);

  // A HEIF file only the codec layer reads.
  if (pm::test::haveProgram("heif-enc")) {
    const std::string png = dir + "/small.png", heif = dir + "/small.heic";
    ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "xc:orange", png}), 0);
    std::string out;
    ASSERT_EQ(pm::test::run({"heif-enc", "-q", "50", "-o", heif, png}, &out), 0) << out;
    s = pm::model::summarizeImageMetadata(heif);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pixelWidth, 64);
    EXPECT_EQ(s->pixelHeight, 48);
    // No orientation was given when this file was made, so the summary must report upright, 1,
    // rather than 0.
    EXPECT_EQ(s->orientation, 1);
  }

  // Unreadable content and an absent path both give an empty optional, not a summary of 0 x 0.
  pm::test::writeFile(dir + "/junk.jpg", "not a picture at all");
  EXPECT_FALSE(pm::model::summarizeImageMetadata(dir + "/junk.jpg"));
  EXPECT_FALSE(pm::model::summarizeImageMetadata(dir + "/missing.jpg"));
}

} // namespace
