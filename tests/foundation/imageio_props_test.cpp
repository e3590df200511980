// SPDX-License-Identifier: GPL-3.0-or-later
// Image properties of files made by standard tools: size, samples, colour model, frames, resolution,
// colour space, embedded thumbnails and the failure texts.
#include "foundation/imageio/image_properties.h"
#include "tests/foundation/imageio_tiff_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using pm::model::ImageMetadataRecord;
using vxlib::imageio::readProperties;

// Records a failure together with the tool's output and also returns the outcome, so a caller can
// choose to stop with ASSERT_TRUE or go on with its next case. The list must hold at least the
// program name, which the message uses.
bool toolSucceeds(std::vector<std::string> argv) {
  std::string out;
  const int status = pm::test::run(argv, &out);
  EXPECT_EQ(status, 0) << argv[0] << ": " << out;
  return status == 0;
}

class ImagePropertiesTest : public testing::Test {
protected:
  // Skipping here leaves SetUp at once, and googletest then does not run the test body, so no test
  // sees an empty dir.
  void SetUp() override {
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    dir = pm::test::makeTempDir("props");
  }
  std::string dir;
};

TEST_F(ImagePropertiesTest, FramesOfEachFormatReportSizeSamplesAndColourModel) {
  // Some expectations are less obvious than the rest. The palette PNG is reported as RGB, since
  // its pixels look up colours, while the plain grey PNG is Gray. The depth counts the bits of one
  // sample, not of a pixel, so the 16-bit RGBA file reports 16. The animated GIF is expected
  // without alpha even though its second frame is transparent.
  const struct {
    const char* name;
    std::vector<std::string> make; // "OUT" stands for the output path
    const char* type;
    int width, height, depth;
    bool alpha, isFloat;
    const char* model;
    int frames;
  } cases[] = {
      {"rgb8.png",
       {"convert", "-size", "40x30", "xc:red", "-depth", "8", "PNG24:OUT"},
       "public.png",
       40,
       30,
       8,
       false,
       false,
       "RGB",
       1},
      {"rgba16.png",
       {"convert", "-size", "40x30", "xc:rgba(10,20,30,0.5)", "-depth", "16", "PNG64:OUT"},
       "public.png",
       40,
       30,
       16,
       true,
       false,
       "RGB",
       1},
      {"grey.png",
       {"convert", "-size", "7x5", "gradient:", "-colorspace", "Gray", "-depth", "8", "PNG8:OUT"},
       "public.png",
       7,
       5,
       8,
       false,
       false,
       "RGB",
       1},
      {"grey8.png",
       {"convert", "-size", "7x5", "gradient:", "-colorspace", "Gray", "-depth", "8", "OUT"},
       "public.png",
       7,
       5,
       8,
       false,
       false,
       "Gray",
       1},
      {"rgb.jpg",
       {"convert", "-size", "33x17", "xc:green", "OUT"},
       "public.jpeg",
       33,
       17,
       8,
       false,
       false,
       "RGB",
       1},
      {"grey.jpg",
       {"convert", "-size", "33x17", "xc:gray", "-colorspace", "Gray", "OUT"},
       "public.jpeg",
       33,
       17,
       8,
       false,
       false,
       "Gray",
       1},
      {"cmyk.jpg",
       {"convert", "-size", "33x17", "xc:green", "-colorspace", "CMYK", "OUT"},
       "public.jpeg",
       33,
       17,
       8,
       false,
       false,
       "CMYK",
       1},
      {"alpha16.tif",
       {"convert", "-size", "9x4", "xc:rgba(1,2,3,0.5)", "-depth", "16", "OUT"},
       "public.tiff",
       9,
       4,
       16,
       true,
       false,
       "RGB",
       1},
      {"cmyk.tif",
       {"convert", "-size", "9x4", "xc:red", "-colorspace", "CMYK", "-depth", "8", "OUT"},
       "public.tiff",
       9,
       4,
       8,
       false,
       false,
       "CMYK",
       1},
      {"pages.tif",
       {"convert", "-size", "6x6", "xc:red", "xc:green", "xc:blue", "-depth", "8", "OUT"},
       "public.tiff",
       6,
       6,
       8,
       false,
       false,
       "RGB",
       3},
      {"anim.gif",
       {"convert", "-size", "12x10", "xc:red", "xc:none", "OUT"},
       "com.compuserve.gif",
       12,
       10,
       8,
       false,
       false,
       "RGB",
       2},
      {"plain.bmp",
       {"convert", "-size", "21x13", "xc:red", "BMP3:OUT"},
       "com.microsoft.bmp",
       21,
       13,
       8,
       false,
       false,
       "RGB",
       1},
      {"alpha.bmp",
       {"convert", "-size", "21x13", "xc:rgba(1,2,3,0.5)", "BMP:OUT"},
       "com.microsoft.bmp",
       21,
       13,
       8,
       true,
       false,
       "RGB",
       1},
      {"icon.ico",
       {"convert", "-size", "16x16", "xc:rgba(1,2,3,0.5)", "OUT"},
       "com.microsoft.ico",
       16,
       16,
       8,
       true,
       false,
       "RGB",
       1},
      {"lossy.webp",
       {"convert", "-size", "50x20", "xc:red", "-quality", "80", "OUT"},
       "org.webmproject.webp",
       50,
       20,
       8,
       false,
       false,
       "RGB",
       1},
      {"lossless.webp",
       {"convert", "-size", "50x20", "xc:rgba(1,2,3,0.5)", "-define", "webp:lossless=true", "OUT"},
       "org.webmproject.webp",
       50,
       20,
       8,
       true,
       false,
       "RGB",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::vector<std::string> argv = c.make;
    for (auto& a : argv) {
      // The placeholder may follow a format prefix: "PNG24:OUT" keeps its prefix and has just the
      // last part replaced by the path. That is why the text is searched and not compared as a
      // whole.
      if (const size_t at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, path);
    }
    // The failure has been recorded by toolSucceeds, so the remaining formats can still be tested.
    // An unreadable file, in contrast, ends the test just below.
    if (!toolSucceeds(argv)) continue;
    ImageMetadataRecord r;
    std::string error;
    ASSERT_TRUE(readProperties(path, r, &error)) << error;
    EXPECT_EQ(r.typeIdentifier, c.type);
    EXPECT_EQ(r.pixelWidth, c.width);
    EXPECT_EQ(r.pixelHeight, c.height);
    EXPECT_EQ(r.depth, c.depth);
    EXPECT_EQ(r.hasAlpha, c.alpha);
    EXPECT_EQ(r.isFloat, c.isFloat);
    EXPECT_EQ(r.colorModel, c.model);
    EXPECT_EQ(r.imageCount, c.frames);
    EXPECT_EQ(r.readerName, "WIC");
  }
}

// The files are built in memory tag by tag, so this test needs no external tool and can describe
// sample layouts directly, float grey with alpha among them.
TEST(ImagePropertiesDataTest, FloatAndGreyTiffSamplesAreDescribed) {
  // 32-bit float RGB, 16-bit float grey with alpha, and 8-bit palette pages, one strip each.
  const struct {
    // Values as the TIFF tags store them: photometric 1 is grey, 2 RGB, 3 palette and 5 CMYK;
    // format 1 is unsigned integer and 3 floating point.
    uint16_t photometric, samples, bits, format;
    // Content of the ExtraSamples tag; 2 marks the additional sample as alpha not multiplied into
    // the colour. It is what makes the second sample of the grey row an alpha channel.
    std::vector<uint16_t> extra;
    // The depth expected from the reader, which can differ from the stored bits: the palette row
    // has 4-bit indexes and expects 8, together with the model RGB.
    int depth;
    bool isFloat, alpha;
    const char* model;
  } cases[] = {
      {2, 3, 32, 3, {}, 32, true, false, "RGB"},
      {1, 2, 16, 3, {2}, 16, true, true, "Gray"},
      {3, 1, 4, 1, {}, 8, false, false, "RGB"},
      {5, 4, 8, 1, {}, 8, false, false, "CMYK"},
  };
  for (const auto& c : cases) {
    pm::test::TiffBuilder b(false);
    // The first argument selects the directory, 0 being the main one, followed by the tag number
    // and its values.
    b.longs(0, 256, {3});
    b.longs(0, 257, {2});
    // BitsPerSample has one entry per sample, so RGB gets {32, 32, 32}. SampleFormat further down
    // follows the same rule.
    b.shorts(0, 258, std::vector<uint16_t>(c.samples, c.bits));
    b.shorts(0, 262, {c.photometric});
    // The test supplies no sample data for this strip, so the expected properties have to come
    // from the tags.
    b.longs(0, 273, {8});
    b.shorts(0, 277, {c.samples});
    if (!c.extra.empty()) b.shorts(0, 338, c.extra);
    b.shorts(0, 339, std::vector<uint16_t>(c.samples, c.format));
    const std::string tiff = b.build();
    ImageMetadataRecord r;
    std::string error;
    // The text holds binary data with zero bytes, so its length is passed along and must not be
    // derived from a terminator.
    ASSERT_TRUE(vxlib::imageio::readPropertiesFromData(reinterpret_cast<const uint8_t*>(tiff.data()),
                                                       tiff.size(), r, &error))
        << error;
    EXPECT_EQ(r.pixelWidth, 3);
    EXPECT_EQ(r.depth, c.depth) << c.photometric;
    EXPECT_EQ(r.isFloat, c.isFloat) << c.photometric;
    EXPECT_EQ(r.hasAlpha, c.alpha) << c.photometric;
    EXPECT_EQ(r.colorModel, c.model) << c.photometric;
  }
}

TEST_F(ImagePropertiesTest, FramesBeyondTheFileAreRefusedWithTheirIndex) {
  const std::string path = dir + "/pages.tif";
  // The second -size applies to the images after it, giving pages of 6 x 6, 8 x 3 and 8 x 3. Page
  // 1 thus differs from page 0, and reading the wrong page would show.
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "6x6", "xc:red", "-size", "8x3", "xc:green", "xc:blue", path}));
  ImageMetadataRecord r;
  std::string error;
  ASSERT_TRUE(readProperties(path, r, &error, 1)) << error;
  EXPECT_EQ(r.pixelWidth, 8);
  EXPECT_EQ(r.pixelHeight, 3);
  // Indexes start at 0, so with three pages 3 is the first one past the end.
  EXPECT_FALSE(readProperties(path, r, &error, 3));
  EXPECT_EQ(error, "the file has no image 3");
  // A negative index is refused in the same way, and the message shows it as -1, so it was not
  // turned into a large unsigned number on the way.
  EXPECT_FALSE(readProperties(path, r, &error, -1));
  EXPECT_EQ(error, "the file has no image -1");
}

