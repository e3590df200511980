// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing level pictures: the highlight curve, PQ and HLG reading, integer HDR, the crop.
#include "cache/level_files.h"
#include "cache/level_preparation.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/path.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;
namespace cachetest = pm::cache::test;

// A one-row float image of grey pixels with the given values.
Image floatRow(const std::vector<float>& values, PixelFormat format = PixelFormat::rgba32f,
               ColorSpaceKind space = ColorSpaceKind::linearSRGB) {
  // Each value becomes one grey pixel: it is copied to the three colour components and the fourth,
  // alpha, is set to 1. With a single row, rowBytes is also the size of the whole pixel buffer.
  Image image;
  image.width = static_cast<int32_t>(values.size());
  image.height = 1;
  image.format = format;
  image.colorSpace = space;
  const uint32_t bpp = vxlib::imageio::bytesPerPixel(format);
  image.rowBytes = static_cast<uint64_t>(image.width) * bpp;
  image.pixels.resize(image.rowBytes);
  for (size_t i = 0; i < values.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      float v = c == 3 ? 1.0f : values[i];
      // Every format other than rgba32f is written as half floats, 8 bytes a pixel. Pass only
      // rgba32f or rgba16f: a format with smaller pixels would get a buffer too short for these
      // writes.
      if (format == PixelFormat::rgba32f) {
        std::memcpy(image.pixels.data() + i * 16 + c * 4, &v, 4);
      } else {
        uint16_t h = vxlib::imageio::floatToHalf(v);
        std::memcpy(image.pixels.data() + i * 8 + c * 2, &h, 2);
      }
    }
  return image;
}

uint8_t srgbByte(float linear) {
  float e = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::round(std::clamp(e, 0.0f, 1.0f) * 255));
}

TEST(LevelPreparation, HighlightCurveFittedToThePeak) {
  Image out;
  // The output has 4 bytes a pixel, so pixels[4 * n] below is the red byte of the n-th value. The
  // peak of this row is 4.0.
  ASSERT_TRUE(pm::cache::toneMapToSRGB8(floatRow({4.0f, 0.8f, 0.5f, 2.0f}, PixelFormat::rgba16f), out));
  EXPECT_EQ(out.format, PixelFormat::rgba8);
  EXPECT_EQ(out.colorSpace, ColorSpaceKind::sRGB);
  EXPECT_EQ(out.pixels[0], 255) << "the peak maps to 1";
  EXPECT_EQ(out.pixels[4], srgbByte(0.8f)) << "values up to 0.8 stay";
  EXPECT_EQ(out.pixels[8], srgbByte(0.5f));
  // 2.0 lies between the part left alone and the peak, so it must land strictly between 231 and
  // 255: compressed, but not clipped to white.
  EXPECT_GT(out.pixels[12], srgbByte(0.8f));
  EXPECT_LT(out.pixels[12], 255);
  EXPECT_EQ(out.pixels[3], 255);

  // A peak of 100 is mapped as if it were 64.
  Image capped, at64;
  // The second pixel carries the proof: 10.0 gives the same byte in both rows only if both curves
  // were fitted to the same peak. The first pixel, beyond that peak, must still end at white.
  ASSERT_TRUE(pm::cache::toneMapToSRGB8(floatRow({100.0f, 10.0f}), capped));
  ASSERT_TRUE(pm::cache::toneMapToSRGB8(floatRow({64.0f, 10.0f}), at64));
  EXPECT_EQ(capped.pixels[4], at64.pixels[4]);
  EXPECT_EQ(capped.pixels[0], 255);

  // Values never above 1: only clamped and encoded; NaN and infinity become black.
  Image plain;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Infinity must not be taken for the peak either, or the curve would compress the 1.0 at the
  // end, which has to stay 255.
  ASSERT_TRUE(pm::cache::toneMapToSRGB8(floatRow({0.5f, -1.0f, nan, inf, 1.0f}), plain));
  EXPECT_EQ(plain.pixels[0], srgbByte(0.5f));
  EXPECT_EQ(plain.pixels[4], 0);
  EXPECT_EQ(plain.pixels[8], 0);
  EXPECT_EQ(plain.pixels[12], 0);
  EXPECT_EQ(plain.pixels[16], 255);
}

TEST(LevelPreparation, PqAndHlgReading) {
  // 203 cd/m² in PQ is the code value 0.58069; it reads as 1.
  Image pq = floatRow({0.580690f}, PixelFormat::rgba32f, ColorSpaceKind::bt2100PQ);
  float rgba[4];
  pm::cache::HdrPixelReader(pq).read(0, 0, rgba);
  EXPECT_NEAR(rgba[0], 1.0f, 0.002f);
  EXPECT_NEAR(rgba[1], 1.0f, 0.002f);
  EXPECT_NEAR(rgba[2], 1.0f, 0.002f);
  EXPECT_FLOAT_EQ(rgba[3], 1.0f);
  Image top = floatRow({1.0f}, PixelFormat::rgba32f, ColorSpaceKind::bt2100PQ);
  pm::cache::HdrPixelReader(top).read(0, 0, rgba);
  EXPECT_NEAR(rgba[0], 10000.0f / 203.0f, 0.05f);
  Image hlg = floatRow({0.5f}, PixelFormat::rgba32f, ColorSpaceKind::bt2100HLG);
  pm::cache::HdrPixelReader(hlg).read(0, 0, rgba);
  // In its lower half the HLG signal is squared and divided by 3, so 0.5 gives 0.0833; the power
  // of 1.2 makes that about 0.0507, and the scale brings it to about 0.25.
  EXPECT_NEAR(rgba[0], std::pow(0.25f / 3.0f, 1.2f) * 4.926f, 1e-3f);
}

