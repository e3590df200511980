// SPDX-License-Identifier: GPL-3.0-or-later
// The reduced JPEG decode, whose resample runs beside the decode, against the DCT-scaled decode
// resampled afterwards; the fixed-point resample against the floating-point one.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/resample.h"
#include "tests/foundation/imageio_decode_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using vxlib::imageio::PixelFormat;

// A JPEG reduced to a level is the DCT-scaled decode resampled to the level in fixed point, byte
// for byte, for RGB and greyscale frames (the resample runs beside the decode), after averaging
// by whole blocks where the DCT scale leaves the picture more than twice too large, and with the
// orientation turned afterwards.
TEST(ReducedJpegDecode, EqualsTheScaledDecodeResampled) {
  namespace t = pm::test::imageio;
  const std::string dir = pm::test::makeTempDir("jpeg-levels");
  struct Case {
    const char* name;
    std::vector<std::string> make; // ImageMagick's arguments after the size
    int maxPixelSize;
    int scaledLongSide;  // the DCT scale's long side, n/8 of the source's
    bool turned = false; // EXIF orientation 6 (exiftool writes it)
    int factor = 1;      // the block side the DCT scale's rows are averaged by
  };
  const Case cases[] = {
      {"rgb.jpg", {"-size", "1000x700", "plasma:", "-sampling-factor", "2x2", "-quality", "90"}, 300, 375},
      {"grey.jpg", {"-size", "900x1200", "gradient:black-white", "-colorspace", "Gray"}, 500, 600},
      {"turned.jpg",
       {
           "-size",
           "800x600",
           "plasma:",
       },
       650,
       700,
       true},
      // 1/8 leaves 251 × 175 for 120: averaged by 2 to 126 × 88 (the last column and row of blocks
      // one pixel deep), then resampled.
      {"blocks.jpg", {"-size", "2008x1400", "plasma:", "-quality", "92"}, 120, 251, false, 2},
      // Averaged by 3 (375 × 250 to 125 × 84): means of 9 and 3 pixels, which no binary fraction holds.
      {"thirds.jpg", {"-size", "3000x2000", "plasma:", "-quality", "92"}, 120, 375, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::vector<std::string> argv = {"convert", "-seed", "5"};
    argv.insert(argv.end(), c.make.begin(), c.make.end());
    argv.push_back(path);
    ASSERT_NO_FATAL_FAILURE(t::tool(argv));
    if (c.turned) {
      ASSERT_NO_FATAL_FAILURE(
          t::tool({"exiftool", "-q", "-n", "-Orientation=6", "-overwrite_original", path}));
    }
    vxlib::imageio::DecodeOptions level;
    level.maxPixelSize = c.maxPixelSize;
    level.applyOrientation = false;
    const vxlib::imageio::Image reduced = t::decodeOrFail(path, level);
    vxlib::imageio::DecodeOptions scaled = level;
    scaled.maxPixelSize = c.scaledLongSide;
    const vxlib::imageio::Image dct = t::decodeOrFail(path, scaled);
    ASSERT_EQ(std::max(dct.width, dct.height), c.scaledLongSide) << "no resample after the DCT scale";
    int averagedWidth = dct.width;
    int averagedHeight = dct.height;
    const std::vector<uint8_t> averaged =
        c.factor == 1
            ? dct.pixels
            : t::blockAverages(dct.pixels, dct.width, dct.height, c.factor, averagedWidth, averagedHeight);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(vxlib::imageio::resampleMitchellFixedPoint(averaged.data(), size_t(averagedWidth) * 4,
                                                           averagedWidth, averagedHeight, reduced.width,
                                                           reduced.height, expected));
    EXPECT_EQ(std::max(reduced.width, reduced.height), c.maxPixelSize);
    EXPECT_TRUE(reduced.pixels == expected);
    // With the orientation applied the level is the same pixels turned.
    vxlib::imageio::DecodeOptions turned = level;
    turned.applyOrientation = true;
    const vxlib::imageio::Image upright = t::decodeOrFail(path, turned);
    ASSERT_EQ(upright.pixels.size(), reduced.pixels.size());
    if (c.turned) { // a quarter turn clockwise
      ASSERT_EQ(upright.width, reduced.height);
      for (int y = 0; y < reduced.height; y += 37)
        for (int x = 0; x < reduced.width; x += 41)
          EXPECT_EQ(std::memcmp(&reduced.pixels[(size_t(y) * reduced.width + x) * 4],
                                &upright.pixels[(size_t(x) * upright.width + (reduced.height - 1 - y)) * 4],
                                4),
                    0);
    }
  }
}

// The fixed-point resample against the floating-point one it stands for: every channel within one
// level, most equal; flat colour and opaque alpha exactly kept. Shrinking by the cache levels'
// factors and by more, enlarging, pictures narrower or lower than a window, one row.
TEST(FixedPointResample, StaysWithinOneLevelOfTheFloatingPoint) {
  struct Case {
    int srcWidth, srcHeight, dstWidth, dstHeight;
  };
  const Case cases[] = {
      {1500, 1000, 1024, 683}, // a 1024 level's factor
      {825, 550, 750, 500},    // a 2048 level's factor (1.1)
      {750, 500, 256, 171},    // by almost three
      {375, 250, 256, 171},    // by 1.46
      {64, 40, 200, 130},      // enlarging
      {3, 2, 1, 1},            // smaller than a window
      {5, 300, 2, 100},        // narrower than a window
      {1000, 1, 333, 1},       // one row
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " to " << c.dstWidth << "x"
                                    << c.dstHeight);
    const size_t rowBytes = size_t(c.srcWidth) * 4 + 12; // rows further apart than their pixels
    // Rough noise between smooth ramps: the lobes overshoot past 0 and 255 at the edges, where
    // the clamping meets them.
    std::vector<uint8_t> source(rowBytes * c.srcHeight);
    for (int y = 0; y < c.srcHeight; ++y)
      for (int x = 0; x < c.srcWidth; ++x) {
        uint8_t* p = &source[y * rowBytes + x * 4];
        const bool rough = (x / 16 + y / 16) % 2 == 0;
        p[0] = rough ? uint8_t(random() & 1 ? 255 : 0) : uint8_t(x * 255 / c.srcWidth);
        p[1] = rough ? uint8_t(random()) : uint8_t(y * 255 / c.srcHeight);
        p[2] = uint8_t((x * 7 + y * 3) & 0xFF);
        p[3] = 255;
      }
    std::vector<uint8_t> fixed, floating;
    ASSERT_TRUE(vxlib::imageio::resampleMitchellFixedPoint(source.data(), rowBytes, c.srcWidth, c.srcHeight,
                                                           c.dstWidth, c.dstHeight, fixed));
    ASSERT_TRUE(vxlib::imageio::resampleMitchell(source.data(), rowBytes, c.srcWidth, c.srcHeight,
                                                 PixelFormat::rgba8, false, c.dstWidth, c.dstHeight,
                                                 floating));
    ASSERT_EQ(fixed.size(), size_t(c.dstWidth) * c.dstHeight * 4);
    ASSERT_EQ(fixed.size(), floating.size());
    int largest = 0;
    size_t unequal = 0;
    for (size_t i = 0; i < fixed.size(); ++i) {
      const int d = std::abs(int(fixed[i]) - int(floating[i]));
      largest = std::max(largest, d);
      unequal += d != 0;
      if (i % 4 == 3) {
        ASSERT_EQ(fixed[i], 255) << "opaque alpha at byte " << i;
      }
    }
    EXPECT_LE(largest, 1);
    EXPECT_LE(unequal, fixed.size() / 50) << "off by one only where the floating point lies near a half";

    // One colour everywhere stays exactly that colour.
    constexpr uint8_t kColour[4] = {7, 128, 254, 255};
    std::vector<uint8_t> flat(rowBytes * c.srcHeight);
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = kColour[i % 4];
    ASSERT_TRUE(vxlib::imageio::resampleMitchellFixedPoint(flat.data(), rowBytes, c.srcWidth, c.srcHeight,
                                                           c.dstWidth, c.dstHeight, fixed));
    for (size_t i = 0; i < fixed.size(); ++i) ASSERT_EQ(fixed[i], kColour[i % 4]) << "byte " << i;
  }
}

} // namespace