TEST_F(ImagePropertiesTest, JpegXlAndCwebpFilesFromTheirOwnEncoders) {
  // The skip returns from the whole test, not just from the loop, so one missing encoder leaves
  // both formats untested.
  for (const char* p : {"cjxl", "cwebp"})
    if (!pm::test::haveProgram(p)) GTEST_SKIP() << p << " missing";
  const std::string png = dir + "/src.png", jxl = dir + "/a.jxl", webp = dir + "/a.webp";
  // The PNG32 prefix forces an alpha channel into the source, which both encoders are expected to
  // carry over.
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "31x9", "xc:rgba(200,10,10,0.5)", "PNG32:" + png}));
  ASSERT_TRUE(toolSucceeds({"cjxl", "-q", "90", png, jxl}));
  ASSERT_TRUE(toolSucceeds({"cwebp", "-quiet", png, "-o", webp}));
  for (const auto& path : {jxl, webp}) {
    ImageMetadataRecord r;
    std::string error;
    ASSERT_TRUE(readProperties(path, r, &error)) << path << ": " << error;
    EXPECT_EQ(r.pixelWidth, 31);
    EXPECT_EQ(r.pixelHeight, 9);
    EXPECT_TRUE(r.hasAlpha) << path;
    EXPECT_EQ(r.depth, 8);
  }
}

