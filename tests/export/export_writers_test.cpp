// SPDX-License-Identifier: GPL-3.0-or-later
// The export writers, one table per format, read back by the standard tools: the quality clamp of
// JPEG, an uncompressed TIFF at 72 dpi, a GIF through a dithered 256-colour palette, 16-bit PNGs
// with and without alpha, HEIC, AVIF and JPEG 2000 near the source (JPEG 2000 at quality 1 equal
// to it), Targa and Photoshop files equal to it, the embedded profiles, the strip planner, and the
// metadata notes of the formats that hold none.
#include "export/export_writers.h"
#include "export/format_preparation.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_operations.h"
#include "tests/export/export_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

class ExportWritersTest : public ::testing::Test {
protected:
  void SetUp() override { dir = pm::test::makeTempDir("writers"); }

  // The picture prepared for the format in sRGB, written to dir/name.
  std::string write(const Image& source, FormatId id, double quality, const std::string& name,
                    std::vector<std::string>* notes = nullptr, const std::string& metadataSource = "") {
    ExportPicture picture;
    std::string error;
    Image copy = source;
    EXPECT_TRUE(prepareForFormat(std::move(copy), rowOf(id), int32_t(ColorSpace::srgb), picture, &error))
        << error;
    const std::string path = pm::path::join(dir, name);
    EXPECT_TRUE(writePicture(picture, rowOf(id), quality, metadataSource, path, &error, notes)) << error;
    return path;
  }

  std::string dir;
};

TEST_F(ExportWritersTest, TheStripPlannerLaysOutAboutFourMegabytesAtATime) {
  const struct {
    uint64_t rowBytes;
    int32_t rows;
  } cases[] = {{2400000, 1}, {1000, 4096}, {4194304, 1}, {8388608, 1}, {4096, 1024}, {0, 4096}};
  for (const auto& c : cases) EXPECT_EQ(vxlib::imageio::stripRowsFor(c.rowBytes), c.rows) << c.rowBytes;
}

