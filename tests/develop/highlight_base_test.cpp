// SPDX-License-Identifier: GPL-3.0-or-later
// The guided-filter luminance base: proxy size and radius, flat pictures, edges, and the filter
// against a double-precision reference.
#include "develop/highlight_base.h"

#include "develop/develop_measurements.h"
#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

using pm::develop::halfToFloat;
using pm::develop::JWHighlightBase;
using pm::develop::JWHighlightBaseRadius;
using pm::develop::Raster;
using pm::develop::RasterRef;

RasterRef makePicture(int32_t w, int32_t h, const std::function<void(int32_t, int32_t, float*)>& rgb) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float c[3];
      rgb(x, y, c);
      uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      for (int i = 0; i < 3; ++i) p[i] = pm::develop::floatToHalf(c[i]);
      p[3] = 0x3C00;
    }
  return Raster::makeHalf(w, h, std::move(px));
}

// One half-float step at v (relative 2^-10, with a floor for tiny values).
double baseHalfStep(double v) {
  return std::max(std::fabs(v) * 0x1p-10, 0x1p-14);
}

TEST(HighlightBase, ProxySizeAndRadius) {
  struct Case {
    int32_t w, h, baseW, baseH, radius;
  };
  const Case cases[] = {
      {4000, 3000, 256, 192, 16}, {100, 50, 100, 50, 6}, {3000, 4000, 192, 256, 16}, {20, 10, 20, 10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const RasterRef base = JWHighlightBase(makePicture(c.w, c.h, [](int32_t, int32_t, float* o) {
      o[0] = 0.25f;
      o[1] = 0.5f;
      o[2] = 2.0f;
    }));
    ASSERT_TRUE(base);
    EXPECT_EQ(base->width(), c.baseW);
    EXPECT_EQ(base->height(), c.baseH);
    EXPECT_EQ(JWHighlightBaseRadius(base->width(), base->height()), c.radius);
    // A flat picture's base is its luminance everywhere, alpha 1.
    const double lum = 0.2126 * 0.25 + 0.7152 * 0.5 + 0.0722 * 2.0;
    for (int32_t y = 0; y < base->height(); y += 7)
      for (int32_t x = 0; x < base->width(); x += 5) {
        for (int c3 = 0; c3 < 3; ++c3)
          ASSERT_NEAR(base->valueAt(x, y, c3), lum, baseHalfStep(lum)) << x << "," << y;
        ASSERT_EQ(base->valueAt(x, y, 3), 1.0f);
      }
  }
  EXPECT_FALSE(JWHighlightBase(nullptr));
  // A float picture small enough to be its own proxy is not a half raster: no base.
  EXPECT_FALSE(JWHighlightBase(
      Raster::makeFloat(pm::develop::RasterFormat::kRGBAFloat, 2, 2, std::vector<float>(16))));
}

TEST(HighlightBase, StrongEdgesSurviveAndMatchTheReference) {
  const int32_t w = 100, h = 50;
  uint32_t seed = 99;
  std::vector<float> noise(size_t(w * h));
  for (float& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    v = float(seed >> 8) / float(1 << 24) * 0.05f;
  }
  // A dark left half, a bright right half (above 1), a little noise.
  const RasterRef picture = makePicture(w, h, [&](int32_t x, int32_t y, float* o) {
    const float v = (x < 50 ? 0.1f : 3.0f) + noise[size_t(y * w + x)];
    o[0] = o[1] = o[2] = v;
  });
  const RasterRef base = JWHighlightBase(picture);
  ASSERT_TRUE(base);
  // Beside the edge each side keeps (nearly) its own level; a plain box mean would give ~1.5.
  EXPECT_NEAR(base->valueAt(48, 25, 0), 0.125, 0.1);
  EXPECT_NEAR(base->valueAt(51, 25, 0), 3.025, 0.1);

  // Reference: the same guided filter with direct clamped window means in double.
  const int32_t r = JWHighlightBaseRadius(w, h);
  auto box = [&](const std::vector<double>& in) {
    std::vector<double> tmp(in.size()), out(in.size());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        double s = 0;
        for (int32_t i = -r; i <= r; ++i) s += in[size_t(y * w + std::clamp(x + i, 0, w - 1))];
        tmp[size_t(y * w + x)] = s / (2 * r + 1);
      }
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        double s = 0;
        for (int32_t i = -r; i <= r; ++i) s += tmp[size_t(std::clamp(y + i, 0, h - 1) * w + x)];
        out[size_t(y * w + x)] = s / (2 * r + 1);
      }
    return out;
  };
  std::vector<double> L(size_t(w * h)), L2(L.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double v = picture->valueAt(x, y, 0);
      L[size_t(y * w + x)] = v;
      L2[size_t(y * w + x)] = v * v;
    }
  const std::vector<double> mean = box(L), meanSq = box(L2);
  std::vector<double> a(L.size()), b(L.size());
  for (size_t i = 0; i < L.size(); ++i) {
    const double var = std::max(meanSq[i] - mean[i] * mean[i], 0.0);
    a[i] = var / (var + 0.01);
    b[i] = (1 - a[i]) * mean[i];
  }
  const std::vector<double> A = box(a), B = box(b);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double q = A[size_t(y * w + x)] * L[size_t(y * w + x)] + B[size_t(y * w + x)];
      // Float arithmetic in the filter plus the final rounding: within two half steps.
      ASSERT_NEAR(base->valueAt(x, y, 0), q, 2 * baseHalfStep(q)) << x << "," << y;
    }
}