TEST_F(ImagePropertiesTest, ResolutionIsInDotsPerInchAndAbsentWhenZero) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    // No value means that the record must leave the resolution unset, which differs from reporting
    // 0.
    std::optional<double> dpi;
  } cases[] = {
      {"inch.jpg", {"-units", "PixelsPerInch", "-density", "300"}, 300.0},
      {"cm.png", {"-units", "PixelsPerCentimeter", "-density", "100"}, 254.0},
      {"inch.tif", {"-units", "PixelsPerInch", "-density", "72"}, 72.0},
      {"none.png", {"-strip"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::vector<std::string> argv = {"convert", "-size", "4x4", "xc:red"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(path);
    ASSERT_TRUE(toolSucceeds(argv));
    ImageMetadataRecord r;
    ASSERT_TRUE(readProperties(path, r));
    // Checked with ASSERT because the two comparisons below dereference the optional values.
    ASSERT_EQ(r.dpiWidth.has_value(), c.dpi.has_value());
    if (c.dpi) {
      // The small tolerance absorbs rounding in files that store density in metric units, where a
      // value per inch has no exact form.
      EXPECT_NEAR(*r.dpiWidth, *c.dpi, 0.01);
      EXPECT_NEAR(*r.dpiHeight, *c.dpi, 0.01);
    }
  }
}

TEST_F(ImagePropertiesTest, ExifColourSpaceNamesSrgbOrAdobeRgbAndUncalibratedNothing) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  // The pairs hold the Exif value and the expected code. sRGB (1) gives 1 and the Adobe RGB value
  // 2 gives 3, so the code is not simply the Exif number. Both 65535, which means uncalibrated,
  // and the unassigned 3 give 0.
  for (const auto& [value, code] : std::vector<std::pair<int, int>>{{1, 1}, {65535, 0}, {2, 3}, {3, 0}}) {
    const std::string path = dir + "/cs" + std::to_string(value) + ".jpg";
    ASSERT_TRUE(toolSucceeds({"convert", "-size", "4x4", "xc:red", path}));
    ASSERT_TRUE(
        toolSucceeds({"exiftool", "-q", "-overwrite_original", "-ColorSpace#=" + std::to_string(value), path}));
    ImageMetadataRecord r;
    ASSERT_TRUE(readProperties(path, r));
    EXPECT_EQ(r.colorSpaceCode, code) << value;
    // The raw Exif value is kept even when no colour space could be named, so 65535 can still be
    // told from 3 although both have code 0.
    EXPECT_EQ(r.exif.colorSpace, value);
  }
}

TEST_F(ImagePropertiesTest, EmbeddedExifThumbnailIsFoundWhereWritten) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string thumb = dir + "/thumb.jpg", with = dir + "/with.jpg", without = dir + "/without.jpg";
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "16x12", "xc:blue", thumb}));
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "160x120", "xc:red", with}));
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "160x120", "xc:red", without}));
  // The operator <= makes exiftool read the tag's value from the named file; a plain = would store
  // the path as text.
  ASSERT_TRUE(
      toolSucceeds({"exiftool", "-q", "-overwrite_original", "-Make=Cam", "-ThumbnailImage<=" + thumb, with}));
  // This file gets a maker too, so it has an Exif block. The absence of a thumbnail is thereby
  // tested with Exif data present, not merely on a bare JPEG.
  ASSERT_TRUE(toolSucceeds({"exiftool", "-q", "-overwrite_original", "-Make=Cam", without}));
  const std::string thumbBytes = pm::test::readFile(thumb);
  const std::string withBytes = pm::test::readFile(with), withoutBytes = pm::test::readFile(without);
  ImageMetadataRecord r;
  ASSERT_TRUE(readProperties(with, r));
  EXPECT_TRUE(r.hasThumbnail);
  const auto found =
      vxlib::imageio::embeddedThumbnail(reinterpret_cast<const uint8_t*>(withBytes.data()), withBytes.size());
  ASSERT_TRUE(found);
  // The comparison is byte for byte: the embedded JPEG must be returned as stored, not decoded and
  // compressed again.
  EXPECT_EQ(*found, thumbBytes);
  // The same record is used again while hasThumbnail is still true from the first file, so reading
  // must overwrite the old state.
  ASSERT_TRUE(readProperties(without, r));
  EXPECT_FALSE(r.hasThumbnail);
  EXPECT_FALSE(vxlib::imageio::embeddedThumbnail(reinterpret_cast<const uint8_t*>(withoutBytes.data()),
                                                 withoutBytes.size()));
}

