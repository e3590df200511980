// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF and AVIF decoding tests over files written by libheif's own heif-enc.
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/heif_decoder.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace vxlib::imageio;

TEST(HeifDecode, DeepSamplesWidenToSixteenBits) {
  struct Case {
    uint16_t value;
    uint32_t max;
    uint16_t want;
  };
  for (Case c : {Case{512, 1023, 32800}, Case{1023, 1023, 65535}, Case{0, 1023, 0}, Case{4095, 4095, 65535},
                 Case{60000, 1023, 65535}, Case{65535, 65535, 65535}})
    EXPECT_EQ(pm::heif::scaleSample(c.value, c.max), c.want) << c.value << "/" << c.max;
}

namespace {

// Makes a HEIF with heif-enc from an ImageMagick picture; empty when a tool is missing or fails.
std::string makeHeif(const std::string& dir, const std::string& name, const std::string& size,
                     const std::vector<std::string>& encArgs, bool sixteen = false) {
  if (!pm::test::haveProgram("heif-enc") || !pm::test::haveProgram("convert")) return {};
  const std::string png = dir + "/" + name + ".png";
  std::vector<std::string> conv = {"convert", "-size", size, "gradient:red-blue"};
  // Debian's AV1 encoder asserts on 16-bit input, so ordinary fixtures are 8 bits per sample.
  conv.insert(conv.end(), {"-depth", sixteen ? "16" : "8"});
  conv.push_back(png);
  if (pm::test::run(conv) != 0) return {};
  const std::string out = dir + "/" + name;
  std::vector<std::string> enc = {"heif-enc"};
  enc.insert(enc.end(), encArgs.begin(), encArgs.end());
  enc.insert(enc.end(), {png, "-o", out});
  std::string log;
  if (pm::test::run(enc, &log) != 0) return {};
  return out;
}

} // namespace

// Files of heif-enc decode through the general decoder, reduced, by thumbnail, and with the
// file's errors for a missing image or thumbnail.
TEST(HeifDecode, DecodesHeifEncFiles) {
  if (!pm::heif::hasHevcDecoder()) GTEST_SKIP() << "libheif or its HEVC decoder missing";
  const std::string dir = pm::test::makeTempDir();
  const std::string plain = makeHeif(dir, "plain.heic", "600x400", {"-q", "90"});
  const std::string thumb = makeHeif(dir, "thumb.heic", "600x400", {"-q", "90", "-t", "320"});
  const std::string ten = makeHeif(dir, "ten.heic", "64x48", {"-q", "90", "-b", "10"}, true);
  if (plain.empty() || thumb.empty() || ten.empty()) GTEST_SKIP() << "heif-enc or convert missing";

  struct Case {
    std::string path;
    DecodeOptions options;
    int width, height;
    bool fromThumbnail, reduced;
    uint32_t bits;
    std::string error;
  };
  DecodeOptions full, reduced, onlyThumb, preferThumb, third, deep;
  reduced.maxPixelSize = 512;
  onlyThumb.thumbnail = ThumbnailMode::embeddedOnly;
  preferThumb.thumbnail = ThumbnailMode::preferEmbedded;
  third.frameIndex = 3;
  deep.pixelFormat = PixelFormat::rgba16;
  const Case cases[] = {
      {plain, full, 600, 400, false, false, 8, ""},
      {plain, reduced, 512, 341, false, true, 8, ""},
      {thumb, onlyThumb, 320, 212, true, true, 8, ""},
      {plain, preferThumb, 600, 400, false, false, 8, ""},
      {plain, onlyThumb, 0, 0, false, false, 0, "the HEIF file has no embedded thumbnail"},
      {plain, third, 0, 0, false, false, 0, "the HEIF file has no image 3"},
      {ten, deep, 64, 48, false, false, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.width));
    Image image;
    std::string error;
    const bool ok = decodeFile(c.path, c.options, image, &error);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.sourceWidth, 600u * (c.bits == 8) + 64u * (c.bits == 10));
    EXPECT_EQ(image.fromEmbeddedPreview, c.fromThumbnail);
    EXPECT_EQ(image.reduced, c.reduced);
    // heif-enc's HEVC encoder may store 8-bit input at 10 bits; the record reports what it holds.
    if (c.bits == 10) {
      EXPECT_EQ(image.bitsPerComponent, 10u);
    }
    EXPECT_GE(image.bitsPerComponent, 8u);
    EXPECT_EQ(image.orientation, 1);
    // The gradient runs from red at the top to blue at the bottom.
    const float topRed = pixel::readChannel(image.pixels.data(), image.format, 0);
    const float bottomBlue = pixel::readChannel(
        image.pixels.data() + image.rowBytes * uint64_t(image.height - 1), image.format, 2);
    EXPECT_GT(topRed, 0.85f);
    EXPECT_GT(bottomBlue, 0.85f);
  }
}

