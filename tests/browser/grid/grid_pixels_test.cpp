// SPDX-License-Identifier: GPL-3.0-or-later
// Conversion of delivered images into premultiplied 8-bit RGBA: every pixel format, alpha kind,
// malformed sizes, and one gradient written by ImageMagick in four depths, decoded by the imaging
// layer, converting alike.
#include "browser/grid/grid_pixels.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/support/test_support.h"
#include "win/stage/vg/mip_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pm::test {
namespace {

using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// A one-pixel image of the format from four raw channel values (written in the format's type).
Image onePixel(PixelFormat format, std::array<double, 4> c, bool hasAlpha, bool premultiplied) {
  Image im;
  im.width = im.height = 1;
  im.format = format;
  im.hasAlpha = hasAlpha;
  im.premultiplied = premultiplied;
  for (double v : c) {
    if (format == PixelFormat::rgba8) {
      im.pixels.push_back(uint8_t(v));
    } else if (format == PixelFormat::rgba16 || format == PixelFormat::rgba16f) {
      const uint16_t u = uint16_t(v); // half floats are given as their bits
      im.pixels.push_back(uint8_t(u & 0xFF));
      im.pixels.push_back(uint8_t(u >> 8));
    } else {
      const float f = float(v);
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      im.pixels.insert(im.pixels.end(), b, b + 4);
    }
  }
  return im;
}

std::array<int, 4> converted(const Image& im) {
  auto p = pmg::makePixels(im);
  if (!p) return {-1, -1, -1, -1};
  EXPECT_EQ(size_t(im.width) * size_t(im.height) * 4, p->rgba.size());
  return {p->rgba[0], p->rgba[1], p->rgba[2], p->rgba[3]};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GridPixels, EachFormatAndAlphaKind) {
  struct Case {
    const char* what;
    PixelFormat format;
    std::array<double, 4> in;
    bool hasAlpha, premultiplied;
    std::array<int, 4> out;
  } cases[] = {
      {"8-bit straight", PixelFormat::rgba8, {200, 100, 50, 128}, true, false, {100, 50, 25, 128}},
      {"8-bit premultiplied", PixelFormat::rgba8, {200, 100, 50, 128}, true, true, {200, 100, 50, 128}},
      {"8-bit without alpha", PixelFormat::rgba8, {200, 100, 50, 128}, false, false, {200, 100, 50, 255}},
      {"16-bit straight", PixelFormat::rgba16, {65535, 0, 0, 32768}, true, false, {128, 0, 0, 128}},
      {"16-bit premultiplied", PixelFormat::rgba16, {32768, 0, 65535, 32768}, true, true, {128, 0, 255, 128}},
      // Half floats as bits: 0x7E00 not-a-number, 0x7C00 infinity, 0x3800 0.5, 0x0001 the smallest
      // subnormal, 0xBC00 -1.
      {"half NaN and infinity",
       PixelFormat::rgba16f,
       {0x7E00, 0x7C00, 0x3800, 0xBC00},
       false,
       false,
       {0, 255, 128, 255}},
      {"half subnormal", PixelFormat::rgba16f, {0x0001, 0x3C00, 0, 0x3C00}, true, false, {0, 255, 0, 255}},
      {"float straight, alpha below 0",
       PixelFormat::rgba32f,
       {1, 0.5, 0.25, -0.5},
       true,
       false,
       {0, 0, 0, 0}},
      {"float premultiplied, alpha below 0",
       PixelFormat::rgba32f,
       {1, 0.5, 0.25, -0.5},
       true,
       true,
       {255, 128, 64, 0}},
      {"float NaN alpha", PixelFormat::rgba32f, {1, 1, 1, kNaN}, true, false, {0, 0, 0, 0}},
      {"float above 1 and infinite",
       PixelFormat::rgba32f,
       {7, kInf, -kInf, 2},
       true,
       false,
       {255, 255, 0, 255}},
      {"float half alpha", PixelFormat::rgba32f, {1, 0.5, 0, 0.5}, true, false, {128, 64, 0, 128}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.out, converted(onePixel(c.format, c.in, c.hasAlpha, c.premultiplied))) << c.what;

  Image unknown = onePixel(PixelFormat::rgba8, {9, 9, 9, 9}, true, false);
  unknown.format = PixelFormat(42); // 4 bytes a pixel, read as opaque black
  EXPECT_EQ((std::array<int, 4>{0, 0, 0, 255}), converted(unknown));
}

TEST(GridPixels, RowsFollowTheRowLengthAndMalformedSizesGiveNone) {
  Image im; // 2 × 2 rgba8, rows of 12 bytes; the last row needs only its 8
  im.width = im.height = 2;
  im.rowBytes = 12;
  im.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
  im.hasAlpha = im.premultiplied = true;
  auto p = pmg::makePixels(im);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), p->rgba);
  // The texture's one level below, made with the pixels: each channel the rounded mean of four.
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{{7, 8, 9, 10}}), p->levels);

  struct Bad {
    const char* what;
    int32_t width, height;
    uint64_t rowBytes;
    size_t bytes;
  } bad[] = {
      {"0 x 0", 0, 0, 0, 0},
      {"negative width", -2, 2, 0, 64},
      {"rows shorter than a row of pixels", 2, 2, 7, 64},
      {"one byte short", 2, 2, 12, 19},
      {"rows that overflow", 2, 3, UINT64_MAX / 2 + 1, 64},
      {"the largest size with few bytes", INT32_MAX, INT32_MAX, 0, 64},
  };
  for (const Bad& b : bad) {
    Image m;
    m.width = b.width;
    m.height = b.height;
    m.rowBytes = b.rowBytes;
    m.pixels.assign(b.bytes, 0);
    EXPECT_EQ(nullptr, pmg::makePixels(m)) << b.what;
  }
  Image wide = onePixel(PixelFormat::rgba32f, {0, 0, 0, 1}, false, false);
  wide.pixels.pop_back(); // a float pixel needs 16 bytes
  EXPECT_EQ(nullptr, pmg::makePixels(wide));
}

