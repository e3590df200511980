// SPDX-License-Identifier: GPL-3.0-or-later
// Dust detection on pictures made here (a disc, a line, a ring, deep shadows, a hundred discs of
// different darkness), the drawing into RGBX at a largest side, and the spot visualisation's
// thresholds.
#include "editor/dust_spots.h"
#include "tests/editor/masks_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace pm::editor;
using masks_test::greyPixels;
using masks_test::imageOf;

// RGBA pixels of a grey background with the pixels that `inside` names set to `level`.
std::vector<uint8_t> picture(int32_t w, int32_t h, uint8_t background,
                             const std::function<int(int32_t x, int32_t y)>& level) {
  std::vector<uint8_t> px = greyPixels(w, h, background);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (const int v = level(x, y); v >= 0)
        for (int c = 0; c < 3; ++c) px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = uint8_t(v);
  return px;
}

auto disc(int32_t cx, int32_t cy, int32_t r, int level) {
  return
      [=](int32_t x, int32_t y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r ? level : -1; };
}

TEST(DustSpots, ADarkDiscIsFoundOnceAtItsCentre) {
  const std::vector<uint8_t> px = picture(1000, 1000, 204, disc(500, 500, 6, 64)); // 80 % and 25 %
  const std::vector<JWDustSpot> spots = detectDustSpots(px.data(), 1000, 1000, 50);
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_DOUBLE_EQ(spots[0].x, 0.5005);
  EXPECT_DOUBLE_EQ(spots[0].y, 0.5005);
  EXPECT_NEAR(spots[0].radius, 0.0104, 1e-9); // a 13-pixel box: 6.5 / 1000 × 1.6
  EXPECT_GT(spots[0].strength, 0.45f);
  // Through a picture: drawn at its own size (never enlarged), the same spot.
  const masks_test::ImageRef image = imageOf(1000, 1000, px);
  const std::vector<std::vector<double>> list = dustSpotsOfImage(image.get(), 50);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0].size(), 3u);
  EXPECT_DOUBLE_EQ(list[0][0], 0.5005);
  EXPECT_DOUBLE_EQ(list[0][1], 0.5005);
  EXPECT_NEAR(list[0][2], 0.0104, 1e-9);
  EXPECT_TRUE(dustSpotsOfImage(nullptr, 50).empty());
}

TEST(DustSpots, WhatIsNotDust) {
  struct Case {
    const char* what;
    int32_t w, h;
    uint8_t background;
    std::function<int(int32_t, int32_t)> level;
  };
  const Case cases[] = {
      {"too narrow", 31, 500, 204, disc(15, 250, 5, 30)},
      {"uniform", 400, 300, 128, [](int32_t, int32_t) { return -1; }},
      {"a line 2 wide and 40 long", 1000, 1000, 204,
       [](int32_t x, int32_t y) { return x >= 500 && x < 502 && y >= 480 && y < 520 ? 40 : -1; }},
      {"a ring", 1000, 1000, 204,
       [](int32_t x, int32_t y) {
         const int d = (x - 500) * (x - 500) + (y - 500) * (y - 500);
         return d <= 36 && d >= 25 ? 40 : -1;
       }},
      {"deep shadows", 400, 400, 60, disc(200, 200, 5, 12)}, // the spot's luminance is below 0.08
      {"a blot too large", 400, 400, 204, disc(200, 200, 30, 40)},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> px = picture(c.w, c.h, c.background, c.level);
    for (const float sensitivity : {0.0f, 50.0f, 100.0f})
      EXPECT_TRUE(detectDustSpots(px.data(), c.w, c.h, sensitivity).empty()) << c.what << " " << sensitivity;
  }
  EXPECT_TRUE(detectDustSpots(nullptr, 100, 100, 50).empty());
  // The ring's filled twin is a spot: only the coverage of its box failed.
  const std::vector<uint8_t> filled = picture(1000, 1000, 204, disc(500, 500, 6, 40));
  EXPECT_EQ(detectDustSpots(filled.data(), 1000, 1000, 50).size(), 1u);
}

TEST(DustSpots, SensitivityLowersTheDarknessThreshold) {
  // A faint spot: about 0.02 darker than its surroundings.
  const std::vector<uint8_t> px = picture(400, 400, 204, disc(200, 200, 4, 198));
  EXPECT_TRUE(detectDustSpots(px.data(), 400, 400, 0).empty());
  EXPECT_EQ(detectDustSpots(px.data(), 400, 400, 100).size(), 1u);
  EXPECT_EQ(detectDustSpots(px.data(), 400, 400, 500).size(), 1u); // acts as 100
  EXPECT_TRUE(detectDustSpots(px.data(), 400, 400, -20).empty());  // acts as 0
}