// A slider's drag develops the same picture again: its base is made once while the picture
// lives, never stands for another picture of the same pixels, and does not keep its picture.
TEST(HighlightBase, MadeOncePerPictureAndLetGoWithIt) {
  auto grey = [] {
    return makePicture(300, 200, [](int32_t, int32_t, float* o) { o[0] = o[1] = o[2] = 0.4f; });
  };
  RasterRef picture = grey();
  const RasterRef first = JWHighlightBase(picture);
  ASSERT_TRUE(first);
  EXPECT_EQ(JWHighlightBase(picture), first);
  const RasterRef other = JWHighlightBase(grey());
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(std::vector<uint16_t>(other->halfPixels().begin(), other->halfPixels().end()),
            std::vector<uint16_t>(first->halfPixels().begin(), first->halfPixels().end()));
  const std::weak_ptr<const Raster> watched = picture;
  picture.reset();
  EXPECT_TRUE(watched.expired()) << "the remembered base does not hold its picture";
}

// A develop that measures its picture's tone takes the base's proxy in the same pass: the base it
// then reads is the base the picture gives alone, and made then, not again.
TEST(HighlightBase, MeasuredBesideTheToneProxyIsThePicturesOwnBase) {
  auto picture = [] {
    return makePicture(900, 600, [](int32_t x, int32_t y, float* o) {
      o[0] = float(x % 97) / 40.0f, o[1] = float(y % 89) / 50.0f, o[2] = float((x + y) % 31) / 9.0f;
    });
  };
  const RasterRef alone = JWHighlightBase(picture());
  ASSERT_TRUE(alone);
  const RasterRef measured = picture();
  pm::develop::JWAdjustValues settings;
  settings.masksJson = "{\"v\":1,\"m\":[]}"; // masks present: the tone's top is measured
  const pm::develop::JWAdjustValues prepared = pm::develop::JWMeasureAdjustValues(settings, measured, true);
  EXPECT_GT(prepared.toneWhite, 0.0f);
  // Remembered by the measurement: a proxy of nothing would make no base.
  const RasterRef base = pm::develop::JWHighlightBaseFromProxy(measured, nullptr);
  ASSERT_TRUE(base);
  EXPECT_EQ(JWHighlightBase(measured), base);
  EXPECT_NE(base, alone);
  EXPECT_EQ(std::vector<uint16_t>(base->halfPixels().begin(), base->halfPixels().end()),
            std::vector<uint16_t>(alone->halfPixels().begin(), alone->halfPixels().end()));
}

} // namespace