TEST_F(ImagePropertiesTest, FailuresAreReportedWithTheirTexts) {
  ImageMetadataRecord r;
  std::string error;
  EXPECT_FALSE(readProperties(dir + "/missing.jpg", r, &error));
  EXPECT_EQ(error, "the file cannot be opened");
  // The length of 10 does not matter here; a null pointer is refused before anything is read.
  EXPECT_FALSE(vxlib::imageio::readPropertiesFromData(nullptr, 10, r, &error));
  EXPECT_EQ(error, "empty image");
  const std::string text = "just some text, not an image";
  EXPECT_FALSE(vxlib::imageio::readPropertiesFromData(reinterpret_cast<const uint8_t*>(text.data()),
                                                      text.size(), r, &error));
  EXPECT_EQ(error, "the file is not an image Plovermark can read");
  // The 18 bytes are the 8-byte signature, the chunk length, the name IHDR and two bytes of the
  // width. The data is recognised as PNG and then ends too early, so the text speaks of damage and
  // not of an unknown format. The explicit length is needed because the text contains zero bytes.
  const std::string truncated("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0", 18);
  EXPECT_FALSE(vxlib::imageio::readPropertiesFromData(reinterpret_cast<const uint8_t*>(truncated.data()),
                                                      truncated.size(), r, &error));
  EXPECT_EQ(error, "the image file is damaged");
  // Unlike the case above, this header is complete: eight zero bytes for width and height, then
  // bit depth 8, colour type 2, three zero settings and four zero checksum bytes. The size of 0 x
  // 0 gets a message of its own.
  const std::string zeroSize = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + std::string(8, '\0') +
                               std::string("\x08\x02\0\0\0\0\0\0\0", 9);
  EXPECT_FALSE(vxlib::imageio::readPropertiesFromData(reinterpret_cast<const uint8_t*>(zeroSize.data()),
                                                      zeroSize.size(), r, &error));
  EXPECT_EQ(error, "the image has no size");

  // The start values of 5 prove that a failed call still writes its outputs: size 0 x 0 and the
  // upright orientation 1, so a caller does not go on with leftovers.
  int32_t w = 5, h = 5, o = 5;
  EXPECT_FALSE(vxlib::imageio::imageSize(dir + "/missing.jpg", &w, &h, &o));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(o, 1);
}

