// SPDX-License-Identifier: GPL-3.0-or-later
// The resample made while rows arrive, its bands on the dispatch pool, against the
// whole-picture resample, and its abandon when a decode fails half-way.
#include "foundation/imageio/resample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using vxlib::imageio::ArrivingRowsResample;
using vxlib::imageio::PixelFormat;

std::vector<uint8_t> noise(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(bytes);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Rows arriving in steps of `step` (the last step may be shorter), with a half-float format and
// alpha among the cases, give the whole-picture result byte for byte: shrinking and enlarging,
// pictures narrower or lower than a filter window, one output row, many bands; in floating and
// in fixed point.
TEST(ArrivingRowsResample, EqualsTheWholePictureResample) {
  constexpr auto kFixed = vxlib::imageio::ResampleArithmetic::fixedPoint;
  constexpr auto kFloating = vxlib::imageio::ResampleArithmetic::floating;
  struct Case {
    int srcWidth, srcHeight, dstWidth, dstHeight;
    PixelFormat format;
    bool straightAlpha;
    int step;
    vxlib::imageio::ResampleArithmetic arithmetic = kFloating;
  };
  const Case cases[] = {
      {2250, 1500, 2048, 1365, PixelFormat::rgba8, false, 1},         // the 2048 level of a 24 MP JPEG
      {1500, 1000, 1024, 683, PixelFormat::rgba8, false, 7},          // the 1024 level
      {750, 500, 256, 171, PixelFormat::rgba8, true, 16},             // a wide window, alpha
      {301, 977, 97, 311, PixelFormat::rgba16f, false, 3},            // tall, odd sizes, floating point
      {64, 40, 200, 130, PixelFormat::rgba16, true, 5},               // enlarging
      {3, 2, 1, 1, PixelFormat::rgba8, false, 1},                     // smaller than a window
      {1000, 1, 333, 1, PixelFormat::rgba32f, false, 1},              // one row
      {17, 4000, 5, 3000, PixelFormat::rgba8, false, 999},            // many bands from few columns
      {2250, 1500, 2048, 1365, PixelFormat::rgba8, false, 1, kFixed}, // the levels as a JPEG makes them
      {375, 250, 256, 171, PixelFormat::rgba8, false, 3, kFixed},
      {301, 977, 97, 311, PixelFormat::rgba8, false, 16, kFixed},
      {64, 40, 200, 130, PixelFormat::rgba8, false, 5, kFixed},
      {3, 2, 1, 1, PixelFormat::rgba8, false, 1, kFixed},
      {17, 4000, 5, 3000, PixelFormat::rgba8, false, 999, kFixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " to " << c.dstWidth << "x"
                                    << c.dstHeight);
    const size_t bpp = vxlib::imageio::bytesPerPixel(c.format);
    const size_t rowBytes = c.srcWidth * bpp + 8; // rows further apart than their pixels
    std::vector<uint8_t> source = noise(rowBytes * c.srcHeight, uint32_t(c.srcWidth * 31 + c.dstHeight));
    if (c.format == PixelFormat::rgba16f) // finite halves only: a NaN compares unequal to itself
      for (size_t i = 1; i < source.size(); i += 2) source[i] &= 0x3B;
    if (c.format == PixelFormat::rgba32f)
      for (size_t i = 3; i < source.size(); i += 4) source[i] = 0x3F;
    std::vector<uint8_t> whole;
    if (c.arithmetic == kFixed)
      ASSERT_TRUE(vxlib::imageio::resampleMitchellFixedPoint(source.data(), rowBytes, c.srcWidth, c.srcHeight,
                                                             c.dstWidth, c.dstHeight, whole));
    else
      ASSERT_TRUE(vxlib::imageio::resampleMitchell(source.data(), rowBytes, c.srcWidth, c.srcHeight, c.format,
                                                   c.straightAlpha, c.dstWidth, c.dstHeight, whole));
    // The arriving rows are written only as they are announced, so a band that read ahead of
    // them would see the poison.
    std::vector<uint8_t> arriving(source.size(), 0xFF);
    ArrivingRowsResample resample;
    ASSERT_TRUE(resample.begin(arriving.data(), rowBytes, c.srcWidth, c.srcHeight, c.format, c.straightAlpha,
                               c.dstWidth, c.dstHeight, c.arithmetic));
    for (int y = 0; y < c.srcHeight; y += c.step) {
      const int rows = std::min(c.step, c.srcHeight - y);
      std::memcpy(arriving.data() + y * rowBytes, source.data() + y * rowBytes, rows * rowBytes);
      resample.rowsArrived(y + rows);
    }
    std::vector<uint8_t> streamed;
    ASSERT_TRUE(resample.finish(streamed));
    EXPECT_FALSE(resample.active());
    EXPECT_TRUE(streamed == whole);
  }
}

TEST(ArrivingRowsResample, RefusesWhatTheWholeResampleRefuses) {
  std::vector<uint8_t> pixels(64, 0);
  ArrivingRowsResample resample;
  EXPECT_FALSE(resample.begin(nullptr, 16, 4, 4, PixelFormat::rgba8, false, 2, 2));
  EXPECT_FALSE(resample.begin(pixels.data(), 16, 4, 4, PixelFormat::rgba8, false, 0, 2));
  EXPECT_FALSE(resample.begin(pixels.data(), 16, 0, 4, PixelFormat::rgba8, false, 2, 2));
  // Fixed point takes bytes without straight alpha only.
  constexpr auto kFixed = vxlib::imageio::ResampleArithmetic::fixedPoint;
  EXPECT_FALSE(resample.begin(pixels.data(), 16, 2, 4, PixelFormat::rgba16, false, 1, 2, kFixed));
  EXPECT_FALSE(resample.begin(pixels.data(), 16, 4, 4, PixelFormat::rgba8, true, 2, 2, kFixed));
  EXPECT_FALSE(resample.active());
  std::vector<uint8_t> out{1, 2, 3};
  EXPECT_FALSE(resample.finish(out));
  EXPECT_FALSE(vxlib::imageio::resampleMitchellFixedPoint(pixels.data(), 16, 4, 4, 0, 2, out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "the caller's buffer is untouched";
}

// A decode that fails half-way abandons the resample: once abandon returns no band reads the
// source any more, so it may be freed at once (the address sanitizer sees any later read).
TEST(ArrivingRowsResample, AbandonLeavesTheSourceFree) {
  for (int round = 0; round < 20; ++round) {
    auto source = std::make_unique<std::vector<uint8_t>>(noise(size_t(1200) * 4 * 900, uint32_t(round)));
    ArrivingRowsResample resample;
    ASSERT_TRUE(resample.begin(source->data(), 1200 * 4, 1200, 900, PixelFormat::rgba8, false, 1000, 750));
    resample.rowsArrived(450 + round * 20); // some bands are under way
    resample.abandon();
    EXPECT_FALSE(resample.active());
    source.reset();
  }
  // Destroyed unfinished: the same wait.
  auto source = std::make_unique<std::vector<uint8_t>>(noise(size_t(800) * 4 * 600, 7));
  {
    ArrivingRowsResample resample;
    ASSERT_TRUE(resample.begin(source->data(), 800 * 4, 800, 600, PixelFormat::rgba8, false, 700, 525));
    resample.rowsArrived(600);
  }
  source.reset();
}

} // namespace
