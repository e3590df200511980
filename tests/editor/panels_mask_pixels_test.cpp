// SPDX-License-Identifier: GPL-3.0-or-later
// The mask range picture: its reduced size, nearest pixels at and beyond the edges, the colour
// sample and the one cached OKLab grid.
#include "editor/mask_pixel_source.h"
#include "editor/panels/mask_range_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A w × h sRGB picture whose red channel is the column scaled to 0..255 and green the row.
vxlib::imageio::Image gradient(int32_t w, int32_t h) {
  vxlib::imageio::Image image;
  image.width = w;
  image.height = h;
  image.rowBytes = uint64_t(w) * 4;
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  image.pixels.resize(size_t(image.rowBytes) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = image.pixels.data() + size_t(y) * image.rowBytes + size_t(x) * 4;
      p[0] = uint8_t(w > 1 ? x * 255 / (w - 1) : 0);
      p[1] = uint8_t(h > 1 ? y * 255 / (h - 1) : 0);
      p[2] = 128;
      p[3] = 255;
    }
  return image;
}

struct ClearSource {
  ~ClearSource() { pme::installMaskPixels(nullptr, 0, 0, 1, 1, ""); }
};

} // namespace

TEST(MaskRangePicture, ReducedSizes) {
  ClearSource clear;
  const struct {
    int32_t w, h, outW, outH;
  } cases[] = {{1536, 1024, 1024, 683}, {500, 300, 500, 300}, {3000, 1, 1024, 1}};
  for (const auto& c : cases) {
    const auto image = gradient(c.w, c.h);
    ASSERT_TRUE(pme::installMaskPixels(&image, 0, 0, 1, 1, "k")) << c.w;
    const auto p = pme::currentMaskPixels();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, c.outW) << c.w;
    EXPECT_EQ(p->height, c.outH) << c.w;
  }
  vxlib::imageio::Image empty;
  EXPECT_FALSE(pme::installMaskPixels(&empty, 0, 0, 1, 1, "other"));
  EXPECT_EQ(pme::maskPixelSourceKey(), "k"); // left as it was
}

TEST(MaskRangePicture, NearestPixelsAndSample) {
  ClearSource clear;
  const auto image = gradient(8, 4);
  ASSERT_TRUE(pme::installMaskPixels(&image, 0, 0, 1, 1, "g"));
  const auto p = pme::currentMaskPixels();
  const auto left = pme::maskPixelAt(*p, 0, 0.5);
  const auto right = pme::maskPixelAt(*p, 0.999, 0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double u, v;
    std::array<float, 3> same;
  } cases[] = {
      {-0.3, 0.5, left},      {nan, 0.5, left},  {-INFINITY, 0.5, left},
      {INFINITY, 0.5, right}, {1.7, 0.5, right}, {0.999, 0.5, right},
  };
  for (const auto& c : cases) EXPECT_EQ(pme::maskPixelAt(*p, c.u, c.v), c.same) << c.u;
  EXPECT_EQ(pme::maskPixelAt(*p, 0.5, nan), pme::maskPixelAt(*p, 0.5, 0)); // row 0
  EXPECT_FLOAT_EQ(left[0], 0.0f);
  EXPECT_FLOAT_EQ(right[0], 1.0f);
  EXPECT_NEAR(left[2], std::pow((128 / 255.0 + 0.055) / 1.055, 2.4), 1e-6); // linear

  // The mean of the 3 × 3 pixels; through the masks' sampler too.
  float out[3] = {-1, -1, -1};
  ASSERT_TRUE(pme::sampleMaskColor(0.5f, 0.5f, out));
  float mean = 0;
  for (int i = 3; i <= 5; ++i) mean += p->rgb[size_t(2 * 8 + i) * 3] * 3; // red follows the column
  EXPECT_NEAR(out[0], mean / 9, 1e-6);
  pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
  float untouched[3] = {-1, -1, -1};
  EXPECT_FALSE(pme::sampleMaskColor(0.5f, 0.5f, untouched));
  EXPECT_EQ(untouched[0], -1);
}

TEST(MaskRangePicture, OneGridPerRegionAndSize) {
  ClearSource clear;
  EXPECT_EQ(pme::maskPixelGrid(0, 0, 1, 1, 4, 4), nullptr); // no picture
  const auto image = gradient(64, 48);
  ASSERT_TRUE(pme::installMaskPixels(&image, 0, 0, 1, 1, "photo|abc"));
  const auto a = pme::maskPixelGrid(0, 0, 1, 1, 64, 48);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->width, 64);
  EXPECT_EQ(a->lab.size(), 64u * 48u * 3u);
  EXPECT_EQ(pme::maskPixelGrid(0, 0, 1, 1, 64, 48), a);
  EXPECT_EQ(pme::maskPixelGridKey(), "photo|abc|0.00000,0.00000,1.00000,1.00000|64x48");
  EXPECT_NE(pme::maskPixelGrid(0, 0, 0.5, 1, 64, 48), a); // another region replaces it
  EXPECT_EQ(pme::maskPixelGrid(0, 0, 1, 1, 0, 48), nullptr);
  EXPECT_EQ(pme::maskPixelGrid(0, 0, 1, 1, 64, -1), nullptr);
  const auto b = pme::maskPixelGrid(0, 0, 1, 1, 64, 48);
  ASSERT_TRUE(pme::installMaskPixels(&image, 0, 0, 1, 1, "photo|abc"));
  EXPECT_NE(pme::maskPixelGrid(0, 0, 1, 1, 64, 48), b); // renewed by an install
  // OKLab of the cell: white-ish blue channel constant, lightness grows with red.
  EXPECT_GT(b->lab[size_t(63) * 3], b->lab[0]);
}