TEST(LevelPreparation, IntegerHdrBecomesAnEightBitLevel) {
  // A 16-bit PQ picture (as a decoder of a PQ PNG or AVIF hands it on) without a profile.
  Image pq16;
  pq16.width = 64;
  pq16.height = 32;
  pq16.format = PixelFormat::rgba16;
  pq16.colorSpace = ColorSpaceKind::bt2100PQ;
  pq16.bitsPerComponent = 16;
  pq16.rowBytes = 64 * 8;
  pq16.pixels.resize(pq16.rowBytes * 32);
  // x counts components, not pixels: x / 4 % 64 is the column, so every row is the same ramp from
  // 0 to 63000, within 16 bits, with opaque alpha.
  for (int32_t x = 0; x < 64 * 32 * 4; ++x) {
    uint16_t v = (x % 4 == 3) ? 65535 : static_cast<uint16_t>((x / 4 % 64) * 1000);
    std::memcpy(pq16.pixels.data() + x * 2, &v, 2);
  }
  Image out;
  std::string error;
  // The tone mapper itself refuses integer pixels, so prepareLevelImage has to bring them to a
  // form it can work with or map them another way.
  EXPECT_FALSE(pm::cache::toneMapToSRGB8(pq16, out, &error));
  EXPECT_EQ(error, "the image is not half float / float");

  Image prepared = pm::cache::prepareLevelImage(pq16);
  EXPECT_EQ(prepared.format, PixelFormat::rgba8);
  EXPECT_EQ(prepared.colorSpace, ColorSpaceKind::sRGB);
  EXPECT_EQ(prepared.width, 64);

  std::string folder = pm::test::makeTempDir("entry");
  // The unprepared picture is handed over on purpose: the 8-bit file found below shows that
  // writeLevel does the preparation itself. The size stays 64x32, so a picture smaller than the
  // level is not enlarged.
  std::string written = pm::cache::writeLevel(pq16, folder, "256", &error);
  ASSERT_FALSE(written.empty()) << error;
  std::string info;
  ASSERT_EQ(pm::test::run({"jxlinfo", written}, &info), 0);
  EXPECT_NE(info.find("64x32"), std::string::npos) << info;
  EXPECT_NE(info.find("8-bit"), std::string::npos) << info;

  // An ordinary 8-bit picture passes unchanged.
  Image sdr = cachetest::gradientImage(8, 4);
  Image same = pm::cache::prepareLevelImage(sdr);
  EXPECT_EQ(same.pixels, sdr.pixels);
}

TEST(LevelPreparation, CropToRect) {
  Image image = cachetest::gradientImage(8, 4);
  // Any value but 1 would do here: it lets the check below see that the crop resets the
  // orientation. The edges apply to the pixels as stored, without turning them first.
  image.orientation = 6;
  struct Case {
    double top, left, bottom, right;
    bool ok;
    int32_t x0, y0, width, height;
  };
  // Edges are fractions of the 8 x 4 image, each rounded to a whole pixel. In the second case
  // columns 2 to 6 and rows 1 to 3 give 4 x 2; in the last, rows 2 and 2.4 both round to 2,
  // leaving nothing.
  const Case cases[] = {
      {0, 0, 1, 1, true, 0, 0, 8, 4},          {0.25, 0.25, 0.75, 0.75, true, 2, 1, 4, 2},
      {-0.5, -1, 1.5, 2, true, 0, 0, 8, 4},    // clamped to the image
      {0.125, 0.0625, 1, 1, true, 1, 1, 7, 3}, // 0.5 rounds away from zero
      {0, 0.5, 1, 0.5, false, 0, 0, 0, 0},     // empty
      {0, 0.6, 1, 0.4, false, 0, 0, 0, 0},     // left beyond right
      {0.5, 0, 0.6, 1, false, 0, 0, 0, 0},     // less than one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + " " + std::to_string(c.left) + " " + std::to_string(c.bottom) + " " +
                 std::to_string(c.right));
    Image out;
    out.width = -7; // untouched on failure
    EXPECT_EQ(pm::cache::cropToRect(image, c.top, c.left, c.bottom, c.right, out), c.ok);
    if (!c.ok) {
      EXPECT_EQ(out.width, -7);
      continue;
    }
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    EXPECT_EQ(out.orientation, 1);
    EXPECT_EQ(out.rowBytes, static_cast<uint64_t>(c.width) * 4);
    // Rows are compared one by one because the two images have different strides: row y of the
    // crop starts at row y + y0 of the source, x0 pixels in.
    for (int32_t y = 0; y < c.height; ++y)
      EXPECT_EQ(0, std::memcmp(out.pixels.data() + out.rowBytes * y,
                               image.pixels.data() + image.rowBytes * (y + c.y0) + c.x0 * 4, out.rowBytes));
  }
}

} // namespace