TEST_F(ExportWritersTest, JpegQualityIsClampedToZeroAndOne) {
  const Image source = gradient(64, 48);
  const struct { double asked, same; } cases[] = {{1.5, 1.0}, {-0.2, 0.0}};
  for (const auto& c : cases) {
    const std::string a = pm::test::readFile(write(source, FormatId::jpeg, c.asked, "asked.jpg"));
    const std::string b = pm::test::readFile(write(source, FormatId::jpeg, c.same, "same.jpg"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b) << c.asked;
  }
  // Quality is used: the coarsest file is the smallest.
  EXPECT_LT(pm::test::readFile(write(source, FormatId::jpeg, 0.0, "low.jpg")).size(),
            pm::test::readFile(write(source, FormatId::jpeg, 1.0, "high.jpg")).size());
}

TEST_F(ExportWritersTest, TiffIsUncompressedAtSeventyTwoDpi) {
  if (!haveTools({"tiffinfo"})) GTEST_SKIP() << "tiffinfo is missing";
  const std::string info = tool({"tiffinfo", write(gradient(64, 48), FormatId::tiff, 0.85, "flat.tif")});
  EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 72, 72 pixels/inch"), std::string::npos) << info;
}

TEST_F(ExportWritersTest, GifIsAtMost256ColoursWithTheGradientDithered) {
  if (!haveTools({"identify"})) GTEST_SKIP() << "ImageMagick is missing";
  // 128 × 128 smooth steps of red and green: far more than 256 colours.
  const Image source = gradient(128, 128);
  const std::string path = write(source, FormatId::gif, 0.85, "palette.gif");
  const int colours = std::stoi(tool({"identify", "-format", "%k", path}));
  EXPECT_LE(colours, 256);
  EXPECT_GT(colours, 64);
  // Error diffusion keeps each 8 × 8 block's mean near the source's, scattering the palette's
  // colours within the block; a plain nearest-colour mapping would paint most blocks one colour.
  const Image back = readBack(path);
  ASSERT_EQ(back.width, 128);
  double totalError = 0, worstError = 0;
  int scattered = 0;
  for (int by = 0; by < 16; ++by)
    for (int bx = 0; bx < 16; ++bx) {
      std::set<uint32_t> colours;
      for (int c = 0; c < 3; ++c) {
        double a = 0, b = 0;
        for (int y = by * 8; y < by * 8 + 8; ++y)
          for (int x = bx * 8; x < bx * 8 + 8; ++x) {
            const uint8_t* bp = back.pixels.data() + size_t(y) * back.rowBytes + size_t(x) * 4;
            a += source.pixels[size_t(y) * source.rowBytes + size_t(x) * 4 + c];
            b += bp[c];
            colours.insert(uint32_t(bp[0]) << 16 | uint32_t(bp[1]) << 8 | bp[2]);
          }
        totalError += std::fabs(a - b) / 64;
        worstError = std::max(worstError, std::fabs(a - b) / 64);
      }
      scattered += colours.size() > 2 ? 1 : 0;
    }
  EXPECT_LT(totalError / (16 * 16 * 3), 1.5);
  EXPECT_LT(worstError, 6.0);
  EXPECT_GT(scattered, 200);
}

TEST_F(ExportWritersTest, SixteenBitPngKeepsItsDepthWithAndWithoutAlpha) {
  if (!haveTools({"identify"})) GTEST_SKIP() << "ImageMagick is missing";
  for (const bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    Image deep;
    ASSERT_TRUE(
        vxlib::imageio::convertColourSpace(gradient(32, 24), std::nullopt, PixelFormat::rgba16, deep));
    deep.hasAlpha = alpha;
    if (alpha) deep.pixels[6] = deep.pixels[7] = 0x40; // the first pixel a quarter opaque
    const std::string path = write(deep, FormatId::png, 0.85, alpha ? "alpha.png" : "opaque.png");
    EXPECT_EQ(tool({"identify", "-format", "%z %[channels]", path}), alpha ? "16 srgba" : "16 srgb");
  }
}

TEST_F(ExportWritersTest, LossyFormatsComeBackNearTheSourceAndLosslessOnesEqualToIt) {
  const Image source = gradient(256, 192);
  const struct {
    FormatId id;
    double quality;
    const char* name;
    std::vector<const char*> tools;
    bool exact;
  } cases[] = {
      {FormatId::heic, 0.95, "near.heic", {"heif-convert"}, false},
      {FormatId::avif, 0.95, "near.avif", {"avifdec"}, false},
      {FormatId::jpeg2000, 0.85, "near.jp2", {"opj_decompress"}, false},
      {FormatId::jpeg2000, 1.0, "exact.jp2", {"opj_decompress"}, true},
      {FormatId::tga, 0.85, "exact.tga", {"convert"}, true},
      {FormatId::psd, 0.85, "exact.psd", {"convert"}, true},
      {FormatId::bmp, 0.85, "exact.bmp", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool present = true;
    for (const char* t : c.tools) present = present && pm::test::haveProgram(t);
    if (!present || rowOf(c.id).unwritableReason) continue;
    const Image back = readBack(write(source, c.id, c.quality, c.name));
    if (c.exact) {
      const Difference d = differenceOf(source, back);
      EXPECT_TRUE(d.sameSize);
      EXPECT_EQ(d.maxDifference, 0);
    } else {
      EXPECT_TRUE(withinGoldenTolerance(source, back));
    }
  }
}

TEST_F(ExportWritersTest, FilesAreWhatFileNamesThemAndCarryTheirProfile) {
  if (!haveTools({"file", "exiftool"})) GTEST_SKIP() << "file or exiftool is missing";
  const struct {
    FormatId id;
    const char* name;
    const char* fileSays;
    bool profile;
  } cases[] = {
      {FormatId::jpeg, "p.jpg", "JPEG image data", true},
      {FormatId::png, "p.png", "PNG image data", true},
      {FormatId::tiff, "p.tif", "TIFF image data", true},
      {FormatId::avif, "p.avif", "AVIF Image", true},
      {FormatId::jpeg2000, "p.jp2", "JPEG 2000", true},
      {FormatId::psd, "p.psd", "Adobe Photoshop Image", true},
      {FormatId::gif, "p.gif", "GIF image data", false},
      {FormatId::bmp, "p.bmp", "PC bitmap", false},
      {FormatId::tga, "p.tga", "Targa image data", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(gradient(40, 30), c.id, 0.85, c.name);
    EXPECT_NE(tool({"file", "-b", path}).find(c.fileSays), std::string::npos);
    const std::string description = tagText(exifOf(path), "ICC_Profile:ProfileDescription");
    EXPECT_EQ(description, c.profile ? "sRGB IEC61966-2.1" : "");
  }
}

TEST_F(ExportWritersTest, KeepingMetadataNotesOnlyTheFormatsThatCannotHoldIt) {
  const std::string source = pm::path::join(dir, "source.jpg");
  ASSERT_TRUE(vxlib::imageio::encodeToFile(source, vxlib::imageio::viewOf(gradient(16, 16)), {}));
  const struct {
    FormatId id;
    const char* name;
    bool note;
  } cases[] = {{FormatId::heic, "m.heic", true},
               {FormatId::gif, "m.gif", false},
               {FormatId::bmp, "m.bmp", false},
               {FormatId::tga, "m.tga", false},
               {FormatId::png, "m.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (rowOf(c.id).unwritableReason) continue;
    std::vector<std::string> notes;
    write(gradient(16, 16), c.id, 0.85, c.name, &notes, source);
    if (c.note)
      EXPECT_EQ(notes, std::vector<std::string>{
                           "HEIC: this encoder cannot hold EXIF / IPTC / GPS — metadata not kept"});
    else
      EXPECT_TRUE(notes.empty()) << notes.front();
  }
}

TEST_F(ExportWritersTest, APictureCodedAheadIsWrittenAsTheSameFileAndOneThatCannotBeIsLeftForTheWriter) {
  const std::string source = pm::path::join(dir, "camera.jpg");
  ASSERT_TRUE(vxlib::imageio::encodeToFile(source, vxlib::imageio::viewOf(gradient(16, 16)), {}));
  if (haveTools({"exiftool"}))
    tool({"exiftool", "-q", "-overwrite_original", "-Artist=Ahead", "-DateTimeOriginal=2026:05:04 03:02:01",
          "-XMP-dc:Title=Coded ahead", source});
  const FormatId formats[] = {FormatId::jpeg, FormatId::png, FormatId::tiff, FormatId::gif, FormatId::bmp};
  for (const FormatId id : formats) {
    for (const std::string& metadata : {std::string(), source}) {
      SCOPED_TRACE(rowOf(id).name + (metadata.empty() ? " without metadata" : " with metadata"));
      if (rowOf(id).unwritableReason) continue;
      ExportPicture picture;
      std::string error;
      ASSERT_TRUE(prepareForFormat(gradient(40, 30), rowOf(id), int32_t(ColorSpace::srgb), picture, &error))
          << error;
      ExportPicture ahead = picture;
      ASSERT_TRUE(encodeAhead(ahead, rowOf(id), 0.85, metadata));
      EXPECT_TRUE(ahead.image.pixels.empty()) << "its pixels are not held while it waits";
      EXPECT_EQ(ahead.image.width, 40);
      const std::string here = pm::path::join(dir, "here"), early = pm::path::join(dir, "early");
      ASSERT_TRUE(writePicture(picture, rowOf(id), 0.85, metadata, here, &error)) << error;
      ASSERT_TRUE(writePicture(ahead, rowOf(id), 0.85, metadata, early, &error)) << error;
      EXPECT_EQ(pm::test::readFile(early), pm::test::readFile(here));
    }
  }
  // AVIF takes the metadata into its coding, and a picture the writer refuses keeps its pixels and
  // its refusal.
  ExportPicture avif{gradient(8, 8), "", true};
  EXPECT_FALSE(encodeAhead(avif, rowOf(FormatId::avif), 0.85));
  EXPECT_FALSE(avif.image.pixels.empty());
  Image premultiplied = gradient(8, 8);
  premultiplied.hasAlpha = premultiplied.premultiplied = true;
  ExportPicture refused{premultiplied, "", true};
  EXPECT_FALSE(encodeAhead(refused, rowOf(FormatId::jpeg), 0.85));
  std::string error;
  EXPECT_FALSE(
      writePicture(refused, rowOf(FormatId::jpeg), 0.85, "", pm::path::join(dir, "refused"), &error));
  EXPECT_EQ(error, "the pixels are premultiplied");
}

TEST_F(ExportWritersTest, PicturesTheWritersCannotTakeAreRefused) {
  const ExportFormatRow gif = rowOf(FormatId::gif);
  const ExportFormatRow jpeg = rowOf(FormatId::jpeg);
  Image deep;
  ASSERT_TRUE(vxlib::imageio::convertColourSpace(gradient(8, 8), std::nullopt, PixelFormat::rgba16, deep));
  Image premultiplied = gradient(8, 8);
  premultiplied.hasAlpha = premultiplied.premultiplied = true;
  const struct {
    const char* name;
    ExportPicture picture;
    ExportFormatRow format;
    const char* error;
  } cases[] = {
      {"empty", ExportPicture{}, jpeg, "empty image"},
      {"16-bit GIF", ExportPicture{deep, "", true}, gif, "16-bit pixels for a format that holds 8"},
      {"premultiplied", ExportPicture{premultiplied, "", true}, jpeg, "the pixels are premultiplied"},
      {"P3 without a profile", ExportPicture{gradient(8, 8), "", false}, jpeg,
       "the pixels are not sRGB and the file would carry no profile"},
      {"P3 into a GIF", ExportPicture{gradient(8, 8), "profile bytes", false}, gif,
       "the pixels are not sRGB and the file would carry no profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(writePicture(c.picture, c.format, 0.85, "", pm::path::join(dir, "refused"), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(pm::path::exists(pm::path::join(dir, "refused")));
  }
}

} // namespace
