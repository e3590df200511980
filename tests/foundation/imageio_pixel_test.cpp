// SPDX-License-Identifier: GPL-3.0-or-later
// Pixel conversion between the four layouts, straight-alpha copies, the fitting rule, Mitchell
// reduction, orientation turns and the checked buffer arithmetic.
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/imageio/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using vxlib::imageio::PixelFormat;
namespace pixel = vxlib::imageio::pixel;

// Low byte first, so 32768 (0x8000) becomes 00 80. Half floats are passed through this overload
// too, as their 16-bit patterns.
std::vector<uint8_t> sampleBytesOf(const std::vector<uint16_t>& v) {
  std::vector<uint8_t> b;
  for (uint16_t x : v) b.push_back(uint8_t(x & 0xFF)), b.push_back(uint8_t(x >> 8));
  return b;
}

// Copies the bits unchanged, which keeps the sign of a negative zero and the pattern of a NaN. The
// order is that of the machine and agrees with the 16-bit overload on a little-endian one.
std::vector<uint8_t> sampleBytesOf(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

TEST(PixelConversion, OnePixelBetweenLayouts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    PixelFormat from;
    std::vector<uint8_t> source;
    PixelFormat to;
    // Asks for colour multiplied by alpha: green 128 at alpha 128 becomes 128 * 128 / 255 = 64.25,
    // stored as 64, while alpha itself stays 128.
    bool premultiply;
    // Held as bytes because comparing floats would hide errors: -0 equals 0, and a NaN does not
    // even equal itself.
    std::vector<uint8_t> expected;
  };
  // Worked values: 32768 / 257 = 127.502 gives 128, and half 0x3800 is 0.5, so 127.5 rounds up to
  // 128. NaN turns into 0 in integer layouts, and infinities clamp to the ends of the range. Among
  // the tiny values, 2^-25 is a tie between 0 and the smallest half and goes to the even 0, while
  // 3.0e-8 lies just above the tie and gives 1. The last case spells out the factor 0.003921569
  // because the float must match bit for bit.
  const Case cases[] = {
      {"16 to 8 rounds half away",
       PixelFormat::rgba16,
       sampleBytesOf(std::vector<uint16_t>{32768, 0, 65535, 257}),
       PixelFormat::rgba8,
       false,
       {128, 0, 255, 1}},
      {"half NaN to 8",
       PixelFormat::rgba16f,
       sampleBytesOf(std::vector<uint16_t>{0x7E00, 0xFE00, 0x3C00, 0x3800}),
       PixelFormat::rgba8,
       false,
       {0, 0, 255, 128}},
      {"half NaN to 16", PixelFormat::rgba16f, sampleBytesOf(std::vector<uint16_t>{0x7E00, 0x7C00, 0xFC00, 0x3C00}),
       PixelFormat::rgba16, false, sampleBytesOf(std::vector<uint16_t>{0, 65535, 0, 65535})},
      {"float to half edges", PixelFormat::rgba32f,
       sampleBytesOf(std::vector<float>{70000.0f, 65519.0f, -0.0f, nan}), PixelFormat::rgba16f, false,
       sampleBytesOf(std::vector<uint16_t>{0x7C00, 0x7BFF, 0x8000, 0x7E00})},
      {"float to half tiny", PixelFormat::rgba32f,
       sampleBytesOf(
           std::vector<float>{std::ldexp(1.0f, -25), 3.0e-8f, std::ldexp(1.0f, -14), -std::ldexp(1.0f, -24)}),
       PixelFormat::rgba16f, false, sampleBytesOf(std::vector<uint16_t>{0x0000, 0x0001, 0x0400, 0x8001})},
      {"float clamps to 8",
       PixelFormat::rgba32f,
       sampleBytesOf(std::vector<float>{1.5f, -0.5f, 0.5f, nan}),
       PixelFormat::rgba8,
       false,
       {255, 0, 128, 0}},
      {"premultiply 8", PixelFormat::rgba8, {255, 128, 0, 128}, PixelFormat::rgba8, true, {128, 64, 0, 128}},
      {"8 to float",
       PixelFormat::rgba8,
       {255, 0, 51, 255},
       PixelFormat::rgba32f,
       false,
       sampleBytesOf(std::vector<float>{1.0f, 0.0f, 51 * 0.003921569f, 1.0f})},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    // The image is 1 x 1, so the byte count of the pixel also serves as the row stride.
    vxlib::imageio::convertPixels(c.source.data(), c.source.size(), c.from, 1, 1, c.to, c.premultiply, out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(PixelConversion, RowsBecomeTightlyPacked) {
  // Two rows of 2 pixels, 12 bytes apart (4 bytes of padding each).
  std::vector<uint8_t> src(24, 0xEE);
  // Pixel bytes are numbered 0 to 15 across both rows, and the filler 0xEE is 238. A padding byte
  // copied by mistake therefore breaks the sequence.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 8; ++i) src[y * 12 + i] = uint8_t(y * 8 + i);
  std::vector<uint8_t> out;
  vxlib::imageio::convertPixels(src.data(), 12, PixelFormat::rgba8, 2, 2, PixelFormat::rgba8, false, out);
  ASSERT_EQ(out.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i);
}

TEST(PixelConversion, EveryHalfSurvivesTheRoundTrip) {
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 after 0xFFFF and the loop
  // would not end.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float f = pixel::floatFromHalf(uint16_t(h));
    if (std::isnan(f)) {
      // The payload of a NaN need not survive. With the sign bit masked off, the result must be
      // the one pattern 0x7E00.
      EXPECT_EQ(pixel::halfFromFloat(f) & 0x7FFF, 0x7E00) << std::hex << h;
      continue;
    }
    ASSERT_EQ(pixel::halfFromFloat(f), h) << std::hex << h;
  }
  // Ties go to the even neighbour: 1 + 2^-11 lies halfway between 1 and the next half.
  EXPECT_EQ(pixel::halfFromFloat(1.0f + std::ldexp(1.0f, -11)), 0x3C00);
  // 1 + 3 * 2^-11 lies halfway between 0x3C01 and 0x3C02, so here the even neighbour is the upper
  // one. Together with the previous check this rules out plain rounding up or down.
  EXPECT_EQ(pixel::halfFromFloat(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02);
  // 65520 lies halfway between the largest half and the next step: to infinity; just below stays.
  EXPECT_EQ(pixel::halfFromFloat(65520.0f), 0x7C00);
  EXPECT_EQ(pixel::halfFromFloat(65519.0f), 0x7BFF);
  EXPECT_EQ(pixel::halfFromFloat(-65520.0f), 0xFC00);
}

TEST(PixelConversion, StraightAlphaCopies) {
  // Three pixels for three paths: partial alpha, zero alpha and full alpha. In the first, 64 * 255
  // / 128 = 127.5 becomes 128 and 32 * 255 / 128 = 63.75 becomes 64. At alpha 0 a division is
  // impossible, so the colour 10, 20, 30 is passed on as it is.
  const std::vector<uint8_t> premultiplied = {64, 32, 0, 128, 10, 20, 30, 0, 5, 6, 7, 255};
  vxlib::imageio::PixelView view;
  view.data = premultiplied.data();
  view.rowBytes = 12;
  view.width = 3;
  view.height = 1;
  view.pixelFormat = PixelFormat::rgba8;
  view.hasAlpha = true;
  view.premultiplied = true;
  std::vector<uint8_t> out;
  vxlib::imageio::straightAlphaCopy(view, PixelFormat::rgba8, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 64, 0, 128, 10, 20, 30, 0, 5, 6, 7, 255}));

  // Without alpha the fourth byte has no meaning. The values 128, 0 and 255 stored there must not
  // reach the output, which is opaque throughout.
  view.hasAlpha = false;
  view.premultiplied = false;
  vxlib::imageio::straightAlphaCopy(view, PixelFormat::rgba16f, out);
  ASSERT_EQ(out.size(), 24u);
  // A half-float pixel takes 8 bytes with alpha in bytes 6 and 7, low byte first; 0x3C00 is 1.0.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(out[p * 8 + 6] | (out[p * 8 + 7] << 8), 0x3C00) << p;
}

TEST(FitSize, LongerSideMeetsTheLimit) {
  struct Case {
    int w, h, limit, ew, eh;
  };
  // For 6000 x 4000 and limit 1024 the shorter side is 4000 * 1024 / 6000 = 682.67, rounded to
  // 683. A side that would round to nothing is held at 1: 10 x 1 at limit 4 gives 0.4 and becomes
  // 1. A limit of 0 means no limit, a smaller image is not enlarged, and a size with a zero side
  // comes back unchanged.
  const Case cases[] = {
      {6000, 4000, 1024, 1024, 683}, {4000, 6000, 1024, 683, 1024},  {10, 1, 4, 4, 1},
      {6000, 4000, 0, 6000, 4000},   {6000, 4000, 7000, 6000, 4000}, {1, 10000, 3, 1, 3},
      {6000, 4000, 1000, 1000, 667}, {6000, 4000, 6000, 6000, 4000}, {0, 5, 3, 0, 5},
  };
  for (const Case& c : cases) {
    // The start value of -1 is not a possible result, so an output that was left unwritten shows
    // up.
    int w = -1, h = -1;
    vxlib::imageio::fitSize(c.w, c.h, c.limit, w, h);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " / " << c.limit;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " / " << c.limit;
  }
}

TEST(ReducePixels, FittingBufferIsLeftAlone) {
  std::vector<uint8_t> pixels(8 * 4 * 4, 7);
  // The address is kept to prove that the buffer was neither replaced nor reallocated. The longer
  // side equals the limit of 8, which still counts as fitting.
  const uint8_t* before = pixels.data();
  int w = 8, h = 4;
  EXPECT_TRUE(vxlib::imageio::reducePixels(pixels, w, h, PixelFormat::rgba8, false, 8));
  EXPECT_EQ(pixels.data(), before);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
}

TEST(ReducePixels, MitchellKeepsLinearRampsAndFlatColours) {
  // A horizontal ramp in float: a Mitchell filter with B + 2C = 1 reproduces linear functions,
  // so away from the edges each output pixel is the ramp at its centre.
  const int w = 96, h = 6;
  std::vector<float> ramp;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ramp.insert(ramp.end(), {x * 0.01f, 0.5f, 1.0f - x * 0.01f, 1.0f});
  std::vector<uint8_t> pixels = sampleBytesOf(ramp);
  int ow = w, oh = h;
  // 96 columns to 32 is a reduction by 3, so the 6 rows become 2.
  ASSERT_TRUE(vxlib::imageio::reducePixels(pixels, ow, oh, PixelFormat::rgba32f, false, 32));
  ASSERT_EQ(ow, 32);
  ASSERT_EQ(oh, 2);
  // The filter reaches two output pixels to each side, here 6 source pixels. The three columns at
  // either end are left out because the kernel would run past the image border there.
  for (int x = 3; x < 29; ++x) {
    float px[4];
    std::memcpy(px, pixels.data() + size_t(x) * 16, 16);
    // Pixel centres lie at half positions: output column 3 maps to 3.5 * 3 - 0.5 = 10, where the
    // ramp is 0.10.
    const float centre = (x + 0.5f) * 3.0f - 0.5f;
    EXPECT_NEAR(px[0], centre * 0.01f, 1e-4f) << x;
    EXPECT_NEAR(px[1], 0.5f, 1e-5f) << x;
    EXPECT_NEAR(px[3], 1.0f, 1e-5f) << x;
  }
  // For a flat image the filter weights must add up to exactly one after rounding, so the result
  // is compared byte for byte. Going from 50 to 7 is not a whole ratio, which gives the columns
  // different weights; the height is 30 * 7 / 50 = 4.2, thus 4.
  for (PixelFormat f : {PixelFormat::rgba8, PixelFormat::rgba16, PixelFormat::rgba16f}) {
    const uint32_t bpp = vxlib::imageio::bytesPerPixel(f);
    std::vector<uint8_t> flat(size_t(50) * 30 * bpp);
    for (size_t p = 0; p < 50 * 30; ++p) {
      const float v[4] = {0.2f, 0.6f, 1.0f, 1.0f};
      for (int c = 0; c < 4; ++c) vxlib::imageio::setChannel(flat.data() + p * bpp, f, c, v[c]);
    }
    // Copied before the reduction, because reducePixels overwrites the buffer it is given.
    const std::vector<uint8_t> onePixel(flat.begin(), flat.begin() + bpp);
    int fw = 50, fh = 30;
    ASSERT_TRUE(vxlib::imageio::reducePixels(flat, fw, fh, f, false, 7));
    ASSERT_EQ(fw, 7);
    ASSERT_EQ(fh, 4);
    for (size_t p = 0; p < size_t(fw * fh); ++p)
      ASSERT_TRUE(std::equal(onePixel.begin(), onePixel.end(), flat.begin() + p * bpp)) << int(f) << " " << p;
  }
}

TEST(ReducePixels, TransparentColourDoesNotBleed) {
  // Transparent red beside opaque blue: filtering straight alpha as is would tint the edge red.
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      // The edge is at column 8. At a reduction by 4 the filter reaches 8 source pixels to each
      // side, so output pixels near the edge mix both halves.
      if (x < 8) {
        pixels.insert(pixels.end(), {255, 0, 0, 0});
      } else {
        pixels.insert(pixels.end(), {0, 0, 255, 255});
      }
    }
  int w = 16, h = 4;
  ASSERT_TRUE(vxlib::imageio::reducePixels(pixels, w, h, PixelFormat::rgba8, false, 4));
  ASSERT_EQ(w, 4);
  for (size_t p = 0; p < pixels.size(); p += 4) {
    // A fully transparent pixel has no visible colour, so its colour bytes are not judged.
    if (pixels[p + 3] == 0) continue;
    // The red has alpha 0 and therefore weight 0 once colours are weighted by alpha, so not even a
    // trace may remain. The blue bound below leaves room for rounding when dividing by a small
    // alpha.
    EXPECT_EQ(pixels[p], 0) << p / 4;
    EXPECT_GT(pixels[p + 2], 250) << p / 4;
  }
}

