// SPDX-License-Identifier: GPL-3.0-or-later
// Raster utilities: fitting to a side, normalised crops, rasters from floats, bottom-up rows and
// the FNV-1a hash.
#include "develop/image_utilities.h"

#include "develop/float_half.h"
#include "foundation/fnv1a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using pm::develop::floatToHalf;
using pm::develop::halfToFloat;
using pm::develop::JWCubeAtlasImage;
using pm::develop::JWHalfFromFloats;
using pm::develop::JWHashFNV1a64;
using pm::develop::JWImageCroppedNormalized;
using pm::develop::JWImageFittingSide;
using pm::develop::JWImageFromFloatRGBA;
using pm::develop::JWImageFromRGBAF32;
using pm::develop::JWRowsF16ToF32BottomUp;
using pm::develop::JWRowsF32BottomUpToF16;
using pm::develop::JWSignedHalfFromFloats;
using pm::develop::JWStripImageFromPlanes;
using pm::develop::Raster;
using pm::develop::RasterFormat;
using pm::develop::RasterRef;

// Checks raster shrinking, cropping, float-to-half conversion, row flipping and hashing against
// values worked out by hand, a double-precision reference, or a second route that must agree bit
// for bit. Many tests start from this ramp, where a pixel's value is its row-major index, y · w +
// x, so a value read from a result tells which source pixel it came from. The expected numbers are
// mostly ones a half holds exactly, which allows equality; the averages that are not get a
// tolerance.
RasterRef grayRamp(int32_t w, int32_t h) {
  std::vector<float> px(size_t(w) * size_t(h));
  for (size_t i = 0; i < px.size(); ++i) px[i] = float(i);
  return Raster::makeFloat(RasterFormat::kGrayFloat, w, h, std::move(px));
}

TEST(ImageFittingSide, SizesAndAreaAverages) {
  struct Case {
    int32_t w, h, side, outW, outH;
  };
  // The long side becomes the requested side and the other follows in proportion, but never below
  // one pixel: 1 × 1000 to 64 would be 0.064 wide and gives 1, while 7 × 5 to 3 gives 5 · 3 / 7 =
  // 2.14, so 2. The largest ramp runs far past the range of a half, so these cases check sizes and
  // format, not values.
  const Case cases[] = {
      {300, 1, 256, 256, 1}, {1, 1000, 64, 1, 64}, {4000, 3000, 256, 256, 192}, {7, 5, 3, 3, 2}};
  for (const Case& c : cases) {
    const RasterRef out = JWImageFittingSide(grayRamp(c.w, c.h), c.side);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(out->height(), c.outH) << c.w << "x" << c.h;
    EXPECT_TRUE(out->isHalf());
  }
  const RasterRef small = grayRamp(10, 10);
  // A picture whose long side already fits is not copied; the same object comes back.
  EXPECT_EQ(JWImageFittingSide(small, 10).get(), small.get());
  EXPECT_FALSE(JWImageFittingSide(nullptr, 10));
  // 4 × 2 to 2 × 1: each output pixel is the mean of a 2 × 2 block (values 0,1,4,5 and 2,3,6,7).
  const RasterRef half = JWImageFittingSide(grayRamp(4, 2), 2);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->valueAt(0, 0, 0), 2.5f);
  // Channel 2 is read from a grey source, so this also checks that grey fills the colour channels:
  // (2 + 3 + 6 + 7) / 4 = 4.5. Alpha becomes 1.
  EXPECT_EQ(half->valueAt(1, 0, 2), 4.5f);
  EXPECT_EQ(half->valueAt(1, 0, 3), 1.0f);
  // 3 → 2: fractional areas (0, 0.5·1) / 1.5 and (0.5·1, 2) / 1.5.
  const RasterRef third = JWImageFittingSide(grayRamp(3, 1), 2);
  ASSERT_TRUE(third);
  // The result is stored as halves, whose step is about 0.00024 near 1/3 and 0.001 near 5/3, so
  // neither value is exact and the second gets the wider tolerance.
  EXPECT_NEAR(third->valueAt(0, 0, 0), 1.0 / 3.0, 1e-3);
  EXPECT_NEAR(third->valueAt(1, 0, 0), 5.0 / 3.0, 2e-3);
}

