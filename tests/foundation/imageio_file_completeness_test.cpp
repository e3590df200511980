// SPDX-License-Identifier: GPL-3.0-or-later
// The cut-short test over files ImageMagick writes (baseline and progressive JPEG, one with an
// EXIF thumbnail whose own end marker comes before the main picture's data, PNG, strip and tiled
// TIFF), whole and cut at several points.
#include "foundation/imageio/file_completeness.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FileCompleteness, FilesCutShortAreToldFromWholeOnes) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("cut");
  struct Case {
    const char* name;
    std::vector<std::string> options; // before the output file
  };
  const Case cases[] = {
      {"baseline.jpg", {"-quality", "90"}},
      {"progressive.jpg", {"-interlace", "Plane", "-quality", "90"}},
      {"thumbnail.jpg", {"-quality", "90"}},
      {"picture.png", {}},
      {"strips.tif", {"-compress", "none"}},
      {"tiles.tif", {"-define", "tiff:tile-geometry=64x64", "-compress", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    std::vector<std::string> argv = {"convert", "-seed", "3", "-size", "320x240", "plasma:fractal"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(file);
    ASSERT_EQ(pm::test::run(argv), 0);
    if (std::string(c.name) == "thumbnail.jpg") {
      const std::string thumb = dir + "/thumb.jpg";
      ASSERT_EQ(pm::test::run({"convert", file, "-resize", "80x60", thumb}), 0);
      ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, file}),
                0);
    }
    const std::string whole = pm::test::readFile(file);
    ASSERT_GT(whole.size(), 1000u);
    EXPECT_FALSE(vxlib::imageio::isCutShort(file)) << "whole";
    // Whole but for trailing bytes after the picture, as some cameras write.
    const std::string padded = whole + std::string(64, '\0');
    EXPECT_FALSE(vxlib::imageio::isCutShort(reinterpret_cast<const uint8_t*>(padded.data()), padded.size()))
        << "trailing bytes";
    for (double share : {0.3, 0.6, 0.9, 0.999}) {
      const size_t keep = size_t(double(whole.size()) * share);
      EXPECT_TRUE(vxlib::imageio::isCutShort(reinterpret_cast<const uint8_t*>(whole.data()), keep))
          << "cut at " << share;
    }
  }
  // Other kinds and too little to judge are not cut short.
  const std::string text = "not a picture at all";
  EXPECT_FALSE(vxlib::imageio::isCutShort(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_FALSE(vxlib::imageio::isCutShort(dir + "/missing.jpg"));
}

} // namespace
