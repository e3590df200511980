// SPDX-License-Identifier: GPL-3.0-or-later
// Mipmap levels made on the CPU: the halving itself, and pictures drawn small through them.
#include "foundation/imageio/pixel_conversion.h"
#include "tests/stage/vg_scene.h"
#include "win/stage/vg/mip_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(MipLevels, HalvingAveragesTheAreaEachPixelCovers) {
  struct Case {
    const char* name;
    int w, h, channels;
    std::vector<uint8_t> src, expected;
  };
  const Case cases[] = {
      {"2x2 box", 2, 2, 1, {0, 100, 200, 255}, {139}},
      {"4x1 pairs, height stays 1", 4, 1, 1, {10, 20, 30, 50}, {15, 40}},
      {"3x1 thirds", 3, 1, 1, {0, 90, 210}, {100}},
      {"5x1 two and a half each", 5, 1, 1, {0, 50, 100, 150, 200}, {40, 160}},
      {"1x1 stays", 1, 1, 2, {7, 9}, {7, 9}},
      {"channels apart", 2, 1, 4, {255, 0, 10, 255, 1, 0, 20, 255}, {128, 0, 15, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    vg::mip::halveBytes(c.src.data(), c.w, c.h, c.channels, out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  EXPECT_EQ(vg::mip::levelsBelow(256, 256), 8);
  EXPECT_EQ(vg::mip::levelsBelow(300, 7), 8); // 300 150 75 37 18 9 4 2 1
  EXPECT_EQ(vg::mip::levelsBelow(1, 1), 0);
}

// The area mean of the source pixels one destination pixel covers, from the intervals they share.
double areaMean(const std::vector<uint8_t>& src, int w, int h, int channels, int x, int y, int c) {
  const int ow = vg::mip::nextSide(w), oh = vg::mip::nextSide(h);
  const double sx = double(w) / ow, sy = double(h) / oh;
  double sum = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const double cx = std::min(i + 1.0, (x + 1) * sx) - std::max(double(i), x * sx);
      const double cy = std::min(j + 1.0, (y + 1) * sy) - std::max(double(j), y * sy);
      if (cx > 0 && cy > 0) sum += cx * cy * src[(size_t(j) * w + i) * channels + c];
    }
  return sum / (sx * sy);
}

// Bytes are halved by a faster road when the sides are even (or 1) than when they are odd; either
// way each value is the area mean rounded half up (exact ties of the odd sides left out: there
// the weighted sum's float error decides).
TEST(MipLevels, ByteHalvingIsTheRoundedAreaMeanForEverySideParity) {
  struct Case {
    int w, h, channels;
  };
  const Case cases[] = {{64, 48, 4}, {48, 64, 4}, {6, 4, 1}, {2, 1, 4}, {1, 2, 4},
                        {1, 6, 1},   {8, 3, 4},   {5, 6, 4}, {7, 7, 1}, {4, 4, 2}};
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    std::vector<uint8_t> src;
    for (int i = 0; i < c.w * c.h * c.channels; ++i) {
      seed = seed * 1664525u + 1013904223u;
      src.push_back(static_cast<uint8_t>(seed >> 24));
    }
    std::vector<uint8_t> out;
    vg::mip::halveBytes(src.data(), c.w, c.h, c.channels, out);
    const int ow = vg::mip::nextSide(c.w), oh = vg::mip::nextSide(c.h);
    ASSERT_EQ(out.size(), size_t(ow) * oh * c.channels) << c.w << "x" << c.h;
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x)
        for (int k = 0; k < c.channels; ++k) {
          const double mean = areaMean(src, c.w, c.h, c.channels, x, y, k);
          if (std::fabs(mean - std::floor(mean) - 0.5) < 1e-3 && (c.w % 2 || c.h % 2)) continue;
          ASSERT_EQ(out[(size_t(y) * ow + x) * c.channels + k], int(std::floor(mean + 0.5)))
              << c.w << "x" << c.h << "x" << c.channels << " at " << x << "," << y << " channel " << k;
        }
  }
}

TEST(MipLevels, HalfFloatHalvingKeepsValuesAboveOne) {
  const float values[4] = {4.0f, 0.5f, 2.0f, 1.0f};
  std::vector<uint16_t> src;
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 4; ++c)
      src.push_back(vxlib::imageio::pixel::halfFromFloat(c == 3 ? 1.0f : values[p]));
  std::vector<uint16_t> out;
  vg::mip::halveHalves(src.data(), 2, 2, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FLOAT_EQ(vxlib::imageio::pixel::floatFromHalf(out[0]), 1.875f);
  EXPECT_FLOAT_EQ(vxlib::imageio::pixel::floatFromHalf(out[3]), 1.0f);
}