// Half and RGBA float sources (values of both signs, above 1, subnormal halves) against the area
// average in double precision: each output pixel the mean of the source area it covers.
TEST(ImageFittingSide, HalfAndFloatSourcesAreAreaAverages) {
  struct Case {
    int32_t w, h, side;
  };
  const Case cases[] = {{13, 7, 5}, {9, 4, 4}, {130, 3, 17}};
  for (const Case& c : cases) {
    std::vector<float> rgba(size_t(c.w) * size_t(c.h) * 4);
    for (size_t i = 0; i < rgba.size(); ++i) {
      const int v = int((i * 37 + i / 4 * 11) % 29);
      // Gives values from about -1.56 to 3.29, with 3e-6 mixed in, which is below the smallest
      // normal half of about 6.1e-5.
      rgba[i] = i % 7 == 3 ? 3e-6f : float(v - 9) * 0.173f;
    }
    std::vector<uint16_t> halves(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
      halves[i] = pm::develop::floatToHalfSigned(rgba[i]);
      rgba[i] = halfToFloat(halves[i]); // both sources hold the same values
    }
    for (const RasterRef& src :
         {Raster::makeHalf(c.w, c.h, halves), Raster::makeFloat(RasterFormat::kRGBAFloat, c.w, c.h, rgba)}) {
      const RasterRef out = JWImageFittingSide(src, c.side);
      ASSERT_TRUE(out);
      const int32_t ow = out->width(), oh = out->height();
      const double sx = double(c.w) / ow, sy = double(c.h) / oh;
      for (int32_t oy = 0; oy < oh; ++oy) {
        for (int32_t ox = 0; ox < ow; ++ox) {
          for (int ch = 0; ch < 4; ++ch) {
            double sum = 0;
            for (int32_t y = 0; y < c.h; ++y) {
              // Length of the source row that lies inside this output row's span, or 0 when they
              // do not meet. Across, with 13 columns shrunk to 5, a span is 2.6 wide: output
              // column 1 covers 2.6 to 5.2, so it takes 0.4 of column 2, all of 3 and 4, and 0.2
              // of 5.
              const double wy =
                  std::max(0.0, std::min((oy + 1) * sy, y + 1.0) - std::max(oy * sy, double(y)));
              for (int32_t x = 0; x < c.w; ++x) {
                const double wx =
                    std::max(0.0, std::min((ox + 1) * sx, x + 1.0) - std::max(ox * sx, double(x)));
                sum += wx * wy * rgba[(size_t(y) * c.w + size_t(x)) * 4 + size_t(ch)];
              }
            }
            // The weights add up to the area of one output pixel in source pixels, so dividing by
            // it gives the mean.
            const double want = sum / (sx * sy);
            // The tolerance is absolute for means up to 1 and relative above, as the step of a
            // half grows with the value. Alpha is averaged here like the colours, because these
            // sources carry their own.
            EXPECT_NEAR(out->valueAt(ox, oy, ch), want, 1e-3 * std::max(1.0, std::fabs(want)))
                << c.w << "x" << c.h << (src->isHalf() ? " half" : " float") << " at " << ox << "," << oy
                << " channel " << ch;
          }
        }
      }
    }
  }
}

