// SPDX-License-Identifier: GPL-3.0-or-later
// The picture tools' arguments, decoding, shrinking and encoding, checked with files written by
// the program's codecs and read back by ImageMagick.
#include "mcp/picture_encoding.h"

#include "decode/preview_codec.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace pm::mcp {
namespace {

// Builds an opaque, tightly packed BGRA picture of width × height × 4 bytes with no row padding.
// Blue rises from top to bottom, green from left to right, and red repeats a diagonal pattern, so
// swapped channels, flipped axes or a wrong row length all change the bytes. Both sides must be at
// least 1.
BgraPicture gradientPicture(int32_t width, int32_t height) {
  BgraPicture p;
  p.width = width, p.height = height;
  p.bgra.resize(size_t(width) * size_t(height) * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* px = p.bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      // The max keeps a one-row picture from dividing by zero: at 4000 × 1 every blue value is 255
      // * 0 / 1 = 0. The green line does the same for a single column.
      px[0] = uint8_t(255 * y / std::max(1, height - 1));
      px[1] = uint8_t(255 * x / std::max(1, width - 1));
      // Red wraps instead of ramping: x = 40, y = 0 gives 280 % 256 = 24.
      px[2] = uint8_t((x * 7 + y * 3) % 256);
      px[3] = 255;
    }
  return p;
}

// Writes the bytes to a file and returns what identify prints for the given format string, without
// trailing newlines and spaces so that callers can compare exact text. The EXPECTs do not stop the
// caller, so after a failure it still receives whatever was printed. Callers check that identify
// is installed first.
std::string identifyEncoded(const std::string& bytes, const std::string& format, const std::string& name) {
  const std::string file = pm::test::makeTempDir("pic") + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(file, bytes));
  std::string out;
  EXPECT_EQ(pm::test::run({"identify", "-format", format, file}, &out), 0) << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Pins both ends of the width range (64 and 4096 pass, 63 and 4097 do not), that null counts as
// absent, that a numeric string is taken as a number, and that format names are matched with case
// and spaces intact.
TEST(McpPictureEncoding, PictureOptionsTable) {
  struct Case {
    const char* args;
    bool ok;
    // In rows with ok false, width and png are only fillers; the loop compares the error text
    // there instead.
    int32_t width;
    bool png;
    const char* error;
  };
  const Case cases[] = {
      {"{}", true, 1024, false, ""},
      {R"({"width":64})", true, 64, false, ""},
      {R"({"width":4096})", true, 4096, false, ""},
      {R"({"width":"800"})", true, 800, false, ""},
      {R"({"width":null,"format":null})", true, 1024, false, ""},
      {R"({"width":63})", false, 0, false, "width is 64…4096 pixels."},
      {R"({"width":4097})", false, 0, false, "width is 64…4096 pixels."},
      {R"({"width":true})", false, 0, false, "width is 64…4096 pixels."},
      {R"({"width":"wide"})", false, 0, false, "width is 64…4096 pixels."},
      {R"({"format":"jpg"})", true, 1024, false, ""},
      {R"({"format":"jpeg","width":512})", true, 512, false, ""},
      {R"({"format":"png"})", true, 1024, true, ""},
      {R"({"format":"JPEG"})", false, 0, false, "format is jpeg or png."},
      {R"({"format":"webp"})", false, 0, false, "format is jpeg or png."},
      {R"({"format":" png"})", false, 0, false, "format is jpeg or png."},
  };
  for (const Case& c : cases) {
    // Both start away from the defaults of 1024 and jpeg, so a call that returned true without
    // setting them would fail the "{}" row.
    int32_t width = 0;
    bool png = true;
    std::string error;
    const bool ok = pictureOptions(Args(test::parseJson(c.args)), width, png, error);
    EXPECT_EQ(ok, c.ok) << c.args;
    if (ok) {
      EXPECT_EQ(width, c.width) << c.args;
      EXPECT_EQ(png, c.png) << c.args;
    } else {
      EXPECT_EQ(error, c.error) << c.args;
    }
  }
}

TEST(McpPictureEncoding, ShrinkNeverEnlargesAndKeepsTheMean) {
  const BgraPicture wide = gradientPicture(1000, 400);
  // The picture's own width, a larger one, zero and a negative one must all give the pixels back
  // unchanged.
  for (int32_t w : {1000, 2000, 0, -5}) {
    const BgraPicture same = shrinkPicture(wide, w);
    EXPECT_EQ(same.width, 1000) << w;
    EXPECT_EQ(same.bgra, wide.bgra) << w;
  }
  // Shrinking 4000 to 100 divides by 40, which would take a height of 1 down to 0; the result has
  // to keep one row to stay valid.
  const BgraPicture line = shrinkPicture(gradientPicture(4000, 1), 100);
  EXPECT_EQ(line.width, 100);
  EXPECT_EQ(line.height, 1);
  EXPECT_TRUE(line.valid());
  const BgraPicture small = shrinkPicture(wide, 250);
  EXPECT_EQ(small.width, 250);
  EXPECT_EQ(small.height, 100);

  // The shrunk gradientPicture's mean as ImageMagick reads it stays within the golden tolerance.
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
  std::string error;
  const double before = std::atof(identifyEncoded(encodePicture(wide, true, error), "%[fx:mean]", "a.png").c_str());
  const double after = std::atof(identifyEncoded(encodePicture(small, true, error), "%[fx:mean]", "b.png").c_str());
  // atof turns unreadable output into 0, so without this floor two failed readings would agree
  // with each other and pass the comparison below.
  EXPECT_GT(before, 0.2);
  // fx:mean runs from 0 to 1, so the tolerance is three 8-bit steps, about 0.012.
  EXPECT_NEAR(after, before, 3.0 / 255.0);
}

TEST(McpPictureEncoding, EncodedBytesDecodeToTheirSizeAndType) {
  if (!pm::test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
  // Neither side is a multiple of 8, so JPEG's block padding would show up in the reported size if
  // it were not cropped.
  BgraPicture picture = gradientPicture(321, 123);
  std::string error;
  EXPECT_EQ(identifyEncoded(encodePicture(picture, false, error), "%m %w %h", "a.jpg"), "JPEG 321 123");
  EXPECT_EQ(identifyEncoded(encodePicture(picture, true, error), "%m %w %h %[opaque]", "a.png"), "PNG 321 123 true");
  picture.bgra[3] = 0; // one transparent pixel: the PNG keeps alpha, the JPEG has none
  EXPECT_EQ(identifyEncoded(encodePicture(picture, true, error), "%[opaque]", "b.png"), "false");
  EXPECT_EQ(identifyEncoded(encodePicture(picture, false, error), "%m %[opaque]", "b.jpg"), "JPEG true");

  error.clear();
  EXPECT_TRUE(encodePicture(BgraPicture{}, true, error).empty());
  EXPECT_EQ(error, "there is no picture to encode");
  BgraPicture broken = gradientPicture(4, 4);
  // Leaves 63 bytes where 4 × 4 × 4 = 64 are needed, so the sides look right but the buffer does
  // not match them.
  broken.bgra.pop_back();
  EXPECT_TRUE(encodePicture(broken, false, error).empty());
  EXPECT_EQ(error, "there is no picture to encode");
}

// Sends known pixels through the level codec, decodePictureFile, encodePicture and a PNG decode,
// then compares every byte, alpha included, with the start.
TEST(McpPictureEncoding, HalfTransparentLevelComesOutOfAPngAsItWent) {
  // A JPEG XL level with straight colours under half alpha, as the cache writes levels.
  const int w = 16, h = 8;
  vxlib::imageio::Image level;
  level.width = w, level.height = h, level.rowBytes = w * 4, level.hasAlpha = true;
  level.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  level.pixels.resize(size_t(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    level.pixels[i * 4] = uint8_t(200 - i % 50), level.pixels[i * 4 + 1] = uint8_t(60 + i % 100);
    level.pixels[i * 4 + 2] = uint8_t(i % 256), level.pixels[i * 4 + 3] = 128;
  }
  const std::string file = pm::test::makeTempDir("lvl") + "/level.jxl";
  pm::decode::PreviewCodecOptions options;
  options.quality = 1.0;
  std::string error;
  ASSERT_TRUE(pm::decode::jxlCodec()->writeFile(file, vxlib::imageio::viewOf(level), options, &error)) << error;

  BgraPicture picture;
  ASSERT_TRUE(decodePictureFile(file, picture, error)) << error;
  ASSERT_EQ(picture.width, w);
  const std::string png = encodePicture(picture, true, error);
  ASSERT_FALSE(png.empty()) << error;
  vxlib::imageio::Image back;
  ASSERT_TRUE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(png.data()), png.size(), {}, back, &error));
  // The loop below indexes both buffers by w and h, so a wrong size has to end the test here.
  ASSERT_EQ(back.width, w);
  ASSERT_EQ(back.height, h);
  int worst = 0;
  // The decoded rows are stepped by their own rowBytes, which may differ from the w * 4 of the
  // level.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x)
      worst = std::max(worst, std::abs(int(back.pixels[y * back.rowBytes + x]) - int(level.pixels[y * w * 4 + x])));
  // Premultiplying to 8 bits and dividing back loses a little; dividing twice would double the colours.
  EXPECT_LE(worst, 6) << "the colours were divided by alpha more than once";
}

TEST(McpPictureEncoding, DecodingRefusals) {
  const std::string dir = pm::test::makeTempDir("dec");
  std::string error;
  BgraPicture picture;

  // 40000 × 100: wider than any picture the tools answer with.
  const std::string wide = dir + "/wide.png";
  {
    // ImageMagick's policy refuses sides this long, so the program's encoder writes it.
    BgraPicture big = gradientPicture(40000, 100);
    // Encoding has to accept this width, since the refusal under test belongs to
    // decodePictureFile.
    const std::string bytes = encodePicture(big, true, error);
    ASSERT_FALSE(bytes.empty()) << error;
    ASSERT_TRUE(pm::test::writeFile(wide, bytes));
  }
  EXPECT_FALSE(decodePictureFile(wide, picture, error));
  EXPECT_EQ(error, "the picture has no usable size");

  ASSERT_TRUE(pm::test::writeFile(dir + "/junk.tif", "not a picture"));
  EXPECT_FALSE(decodePictureFile(dir + "/junk.tif", picture, error));
  EXPECT_EQ(error, "the file could not be decoded");
  EXPECT_FALSE(decodePictureFile(dir + "/missing.webp", picture, error));
  EXPECT_EQ(error, "the file could not be decoded");
  ASSERT_TRUE(pm::test::writeFile(dir + "/junk.jxl", "not a level"));
  // For a broken level only the refusal and a non-empty message are required, not a particular
  // wording.
  EXPECT_FALSE(decodePictureFile(dir + "/junk.jxl", picture, error));
  EXPECT_FALSE(error.empty());

  // A PNG through the level codec is straight BGRA.
  const std::string small = dir + "/small.png";
  // The skip sits here because the refusals above need no ImageMagick and should run everywhere.
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Joins two single pixels side by side into a 2 × 1 picture; PNG32 forces an alpha channel, so
  // the file holds RGBA.
  ASSERT_EQ(pm::test::run({"convert", "-size", "1x1", "xc:rgb(10,20,30)", "xc:rgb(200,100,50)", "+append",
                           "PNG32:" + small}),
            0);
  ASSERT_TRUE(decodePictureFile(small, picture, error)) << error;
  // rgb(10,20,30) must come back as 30, 20, 10, 255, and the left pixel must come first.
  EXPECT_EQ(picture.bgra, (std::vector<uint8_t>{30, 20, 10, 255, 50, 100, 200, 255}));
}

} // namespace
} // namespace pm::mcp