TEST_F(ImagePropertiesTest, TiffStructuredRawFilesReportTheirRawKind) {
  const std::string tif = dir + "/a.tif";
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "10x8", "xc:red", tif}));
  const std::string bytes = pm::test::readFile(tif);
  // The same bytes are stored under three names, so the differing types can come from the
  // extension alone. Upper and lower case both occur among the raw extensions, and DNG has a type
  // of its own.
  for (const auto& [name, type] :
       std::vector<std::pair<std::string, std::string>>{{"DSC_1.NEF", "public.divaza-duz-image"},
                                                        {"IMG_1.dng", "com.adobe.raw-image"},
                                                        {"plain.tiff", "public.tiff"}}) {
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(pm::test::writeFile(path, bytes));
    ImageMetadataRecord r;
    std::string error;
    ASSERT_TRUE(readProperties(path, r, &error)) << error;
    EXPECT_EQ(r.typeIdentifier, type) << name;
    EXPECT_EQ(r.pixelWidth, 10);
  }
}

} // namespace

namespace {

TEST(ImagePropertiesRawTest, RawKindsReportTheirSensorImageRatherThanThePreview) {
  // IFD0 holds a 160x120 preview (NewSubfileType 1); its SubIFD the 6000x4000 sensor image.
  pm::test::TiffBuilder b(false);
  // The returned index selects the new directory in the calls below. It becomes reachable in the
  // file through the pointer stored in tag 330, SubIFDs.
  const int sub = b.addIfd();
  b.longs(0, 254, {1});
  b.longs(0, 256, {160});
  b.longs(0, 257, {120});
  b.ascii(0, 271, "Maker");
  b.pointer(0, 330, sub);
  // NewSubfileType 0 marks the full-resolution image, while the 1 in IFD0 marks a reduced copy.
  b.longs(sub, 254, {0});
  b.longs(sub, 256, {6000});
  b.longs(sub, 257, {4000});
  const std::string bytes = b.build();
  const std::string dir = pm::test::makeTempDir("raw");
  // One file under three names: the raw extensions look for the sensor image in the SubIFD,
  // whereas the plain TIFF reports its first image, 160 x 120.
  for (const auto& [name, width, height] : std::vector<std::tuple<std::string, int, int>>{
           {"DSC_1.NEF", 6000, 4000}, {"IMG_2.DNG", 6000, 4000}, {"page.tif", 160, 120}}) {
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(pm::test::writeFile(path, bytes));
    ImageMetadataRecord r;
    std::string error;
    ASSERT_TRUE(readProperties(path, r, &error)) << error;
    EXPECT_EQ(r.pixelWidth, width) << name;
    EXPECT_EQ(r.pixelHeight, height) << name;
    // The maker is stored in IFD0 alone, so it must survive when the size is taken from the
    // SubIFD.
    EXPECT_EQ(r.tiff.make, "Maker");
  }
}

} // namespace