// A half source and a float source holding the same values shrink to the same halves, bit for bit:
// the half rows' vector kernel sums as the float rows' loop does.
TEST(ImageFittingSide, HalfRowsSumAsFloatRowsDo) {
  // An odd width makes vectors of an even number of pixels leave a remainder in every row, so the
  // tail is compared as well.
  const int32_t w = 1001, h = 37;
  std::vector<uint16_t> halves(size_t(w) * h * 4);
  for (size_t i = 0; i < halves.size(); ++i) {
    const int v = int((i * 61 + i / 5 * 13) % 101) - 30;
    // The small branch stays below 3.6e-5 in size, so it yields subnormal halves of both signs;
    // the other branch runs from about -1.42 to 3.31.
    halves[i] = pm::develop::floatToHalfSigned(i % 11 == 4 ? 5e-7f * float(v) : float(v) * 0.0473f);
  }
  std::vector<float> rgba(halves.size());
  for (size_t i = 0; i < halves.size(); ++i) rgba[i] = halfToFloat(halves[i]);
  const RasterRef half = Raster::makeHalf(w, h, halves);
  const RasterRef floats = Raster::makeFloat(RasterFormat::kRGBAFloat, w, h, rgba);
  // Side 997 makes spans barely wider than a source pixel, and side 1 averages the whole picture
  // into a single pixel.
  for (const int32_t side : {997, 640, 333, 10, 1}) {
    const RasterRef a = JWImageFittingSide(half, side), b = JWImageFittingSide(floats, side);
    ASSERT_TRUE(a && b && a->isHalf() && b->isHalf()) << side;
    const auto pa = a->halfPixels(), pb = b->halfPixels();
    // Equal bits require the sums to be rounded in the same way, so a change to the order of
    // additions in one of the two paths can fail here even if its result is just as accurate.
    EXPECT_TRUE(std::equal(pa.begin(), pa.end(), pb.begin(), pb.end())) << side;
  }
}

// Several sides taken in one pass over the source give what each side gives alone, bit for bit;
// a side at or past the long side gives the source itself, as alone.
TEST(ImageFittingSide, SidesTogetherAreEachSideAlone) {
  std::vector<uint16_t> halves(size_t(301) * 203 * 4);
  for (size_t i = 0; i < halves.size(); ++i)
    halves[i] = pm::develop::floatToHalfSigned(float(int((i * 53 + i / 7) % 97) - 20) * 0.031f);
  const RasterRef src = Raster::makeHalf(301, 203, halves);
  // The order is deliberately not sorted, as results must come back in the order of the request;
  // 301 equals the long side and 400 exceeds it.
  const std::vector<int32_t> sides = {64, 301, 256, 7, 400};
  const std::vector<RasterRef> together = pm::develop::JWImageFittingSides(src, sides);
  ASSERT_EQ(together.size(), sides.size());
  for (size_t k = 0; k < sides.size(); ++k) {
    const RasterRef alone = JWImageFittingSide(src, sides[k]);
    ASSERT_TRUE(alone && together[k]) << sides[k];
    if (alone.get() == src.get()) {
      EXPECT_EQ(together[k].get(), src.get()) << sides[k];
      continue;
    }
    EXPECT_EQ(together[k]->width(), alone->width()) << sides[k];
    EXPECT_EQ(together[k]->height(), alone->height()) << sides[k];
    const auto a = alone->halfPixels(), b = together[k]->halfPixels();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << sides[k];
  }
  // A null source still gives one entry per requested side, each of them null.
  EXPECT_EQ(pm::develop::JWImageFittingSides(nullptr, {3, 4}), std::vector<RasterRef>(2));
}