// A one-pixel black and white checker drawn at a quarter of its size samples the levels below:
// a picture without them would alias to black or white, or not draw at all.
class MipLevelsGL : public pm::test::VgGL, public ::testing::WithParamInterface<bool> {};

TEST_P(MipLevelsGL, APictureDrawnSmallIsTheMeanOfItsPixels) {
  const bool halfFloat = GetParam();
  constexpr int kSide = 64;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> halves;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 4; ++c) {
        const bool on = c == 3 || (x + y) % 2 == 0;
        bytes.push_back(on ? 255 : 0);
        halves.push_back(vxlib::imageio::pixel::halfFromFloat(on ? 1.0f : 0.0f));
      }
  const int flags = NVG_IMAGE_GENERATE_MIPMAPS | NVG_IMAGE_PREMULTIPLIED;
  // Made from zeros and then given its pixels, so updating a picture remakes its levels too.
  std::vector<uint8_t> zeros(bytes.size() * 2, 0);
  const int image = halfFloat ? nvgCreateImageRGBA16F(vg_, kSide, kSide, flags, zeros.data())
                              : nvgCreateImageRGBA(vg_, kSide, kSide, flags, zeros.data());
  ASSERT_GT(image, 0);
  nvgUpdateImage(vg_, image, halfFloat ? static_cast<const void*>(halves.data()) : bytes.data());
  begin(1, 0, 0);
  nvgBeginPath(vg_);
  nvgRect(vg_, 0, 0, 20, 20);
  nvgFillPaint(vg_, nvgImagePattern(vg_, 0, 0, 20, 20, 0, image, 1));
  nvgFill(vg_);
  const std::vector<unsigned char> px = end();
  for (int y = 2; y < 18; ++y)
    for (int x = 2; x < 18; ++x) {
      const unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(p[c], 128, 12) << "pixel " << x << "," << y << " channel " << c;
    }
}

// A white picture whose levels below are given black: what a draw shows tells which levels it
// sampled. Drawn at half its size or larger it shows its own pixels alone (white), smaller it is
// sampled through the given levels (black); the same texture both ways in one frame, so the
// filter follows each draw. Levels that do not fit the picture are made from its pixels instead.
class MipLevelsChosen : public pm::test::VgGL {};

TEST_F(MipLevelsChosen, ADrawAtHalfSizeOrMoreSamplesThePictureAndASmallerOneTheGivenLevels) {
  constexpr int kSide = 64;
  const std::vector<uint8_t> white(size_t(kSide) * kSide * 4, 255);
  std::vector<std::vector<uint8_t>> black = vg::mip::byteLevelsBelow(white.data(), kSide, kSide, 4);
  for (std::vector<uint8_t>& level : black)
    for (size_t i = 0; i < level.size(); ++i) level[i] = i % 4 == 3 ? 255 : 0;
  const int flags = NVG_IMAGE_GENERATE_MIPMAPS | NVG_IMAGE_PREMULTIPLIED;
  const int given = nvgCreateImageRGBAWithLevels(vg_, kSide, kSide, flags, white.data(), black);
  const std::vector<std::vector<uint8_t>> unfit(black.begin(), black.begin() + 1);
  const int remade = nvgCreateImageRGBAWithLevels(vg_, kSide, kSide, flags, white.data(), unfit);
  ASSERT_GT(given, 0);
  ASSERT_GT(remade, 0);
  struct Case {
    int image;
    float x, y, side;
    int expected;
    const char* what;
  };
  const Case cases[] = {
      {given, 0, 0, 48, 255, "three quarters: the picture"},
      {given, 60, 0, 32, 255, "half: the picture"},
      {given, 100, 0, 16, 0, "a quarter: the given levels"},
      {given, 0, 60, 56, 255, "again larger, same frame"},
      {remade, 100, 60, 16, 255, "unfit levels are made again"},
  };
  begin(0.5f, 0.5f, 0.5f);
  for (const Case& c : cases) {
    nvgBeginPath(vg_);
    nvgRect(vg_, c.x, c.y, c.side, c.side);
    nvgFillPaint(vg_, nvgImagePattern(vg_, c.x, c.y, c.side, c.side, 0, c.image, 1));
    nvgFill(vg_);
  }
  const std::vector<unsigned char> px = end();
  for (const Case& c : cases) {
    const int x = int(c.x + c.side / 2), y = int(c.y + c.side / 2);
    const unsigned char* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
    EXPECT_NEAR(p[0], c.expected, 2) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MipLevelsGL, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HalfFloat" : "Bytes");
                         });

} // namespace