TEST(OrientPixels, EachOrientationMovesPixelsAsTheExifTableSays) {
  // 3 × 2 pixels numbered row by row; expected output rows for orientations 1 to 8. Every pixel
  // size the callers use (and odd ones): each byte of a pixel carries its number, so a pixel moved
  // in part shows.
  const int W = 3, H = 2;
  // Orientation 6 turns the image clockwise by a quarter: the rows 0 1 2 and 3 4 5 become 3 0, 4 1
  // and 5 2.
  const std::vector<std::vector<int>> expected = {
      {0, 1, 2, 3, 4, 5}, {2, 1, 0, 5, 4, 3}, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 0, 1, 2},
      {0, 3, 1, 4, 2, 5}, {3, 0, 4, 1, 5, 2}, {5, 2, 4, 1, 3, 0}, {2, 5, 1, 4, 0, 3},
  };
  for (const int bpp : {1, 3, 4, 8, 16}) {
    std::vector<uint8_t> src;
    for (int i = 0; i < W * H; ++i)
      for (int b = 0; b < bpp; ++b) src.push_back(uint8_t(i + 16 * b));
    for (int o = 1; o <= 8; ++o) {
      std::vector<uint8_t> out;
      int w = 0, h = 0;
      pixel::orientPixels(src.data(), W, H, bpp, o, out, w, h);
      // Orientations 5 to 8 exchange the sides, so 3 x 2 comes out as 2 x 3.
      EXPECT_EQ(w, o >= 5 ? H : W) << o;
      EXPECT_EQ(h, o >= 5 ? W : H) << o;
      ASSERT_EQ(out.size(), src.size());
      std::vector<int> ids;
      for (size_t p = 0; p < out.size(); p += size_t(bpp)) {
        ids.push_back(out[p]);
        for (int b = 1; b < bpp; ++b) EXPECT_EQ(out[p + size_t(b)], uint8_t(out[p] + 16 * b)) << bpp << " " << o;
      }
      EXPECT_EQ(ids, expected[size_t(o - 1)]) << bpp << " bytes a pixel, orientation " << o;
    }
  }
}