TEST(ImageCroppedNormalized, Rectangles) {
  const RasterRef img = grayRamp(10, 8);
  struct Case {
    float l, t, r, b;
    bool same;
    int32_t x0, y0, w, h;
  };
  // The edges are fractions of the 10 × 8 picture. Left 0.2 and right 0.7 become columns 2 to 7,
  // so the width is 5; top 0.25 is row 2 and bottom 1.5 is cut to row 8, so the height is 6.
  // Rectangles that are empty or inverted, or that cover every pixel, give back the input object.
  const Case cases[] = {
      {0, 0, 1, 1, true, 0, 0, 10, 8},
      {0.0004f, 0, 0.9996f, 1, true, 0, 0, 10, 8},
      {0.5f, 0.5f, 0.5f, 1, true, 0, 0, 10, 8},        // empty
      {0.6f, 0, 0.2f, 1, true, 0, 0, 10, 8},           // inverted
      {0.01f, 0.01f, 0.99f, 0.99f, true, 0, 0, 10, 8}, // whole picture in pixels
      {0.2f, 0.25f, 0.7f, 1.5f, false, 2, 2, 5, 6},
      {-1, 0.5f, 0.05f, 0.6f, false, 0, 4, 1, 1}, // at least one pixel
      {0.99f, 0.99f, 2, 2, false, 9, 7, 1, 1},    // clamped into the picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << " " << c.t << " " << c.r << " " << c.b);
    const RasterRef out = JWImageCroppedNormalized(img, c.l, c.t, c.r, c.b);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.get() == img.get(), c.same);
    ASSERT_EQ(out->width(), c.w);
    ASSERT_EQ(out->height(), c.h);
    // Two opposite corners pin down the position, since each ramp value occurs once: the crop at
    // (2, 2) of 5 × 6 must start with 22 and end with 76.
    EXPECT_EQ(out->valueAt(0, 0, 0), img->valueAt(c.x0, c.y0, 0));
    EXPECT_EQ(out->valueAt(c.w - 1, c.h - 1, 0), img->valueAt(c.x0 + c.w - 1, c.y0 + c.h - 1, 0));
  }
}

TEST(RastersFromFloats, SizesAlphaAndLayout) {
  EXPECT_FALSE(JWImageFromRGBAF32(std::vector<float>(8), 1, 1)); // more than exact
  EXPECT_FALSE(JWImageFromRGBAF32(std::vector<float>(4), 0, 1));
  // The vector has the right length here, so it is the width of 16385 that is refused.
  EXPECT_FALSE(JWImageFromRGBAF32(std::vector<float>(size_t(16385) * 4), 16385, 1));
  const RasterRef rgba = JWImageFromRGBAF32({-0.1f, 0.5f, 70000.0f, 0.25f}, 1, 1);
  ASSERT_TRUE(rgba);
  // The sign is kept, alpha stays 0.25, and 70000 becomes 0x7BFF, the largest finite half (65504),
  // instead of infinity.
  EXPECT_EQ(std::vector<uint16_t>(rgba->halfPixels().begin(), rgba->halfPixels().end()),
            (std::vector<uint16_t>{0xAE66, 0x3800, 0x7BFF, 0x3400}));

  // Image from float RGBA: alpha forced to 1, longer vectors accepted, shorter refused.
  EXPECT_FALSE(JWImageFromFloatRGBA(std::vector<float>(7), 2, 1));
  // The ninth value lies beyond the two pixels and is ignored; the alphas of 0 and 0.5 are
  // replaced.
  const RasterRef opaque = JWImageFromFloatRGBA({1, 2, 3, 0, 4, 5, 6, 0.5f, 9}, 2, 1);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->valueAt(1, 0, 2), 6.0f);
  EXPECT_EQ(opaque->valueAt(0, 0, 3), 1.0f);
  EXPECT_EQ(opaque->valueAt(1, 0, 3), 1.0f);

  // Cube atlas: node i = y·N² + x keeps its place, alpha 1.
  const int32_t n = 3;
  std::vector<float> triples(size_t(n * n * n * 3));
  // Multiples of 1/128 up to 80/128 fit a half exactly, so the nodes can be compared for equality.
  for (size_t i = 0; i < triples.size(); ++i) triples[i] = float(i) / 128.0f;
  EXPECT_FALSE(JWCubeAtlasImage(triples, 1));
  EXPECT_FALSE(JWCubeAtlasImage(std::vector<float>(triples.begin(), triples.end() - 1), n));
  const RasterRef atlas = JWCubeAtlasImage(triples, n);
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->width(), 9);
  EXPECT_EQ(atlas->height(), 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      // The atlas is N² wide and N high. Pixel (4, 2) is node 2 · 9 + 4 = 22, and its green is
      // triple value 67, that is 67/128.
      const size_t node = size_t(y * 9 + x);
      EXPECT_EQ(atlas->valueAt(x, y, 1), triples[node * 3 + 1]);
      EXPECT_EQ(atlas->valueAt(x, y, 3), 1.0f);
    }

  // Strip: pixel i gathers sample i of the four planes.
  std::vector<float> planes(4096);
  // The whole part names the plane and the fraction the sample: sample 512 of plane 3 is 0.5 + 3 =
  // 3.5, which must appear in channel 3 of pixel 512.
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = float(i % 1024) / 1024.0f + float(i / 1024);
  EXPECT_FALSE(JWStripImageFromPlanes(std::vector<float>(4095)));
  const RasterRef strip = JWStripImageFromPlanes(planes);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 1024);
  EXPECT_EQ(strip->height(), 1);
  EXPECT_EQ(strip->valueAt(512, 0, 0), 0.5f);
  EXPECT_EQ(strip->valueAt(512, 0, 3), 3.5f);
}

