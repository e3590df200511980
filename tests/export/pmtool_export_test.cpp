// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool export as a photographer runs it: a JPEG and a developed DNG into a folder, of their
// developed size with the camera kept and orientation 1, the DNG's colours those of pmtool render
// with its sidecar; the other formats named by `file`; refusals and failures by their exit status.
#include "tests/export/export_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc::testing;

class PmtoolExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "exiftool", "file"}))
      GTEST_SKIP() << "ImageMagick, exiftool or file is missing";
    dir = pm::test::makeTempDir("photos");
    out = pm::path::join(dir, "out");
    jpeg = pm::path::join(dir, "a.jpg");
    tool({"convert", "-size", "120x80", "gradient:gold-purple", jpeg});
    tool({"exiftool", "-q", "-overwrite_original", "-Make=Fennec", "-Model=FX-1", "-Orientation#=6", jpeg});
    dng = pm::path::join(dir, "b.dng");
    // An even field of colour: the comparison of colours is not one of JPEG's chroma at edges.
    tool({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "300x200", "--fill", "1500,2600,1100",
          "--make", "Nikon", "--model", "D850"});
    tool({"exiftool", "-q", "-o", pm::path::join(dir, "b.xmp"), "-XMP-crs:HasSettings=True",
          "-XMP-crs:Exposure2012=+1.0"});
  }

  int pmtool(std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), {pm::test::binPath("pmtool"), "export"});
    return pm::test::run(args, output);
  }

  std::string dir, out, jpeg, dng;
};

TEST_F(PmtoolExportTest, AJpegAndADevelopedDngBecomeJpegsOfTheirDevelopedSize) {
  ASSERT_EQ(pm::test::run({"mkdir", out}), 0);
  std::string printed;
  ASSERT_EQ(pmtool({"--format", "jpeg", "--quality", "1", "--into", out, jpeg, dng}, &printed), 0) << printed;
  const std::string a = pm::path::join(out, "a.jpg"), b = pm::path::join(out, "b.jpg");
  EXPECT_NE(printed.find(a + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find(b + "\n"), std::string::npos) << printed;

  const vxjson::JsonValue aTags = exifOf(a), bTags = exifOf(b);
  EXPECT_EQ(tagText(aTags, "EXIF:Make"), "Fennec");
  EXPECT_EQ(tagText(aTags, "EXIF:Orientation"), "1");
  EXPECT_EQ(tagText(aTags, "File:ImageWidth"), "80");
  EXPECT_EQ(tagText(aTags, "File:ImageHeight"), "120");
  EXPECT_EQ(tagText(bTags, "EXIF:Make"), "Nikon");
  EXPECT_EQ(tagText(bTags, "EXIF:Orientation"), "1");
  EXPECT_EQ(tagText(bTags, "File:ImageWidth"), "300");

  // The develop as pmtool render makes it with the sidecar, at the same size.
  const std::string rendered = pm::path::join(dir, "rendered.png");
  tool({pm::test::binPath("pmtool"), "render", dng, rendered, "--sidecar", pm::path::join(dir, "b.xmp")});
  EXPECT_TRUE(withinGoldenTolerance(readBack(b), readBack(rendered)));
}

TEST_F(PmtoolExportTest, TheOtherFormatsAreWhatFileCallsThem) {
  const struct {
    const char* format;
    const char* extension;
    const char* fileSays;
  } cases[] = {{"avif", "avif", "AVIF Image"},
               {"jp2", "jp2", "JPEG 2000"},
               {"tga", "tga", "Targa image data"},
               {"psd", "psd", "Adobe Photoshop Image"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string printed;
    ASSERT_EQ(pmtool({"--format", c.format, "--long-edge", "64", "--no-metadata", jpeg}, &printed), 0)
        << printed;
    const std::string written = pm::path::join(dir, std::string("a.") + c.extension);
    EXPECT_NE(tool({"file", "-b", written}).find(c.fileSays), std::string::npos);
    EXPECT_EQ(tagText(exifOf(written), "EXIF:Make"), "");
    // Upright 80 × 120, its long edge made 64.
    const vxlib::imageio::Image back = readBack(written);
    EXPECT_EQ(back.height, 64);
    EXPECT_EQ(back.width, 43);
  }
}

TEST_F(PmtoolExportTest, AFileThatCannotBeConvertedFailsTheRun) {
  const std::string broken = pm::path::join(dir, "broken.png");
  ASSERT_TRUE(pm::test::writeFile(broken, "not a picture"));
  std::string printed;
  EXPECT_EQ(pmtool({"--format", "png", jpeg, broken}, &printed), 1);
  EXPECT_NE(printed.find(pm::path::join(dir, "a.png") + "\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("failed: " + broken + ": "), std::string::npos) << printed;
  EXPECT_FALSE(pm::path::exists(pm::path::join(dir, "broken 2.png")));
  EXPECT_NE(pmtool({"--format", "webp", jpeg}, &printed), 0);
}

} // namespace