TEST(MemoryLimit, BufferSizesAreCheckedForOverflow) {
  using vxlib::imageio::checkedBufferBytes;
  // The product is beyond 32 bits, so the arithmetic has to be done in 64 bits throughout.
  EXPECT_EQ(checkedBufferBytes(60000, 60000, 16), uint64_t(57600000000));
  EXPECT_FALSE(checkedBufferBytes(int64_t(1) << 32, int64_t(1) << 32, 1));
  // Here width times height is 2^60 and still fits; the overflow comes with the factor 16, which
  // makes 2^64. The multiplication by the pixel size needs its own check.
  EXPECT_FALSE(checkedBufferBytes(int64_t(1) << 40, int64_t(1) << 20, 16));
  EXPECT_FALSE(checkedBufferBytes(-1, 5, 4));
  std::string error;
  vxlib::imageio::setPixelBufferLimitForTesting(1000);
  // The limit is inclusive: 10 * 25 * 4 is exactly 1000 bytes and passes, while one more row makes
  // 1040 and is refused.
  EXPECT_TRUE(vxlib::imageio::pixelBufferAllowed(10, 25, 4, &error));
  EXPECT_FALSE(vxlib::imageio::pixelBufferAllowed(10, 26, 4, &error));
  EXPECT_EQ(error, "not enough memory for 10 x 26 pixels");
  EXPECT_FALSE(vxlib::imageio::pixelBufferAllowed(int64_t(1) << 40, int64_t(1) << 40, 4, &error));
  // The limit outlasts this test, so it is set again here; leaving it at 1000 bytes could make
  // larger buffers fail in tests that run later in the same process.
  vxlib::imageio::setPixelBufferLimitForTesting(0);
}

} // namespace