TEST(HeifDecode, DecodesAvifWhenTheToolsCanMakeOne) {
  const std::string dir = pm::test::makeTempDir();
  const std::string avif = makeHeif(dir, "a.avif", "64x48", {"-A", "-q", "80"});
  if (avif.empty()) GTEST_SKIP() << "heif-enc cannot write AVIF here";
  Image image;
  std::string error;
  ASSERT_TRUE(decodeFile(avif, {}, image, &error)) << error;
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 48);
  const float topRed = pixel::readChannel(image.pixels.data(), image.format, 0);
  EXPECT_GT(topRed, 0.8f);
}

// Properties come from libheif: size, kind, thumbnail, and the EXIF of the file (our own encoder
// writes a resolution item), with orientation 1 since decoding turns the pixels.
TEST(HeifProperties, ReadThroughTheGeneralReader) {
  if (!pm::heif::hasHevcEncoder() || !pm::heif::hasHevcDecoder()) GTEST_SKIP() << "libheif codecs missing";
  const std::string dir = pm::test::makeTempDir();
  std::vector<uint8_t> px(40 * 30 * 4, 90);
  PixelView view{px.data(), 40 * 4, 40, 30, PixelFormat::rgba8, true, false};
  EncodeOptions o;
  o.format = EncodeFormat::heic;
  o.dpi = 300;
  std::string error;
  ASSERT_TRUE(encodeToFile(dir + "/p.heic", view, o, &error)) << error;
  pm::model::ImageMetadataRecord r;
  ASSERT_TRUE(readProperties(dir + "/p.heic", r, &error, 0)) << error;
  EXPECT_EQ(r.typeIdentifier, "public.heic");
  EXPECT_EQ(r.readerName, "libheif");
  EXPECT_EQ(r.pixelWidth, 40);
  EXPECT_EQ(r.pixelHeight, 30);
  EXPECT_TRUE(r.hasAlpha);
  EXPECT_FALSE(r.hasThumbnail);
  EXPECT_EQ(r.orientation, 1);
  ASSERT_TRUE(r.tiff.xResolution.has_value());
  EXPECT_DOUBLE_EQ(*r.tiff.xResolution, 300);

  pm::model::ImageMetadataRecord untouched;
  untouched.pixelWidth = 7;
  const std::string junk("\0\0\0\x18"
                         "ftypheic\0\0\0\0mif1heic",
                         24);
  EXPECT_FALSE(readPropertiesFromData(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), untouched,
                                      &error, 0));
  EXPECT_EQ(error.rfind("libheif read failed", 0), 0u) << error;
  EXPECT_EQ(untouched.pixelWidth, 7);
}

// A file whose item declares more rows (200) than libheif decodes (32): the rows copied are the
// decoded plane's own, never past its end (the sanitizer build reads every byte copied).
TEST(HeifDecode, RowsAreCopiedByTheDecodedPlanesOwnSize) {
  if (!pm::heif::hasHevcDecoder()) GTEST_SKIP() << "libheif or its HEVC decoder missing";
  std::string corpus = pm::test::dataPath("");
  corpus =
      corpus.substr(0, corpus.rfind("/data")) + "/fuzz/corpus/decode/heif_declared_taller_than_decoded.heic";
  const std::string bytes = pm::test::readFile(corpus);
  ASSERT_EQ(bytes.size(), 893u);
  for (const ThumbnailMode mode : {ThumbnailMode::none, ThumbnailMode::embeddedOnly}) {
    DecodeOptions options;
    options.thumbnail = mode;
    Image image;
    std::string error;
    ASSERT_TRUE(
        decodeData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), options, image, &error))
        << error;
    EXPECT_EQ(image.width, mode == ThumbnailMode::none ? 48 : 8);
    EXPECT_EQ(image.height, mode == ThumbnailMode::none ? 32 : 4) << "the decoded rows, not the declared 200";
    EXPECT_EQ(image.pixels.size(), size_t(image.rowBytes) * size_t(image.height));
  }
}