namespace {


TEST(ImagePropertiesRawTest, RafFilesReadTheEmbeddedJpegsExifAndTheSensorSize) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "tools missing";
  const std::string dir = pm::test::makeTempDir("raf");
  const std::string jpg = dir + "/preview.jpg";
  ASSERT_TRUE(toolSucceeds({"convert", "-size", "120x80", "xc:red", jpg}));
  ASSERT_TRUE(toolSucceeds(
      {"exiftool", "-q", "-overwrite_original", "-Make=FUJIFILM", "-Orientation#=8", "-FNumber=5.6", jpg}));
  const std::string preview = pm::test::readFile(jpg);
  // The header text is padded to 84 bytes because the table of offsets follows there: the position
  // and length of the JPEG, then the position and length of the directory.
  std::string raf = "FUJIFILMCCD-RAW 0201FF383501";
  raf.resize(84, '\0');
  // The preview is placed at 160, beyond the table that ends at byte 100, and the directory comes
  // straight after it. Changing either position requires the padding below to match.
  const uint32_t jpegAt = 160, dirAt = jpegAt + uint32_t(preview.size());
  raf += pm::test::be32(jpegAt) + pm::test::be32(uint32_t(preview.size())) + pm::test::be32(dirAt) + pm::test::be32(0);
  raf.resize(jpegAt, '\0');
  raf += preview;
  // The directory starts with a count of 2; an entry is a two-byte tag, a two-byte length and the
  // data. The first entry has 2 bytes of data and must be stepped over by its length to reach the
  // second. That one, tag 0x0100, stores the height before the width: 0x0FA0 is 4000 and 0x1770 is
  // 6000.
  raf += pm::test::be32(2) + std::string("\x01\x30\0\x02\0\0", 6) + std::string("\x01\x00\0\x04\x0F\xA0\x17\x70", 8);
  // Identical bytes named .bin must be refused, so the extension takes part in recognising this
  // format.
  for (const auto& [name, ok] :
       std::vector<std::pair<std::string, bool>>{{"DSCF1.RAF", true}, {"DSCF1.bin", false}}) {
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(pm::test::writeFile(path, raf));
    ImageMetadataRecord r;
    std::string error;
    ASSERT_EQ(readProperties(path, r, &error), ok) << name << ": " << error;
    if (!ok) continue;
    EXPECT_EQ(r.typeIdentifier, "public.divaza-duz-image");
    // The size comes from the directory, not from the 120 x 80 preview. It stays as stored
    // although orientation 8 is a quarter turn, so width and height are not exchanged.
    EXPECT_EQ(r.pixelWidth, 6000);
    EXPECT_EQ(r.pixelHeight, 4000);
    EXPECT_EQ(r.tiff.make, "FUJIFILM");
    EXPECT_EQ(r.orientation, 8);
    EXPECT_EQ(r.exif.fNumber, 5.6);
  }
}

} // namespace