// One RGBA gradient (alpha varying across it) in 8- and 16-bit PNG and half and single float TIFF:
// whatever the depth, the texture bytes agree within 1.
// A picture of odd sides gets every level down to one pixel, each halved from the one above.
TEST(GridPixels, TheLevelsBelowAreThePicturesHalvingsLargestFirst) {
  Image im;
  im.width = 5;
  im.height = 3;
  for (int i = 0; i < 5 * 3 * 4; ++i) im.pixels.push_back(uint8_t(i % 4 == 3 ? 255 : i * 4));
  auto p = pmg::makePixels(im);
  ASSERT_NE(nullptr, p);
  std::vector<uint8_t> expected = p->rgba;
  int w = 5, h = 3;
  ASSERT_EQ(p->levels.size(), 2u); // 2 x 1, then 1 x 1
  for (const std::vector<uint8_t>& level : p->levels) {
    std::vector<uint8_t> next;
    vg::mip::halveBytes(expected.data(), w, h, 4, next);
    EXPECT_EQ(level, next) << "level below " << w << " x " << h;
    expected = next;
    w = vg::mip::nextSide(w), h = vg::mip::nextSide(h);
  }
}

TEST(GridPixels, GradientConvertsAlikeInEveryDepth) {
  if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = makeTempDir("gradient");
  const std::string source = dir + "/g.miff";
  ASSERT_EQ(
      0, run({"convert", "-size", "64x48", "xc:none", "-channel", "RGBA", "-sparse-color", "bilinear",
              "0,0 rgba(255,0,0,1) 63,0 rgba(0,255,0,0.5) 0,47 rgba(0,0,255,0.2) 63,47 rgba(255,255,255,0.9)",
              "+channel", source}));
  struct Variant {
    std::vector<std::string> args;
    std::string name;
    PixelFormat format;
  } variants[] = {
      // Float TIFFs are compressed: written uncompressed, ImageMagick 6 fails on the predictor tag.
      {{}, "PNG32:" + dir + "/g8.png", PixelFormat::rgba8},
      {{"-depth", "16"}, "PNG64:" + dir + "/g16.png", PixelFormat::rgba16},
      {{"-depth", "16", "-define", "quantum:format=floating-point", "-compress", "zip"},
       dir + "/g16f.tif",
       PixelFormat::rgba16f},
      {{"-depth", "32", "-define", "quantum:format=floating-point", "-compress", "zip"},
       dir + "/g32f.tif",
       PixelFormat::rgba32f},
  };
  std::vector<uint8_t> reference;
  for (const Variant& v : variants) {
    std::vector<std::string> argv{"convert", source};
    argv.insert(argv.end(), v.args.begin(), v.args.end());
    argv.push_back(v.name);
    ASSERT_EQ(0, run(argv)) << v.name;
    const std::string path = v.name.substr(v.name.find('/'));
    vxlib::imageio::DecodeOptions options;
    options.pixelFormat = v.format;
    Image im;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::decodeFile(path, options, im, &error)) << path << ": " << error;
    ASSERT_EQ(v.format, im.format) << path;
    ASSERT_TRUE(im.hasAlpha) << path;
    auto p = pmg::makePixels(im);
    ASSERT_NE(nullptr, p) << path;
    ASSERT_EQ(64, p->width);
    ASSERT_EQ(48, p->height);
    if (reference.empty()) {
      reference = p->rgba;
      continue;
    }
    int worst = 0;
    for (size_t i = 0; i < reference.size(); i++)
      worst = std::max(worst, std::abs(int(p->rgba[i]) - reference[i]));
    EXPECT_LE(worst, 1) << path;
  }
  // The gradient is not flat and its alpha really varies, so the comparison means something.
  EXPECT_NE(reference[3], reference[(48 * 64 - 1) * 4 + 3]);
  EXPECT_NE(reference[0], reference[(48 * 64 - 1) * 4]);
}

} // namespace
} // namespace pm::test