TEST(DustSpots, AtMostSixtyTheStrongestFirst) {
  // 100 discs on a 10 × 10 grid, each a different grey, placed so that scan order and darkness
  // disagree: disc i (in scan order) has the grey 40 + (37 × i mod 100).
  const int32_t side = 1000;
  std::vector<uint8_t> px = greyPixels(side, side, 204);
  for (int i = 0; i < 100; ++i) {
    const int32_t cx = 50 + 100 * (i % 10), cy = 50 + 100 * (i / 10);
    const int grey = 40 + (37 * i) % 100;
    for (int32_t y = cy - 4; y <= cy + 4; ++y)
      for (int32_t x = cx - 4; x <= cx + 4; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 16)
          for (int c = 0; c < 3; ++c) px[(size_t(y) * side + size_t(x)) * 4 + size_t(c)] = uint8_t(grey);
  }
  const std::vector<JWDustSpot> spots = detectDustSpots(px.data(), side, side, 50);
  ASSERT_EQ(spots.size(), kDustSpotsMax);
  for (size_t k = 0; k < spots.size(); ++k) {
    // The k-th strongest is the disc of grey 40 + k.
    int disc = -1;
    for (int i = 0; i < 100; ++i)
      if ((37 * i) % 100 == int(k)) disc = i;
    EXPECT_NEAR(spots[k].x, (50.0 + 100 * (disc % 10) + 0.5) / side, 1e-9) << k;
    EXPECT_NEAR(spots[k].y, (50.0 + 100 * (disc / 10) + 0.5) / side, 1e-9) << k;
    if (k) {
      EXPECT_GE(spots[k - 1].strength, spots[k].strength) << k;
    }
  }
}

TEST(ImagePixelsRGBX, NeverEnlargedAndAtLeastOnePixel) {
  struct Case {
    uint64_t w, h;
    int32_t side;
    int32_t wantW, wantH;
  };
  const Case cases[] = {{4000, 10, 2048, 2048, 5},
                        {100, 50, 2048, 100, 50},
                        {3, 1000, 512, 2, 512},
                        {1000, 1, 100, 100, 1},
                        {10, 10, 0, 1, 1}};
  for (const Case& c : cases) {
    const masks_test::ImageRef image = imageOf(c.w, c.h, greyPixels(int32_t(c.w), int32_t(c.h), 77));
    int32_t w = -1, h = -1;
    const std::vector<uint8_t> px = imagePixelsRGBX(image.get(), c.side, &w, &h);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    ASSERT_EQ(px.size(), size_t(c.wantW) * size_t(c.wantH) * 4);
    EXPECT_EQ(px[0], 77);
    EXPECT_EQ(px[px.size() - 2], 77);
  }
  int32_t w = 5, h = 5;
  EXPECT_TRUE(imagePixelsRGBX(nullptr, 100, &w, &h).empty());
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(SpotVisualization, ThresholdsAndTheirLimits) {
  // Steps of different contrast on a mid grey: a strong one and a faint one.
  const int32_t w = 64, h = 32;
  const std::vector<uint8_t> source = picture(w, h, 128, [](int32_t x, int32_t y) {
    if (y >= 8 && y < 12 && x >= 8 && x < 12) return 255;   // far brighter
    if (y >= 20 && y < 24 && x >= 40 && x < 44) return 135; // slightly brighter
    return -1;
  });
  auto render = [&](int32_t threshold) {
    std::vector<uint8_t> px = source;
    renderSpotVisualization(px.data(), w, h, threshold, 200);
    return px;
  };
  const std::vector<uint8_t> strict = render(0), loose = render(100);
  auto white = [&](const std::vector<uint8_t>& px, int32_t x, int32_t y) {
    return px[(size_t(y) * w + size_t(x)) * 4] == 255;
  };
  // At a block's corner the blur (radii 0, 1, 1 at a reference length of 200) leaves 5/9 of the
  // step: 0.28 for the strong block, 0.015 for the faint one.
  EXPECT_TRUE(white(strict, 8, 8));
  EXPECT_FALSE(white(strict, 40, 20)); // 0.015 is below 0.21
  EXPECT_TRUE(white(loose, 40, 20));   // and above 0.01
  EXPECT_FALSE(white(loose, 41, 21));  // inside the block the blur leaves less than 0.01
  EXPECT_FALSE(white(loose, 60, 2));
  for (size_t i = 0; i < loose.size(); i += 4) {
    ASSERT_TRUE(loose[i] == 0 || loose[i] == 255);
    ASSERT_EQ(loose[i], loose[i + 1]);
    ASSERT_EQ(loose[i], loose[i + 2]);
    ASSERT_EQ(loose[i + 3], 255);
  }
  EXPECT_EQ(render(-5), strict);
  EXPECT_EQ(render(150), loose);
  std::vector<uint8_t> untouched = source;
  renderSpotVisualization(untouched.data(), 0, h, 50, 200);
  renderSpotVisualization(nullptr, w, h, 50, 200);
  EXPECT_EQ(untouched, source);
}

} // namespace