namespace {

// A box of an ISO media file starts with its total size in four big-endian bytes, counting the 8
// header bytes, then a type of four characters. A body of 4 bytes gives a size of 12. Calls are
// nested from the inside out, so an outer size includes its inner boxes.
std::string box(const std::string& type, const std::string& body) {
  return pm::test::be32(uint32_t(8 + body.size())) + type + body;
}

TEST(ImagePropertiesRawTest, Cr3FilesReadTheCanonMetadataBoxesAndTheLargestRawTrack) {
  // The camera data is split into three independent TIFF blocks, which become the boxes CMT1 for
  // the main tags, CMT2 for Exif and CMT4 for GPS. Within its block each set of tags sits in
  // directory 0, without the usual pointers from the main directory.
  pm::test::TiffBuilder ifd0(true), exif(true), gps(false);
  ifd0.ascii(0, 271, "Canon");
  ifd0.shorts(0, 274, {6});
  exif.rationals(0, 33434, {{1, 125}});
  exif.shorts(0, 34855, {800});
  gps.ascii(0, 1, "S");
  // Degrees, minutes and seconds as fractions: 33 + 30 / 60 + 0 = 33.5.
  gps.rationals(0, 2, {{33, 1}, {30, 1}, {0, 1}});
  // A box of type uuid begins its body with a 16-byte identifier, and its inner boxes follow
  // directly after that.
  const std::string uuid("\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16);
  // Width and height sit 24 bytes into the body as 16-bit numbers, high byte first, so 6288 is
  // written as 18 90. The 50 bytes after them fill the entry up to the fixed length of 78.
  const auto crawEntry = [](uint16_t w, uint16_t h) {
    std::string body(24, '\0');
    body += std::string{char(w >> 8), char(w), char(h >> 8), char(h)};
    body += std::string(50, '\0');
    return box("CRAW", body);
  };
  // The nesting follows the standard path from a track to its sample description. The stsd body
  // has four bytes of version and flags and an entry count of 1 before the entry itself.
  const auto trak = [&](uint16_t w, uint16_t h) {
    const std::string stsd = box("stsd", std::string(4, '\0') + pm::test::be32(1) + crawEntry(w, h));
    return box("trak", box("tkhd", std::string(20, '\0')) + box("mdia", box("minf", box("stbl", stsd))));
  };
  // The largest track comes last, after a smaller one and a thumbnail-sized one. Taking the first
  // track would give 6000 x 4000, so the sizes have to be compared.
  const std::string moov = box("moov", box("uuid", uuid + box("CNCV", "CanonCR3_001/00.09.00/00.00.00") +
                                                       box("CMT1", ifd0.build()) + box("CMT2", exif.build()) +
                                                       box("CMT4", gps.build())) +
                                           trak(6000, 4000) + trak(160, 120) + trak(6288, 4056));
  const std::string file =
      box("ftyp", std::string("crx ") + pm::test::be32(1) + "crx isom") + moov + box("mdat", "....");
  const std::string dir = pm::test::makeTempDir("cr3");
  const std::string path = dir + "/IMG_0001.CR3";
  ASSERT_TRUE(pm::test::writeFile(path, file));
  ImageMetadataRecord r;
  std::string error;
  ASSERT_TRUE(readProperties(path, r, &error)) << error;
  EXPECT_EQ(r.typeIdentifier, "public.divaza-duz-image");
  EXPECT_EQ(r.pixelWidth, 6288);
  EXPECT_EQ(r.pixelHeight, 4056);
  EXPECT_EQ(r.tiff.make, "Canon");
  EXPECT_EQ(r.orientation, 6);
  // Exact equality is fine here, since the reader's quotient of 1 and 125 is the same double as
  // the one computed in the test.
  EXPECT_EQ(r.exif.exposureTime, 1.0 / 125);
  EXPECT_EQ(r.exif.isoSpeedRatings, std::vector<int32_t>{800});
  EXPECT_EQ(r.gps.latitudeRef, "S");
  EXPECT_EQ(r.gps.latitude, 33.5);
  // The same bytes without the extension are an unknown ISO media file.
  EXPECT_FALSE(vxlib::imageio::readPropertiesFromData(reinterpret_cast<const uint8_t*>(file.data()),
                                                      file.size(), r, &error));
  // A box that claims more bytes than the file holds is damage, not a fault.
  std::string cut = file.substr(0, file.size() - 3);
  // The cut falls in the final mdat box, which declares 12 bytes while 9 remain. The metadata
  // boxes before it are complete, yet the file is still refused. Writing to the same path keeps
  // the .CR3 extension, so the failure comes from the damage and not from the name.
  ASSERT_TRUE(pm::test::writeFile(path, cut));
  EXPECT_FALSE(readProperties(path, r, &error));
  EXPECT_EQ(error, "the image file is damaged");
}

} // namespace