TEST(HalfAndFloatRows, BottomUpOrderAndAlpha) {
  const int32_t w = 2, rows = 3;
  std::vector<uint16_t> halves(size_t(w * rows * 4));
  for (size_t i = 0; i < halves.size(); ++i) halves[i] = floatToHalf(float(i) * 0.5f);
  std::vector<float> floats(halves.size());
  JWRowsF16ToF32BottomUp(halves.data(), w, rows, floats.data());
  // The float buffer's first row is the picture's last.
  EXPECT_EQ(floats[0], halfToFloat(halves[size_t(2 * w * 4)]));
  // Alpha passes through unchanged in this direction: the first pixel of the picture's top row
  // lands in the last float row, at index 19, still 1.5.
  EXPECT_EQ(floats[size_t(2 * w * 4 + 3)], halfToFloat(halves[3]));
  // Changes the red of the first pixel in the picture's bottom row, which returns to index 16 of
  // the halves, so the way back is tested with a negative value.
  floats[0] = -2.0f;
  std::vector<uint16_t> back(halves.size());
  JWRowsF32BottomUpToF16(floats.data(), w, rows, back.data());
  for (size_t i = 0; i < back.size(); ++i) {
    if (i % 4 == 3) {
      // On the way back alpha is set to 1 whatever the float buffer holds.
      EXPECT_EQ(back[i], 0x3C00) << i;
    } else if (i == size_t(2 * w * 4)) {
      EXPECT_EQ(back[i], 0xC000); // sign kept
    } else {
      EXPECT_EQ(back[i], halves[i]) << i;
    }
  }
  const float values[3] = {-1.0f, 2.0f, 1e9f};
  uint16_t plain[3], signedHalves[3];
  JWHalfFromFloats(values, plain, 3);
  JWSignedHalfFromFloats(values, signedHalves, 3);
  // The plain conversion turns negative values into 0, while the signed one keeps them. The plain
  // one also stops at the largest finite half, so 1e9 gives 0x7BFF.
  EXPECT_EQ(plain[0], 0);
  EXPECT_EQ(signedHalves[0], 0xBC00);
  EXPECT_EQ(plain[2], 0x7BFF);
}

TEST(HashFNV1a64, SeedIsTheStartValue) {
  const std::string text = "a";
  // Starting from the standard basis must give the published FNV-1a value for this text.
  EXPECT_EQ(JWHashFNV1a64(text.data(), text.size(), pm::hash::kFnv1a64Basis), 0xaf63dc4c8601ec8cull);
  // The running hash is the whole state, so data may be hashed in pieces by passing each result on
  // as the next seed.
  EXPECT_EQ(JWHashFNV1a64("ab", 2, 7), pm::hash::fnv1a64("b", pm::hash::fnv1a64("a", 7)));
  // With no bytes to read the seed comes back unchanged, and a null pointer is accepted for length
  // 0.
  EXPECT_EQ(JWHashFNV1a64(nullptr, 0, 42), 42u);
}

} // namespace
