// SPDX-License-Identifier: GPL-3.0-or-later
// Spot healing on small pictures made here: clone and heal results, feather and opacity, the
// source search at picture edges and on ties, and spots applied in order.
#include "develop/float_half.h"
#include "develop/spot_healing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace pm::develop;

struct Picture {
  int32_t w, h;
  std::vector<uint16_t> px;
  Picture(int32_t width, int32_t height, const std::function<float(int32_t x, int32_t y, int32_t c)>& f)
      : w(width), h(height), px(size_t(width) * height * 4) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        for (int32_t c = 0; c < 3; ++c) px[(size_t(y) * w + x) * 4 + c] = floatToHalf(f(x, y, c));
        px[(size_t(y) * w + x) * 4 + 3] = 0x3C00;
      }
  }
  JWSpotPicture picture() { return {px.data(), w, h, size_t(w) * 4}; }
  float at(int32_t x, int32_t y, int32_t c = 0) const { return halfToFloat(px[(size_t(y) * w + x) * 4 + c]); }
};

// Pixel coordinates as the normalised ones (the picture is its own unit square scaled by w, h).
JWSpotGeometry pixelGeometry(const Picture& p) {
  JWSpotGeometry g;
  g.a = p.w;
  g.d = p.h;
  g.scale = p.w;
  return g;
}

// A spot at pixel (x, y) of radius r pixels; src in pixels when given.
JWSpot spotAt(const Picture& p, float x, float y, float r, int32_t mode, double feather = 50,
              double opacity = 100, bool hasSource = false, float sx = 0, float sy = 0) {
  JWSpot s;
  s.mode = mode;
  s.points = {double(x) / p.w, double(y) / p.h};
  s.size = double(r) / p.w;
  s.feather = feather;
  s.opacity = opacity;
  s.hasSource = hasSource;
  s.sourceX = double(sx) / p.w;
  s.sourceY = double(sy) / p.h;
  return s;
}

float pattern(int32_t x, int32_t y, int32_t c) {
  return float((x * 3 + y * 5 + c * 7) % 200) / 256.0f;
}

TEST(HealSpots, CloneCopiesTheSourceExactlyAtTheCentre) {
  const Picture original(64, 64, pattern);
  Picture p = original;
  JWHealSpots(p.picture(), {spotAt(p, 20.5f, 30.5f, 4, 2, 50, 100, true, 10, -3)}, pixelGeometry(p));
  // Inside the inner radius (4 × 0.6) the mask is 1: the source pixel itself.
  for (int32_t dy = -2; dy <= 2; ++dy)
    for (int32_t dx = -2; dx <= 2; ++dx) {
      if (dx * dx + dy * dy > 5) continue;
      for (int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(p.at(20 + dx, 30 + dy, c), original.at(30 + dx, 27 + dy, c)) << dx << "," << dy;
    }
  EXPECT_EQ(p.at(10, 10), original.at(10, 10)); // outside the box nothing changes
  EXPECT_EQ(p.px[(30 * 64 + 20) * 4 + 3], 0x3C00);
}

TEST(HealSpots, HealRemovesADarkDotOnAGradient) {
  auto gradient = [](int32_t x, int32_t, int32_t c) { return 0.2f + 0.004f * x + 0.01f * c; };
  Picture p(64, 64, [&](int32_t x, int32_t y, int32_t c) {
    const int32_t dx = x - 32, dy = y - 32;
    return dx * dx + dy * dy <= 4 ? 0.02f : gradient(x, y, c);
  });
  // Automatic source (heal) and remove, which behaves as heal.
  for (const int32_t mode : {1, 0}) {
    Picture q = p;
    JWHealSpots(q.picture(), {spotAt(q, 32.5f, 32.5f, 5, mode)}, pixelGeometry(q));
    for (int32_t y = 28; y <= 36; ++y)
      for (int32_t x = 28; x <= 36; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          const float want = gradient(x, y, c);
          ASSERT_LT(std::fabs(q.at(x, y, c) - want), 0.02f * want) << mode << " " << x << "," << y;
        }
  }
}

// A flat 0.25 picture whose right part (x ≥ 40) is 1: clones from there show the mask.
float twoLevels(int32_t x, int32_t, int32_t) {
  return x >= 40 ? 1.0f : 0.25f;
}

TEST(HealSpots, FeatherZeroIsAHardEdgeAndFullFeatherFadesFromAFifth) {
  Picture hard(64, 64, twoLevels);
  JWHealSpots(hard.picture(), {spotAt(hard, 16.5f, 32.5f, 8, 2, 0, 100, true, 34, 0)}, pixelGeometry(hard));
  for (int32_t y = 20; y < 45; ++y)
    for (int32_t x = 4; x < 30; ++x) {
      const float d = std::hypot(float(x) - 16, float(y) - 32);
      if (std::fabs(d - 8) < 1e-3f) continue;
      ASSERT_EQ(hard.at(x, y), d < 8 ? 1.0f : 0.25f) << x << "," << y;
    }

  Picture soft(64, 64, twoLevels);
  JWHealSpots(soft.picture(), {spotAt(soft, 16.5f, 32.5f, 10, 2, 100, 100, true, 34, 0)},
              pixelGeometry(soft));
  EXPECT_EQ(soft.at(17, 33), 1.0f); // distance 1.4: inside 0.2 of the radius
  EXPECT_LT(soft.at(19, 32), 1.0f); // distance 3: fading
  EXPECT_GT(soft.at(19, 32), 0.25f);
  EXPECT_GT(soft.at(25, 32), 0.25f); // distance 9: still a little
  EXPECT_LT(soft.at(25, 32), soft.at(22, 32));
  EXPECT_EQ(soft.at(27, 32), 0.25f); // beyond the radius
}

TEST(HealSpots, OpacityHalfMovesAtMostHalfWay) {
  Picture p(64, 64, twoLevels);
  JWHealSpots(p.picture(), {spotAt(p, 16.5f, 32.5f, 6, 2, 50, 50, true, 30, 0)}, pixelGeometry(p));
  EXPECT_EQ(p.at(16, 32), 0.625f);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_LE(p.at(x, y), 0.625f);
}

TEST(SpotSourceSearch, EdgesNeverGiveCandidatesWhoseRingsLeave) {
  const Picture p(64, 64, pattern);
  const JWSpotRGBView view = const_cast<Picture&>(p).picture().view();
  const auto near = JWFindSpotSource(view, 12, 32, 4);
  ASSERT_FALSE(near.empty());
  EXPECT_LT(near.size(), 48u);
  std::vector<float> ring;
  for (const auto& [dx, dy] : near) EXPECT_TRUE(JWSampleRings(view, 12 + dx, 32 + dy, 4.2f, 6.4f, ring));

  // At the very edge the spot's own ring leaves: no candidate, the cost is the largest float.
  EXPECT_TRUE(JWFindSpotSource(view, 3, 32, 4).empty());
  EXPECT_EQ(JWSpotSourceCost(view, 3, 32, 20, 32, 4), 3.4028235e38f);
  EXPECT_EQ(JWSpotSourceCost(view, 32, 32, 62, 32, 4), kSpotCostNone);
  EXPECT_LT(JWSpotSourceCost(view, 32, 32, 20, 32, 4), kSpotCostNone);
}

TEST(SpotSourceSearch, WithoutCandidatesTheSourceLiesTwoAndAHalfRadiiRight) {
  const Picture original(64, 64, pattern);
  Picture p = original;
  JWHealSpots(p.picture(), {spotAt(p, 3.5f, 32.5f, 4, 2)}, pixelGeometry(p));
  EXPECT_EQ(p.at(3, 32), original.at(13, 32));
  EXPECT_EQ(p.at(2, 33), original.at(12, 33));
}

TEST(SpotSourceSearch, EqualCostsKeepTheSearchOrder) {
  const Picture p(64, 64, [](int32_t, int32_t, int32_t) { return 0.3f; });
  const auto found = JWFindSpotSource(const_cast<Picture&>(p).picture().view(), 32, 32, 3);
  ASSERT_EQ(found.size(), 48u);
  size_t i = 0;
  for (const float k : {2.4f, 3.2f, 4.2f})
    for (int32_t j = 0; j < 16; ++j, ++i) {
      const float a = float(j) / 16 * 6.2831853f;
      EXPECT_FLOAT_EQ(found[i].first, std::cos(a) * 3 * k) << i;
      EXPECT_FLOAT_EQ(found[i].second, std::sin(a) * 3 * k) << i;
    }
}

TEST(SampleRings, SeventyTwoColoursOrFalse) {
  const Picture p(32, 32, pattern);
  const JWSpotRGBView view = const_cast<Picture&>(p).picture().view();
  std::vector<float> out;
  EXPECT_TRUE(JWSampleRings(view, 16, 16, 2, 6, out));
  EXPECT_EQ(out.size(), 72u * 3);
  // The first sample (angle 0, inner radius) is at (18, 16): the bilinear sample at (17.5, 15.5).
  const float want = (p.at(17, 15) + p.at(18, 15) + p.at(17, 16) + p.at(18, 16)) / 4;
  EXPECT_FLOAT_EQ(out[0], want);
  EXPECT_FALSE(JWSampleRings(view, 16, 16, 2, 16.5f, out));
}

TEST(HealSpots, ASecondOverlappingSpotReadsTheFirstsResult) {
  Picture both(64, 64, twoLevels);
  // The first brings the bright part to (16, 32); the second copies from there to (16, 16).
  JWHealSpots(both.picture(),
              {spotAt(both, 16.5f, 32.5f, 5, 2, 0, 100, true, 30, 0),
               spotAt(both, 16.5f, 16.5f, 5, 2, 0, 100, true, 0, 16)},
              pixelGeometry(both));
  EXPECT_EQ(both.at(16, 16), 1.0f);
  Picture alone(64, 64, twoLevels);
  JWHealSpots(alone.picture(), {spotAt(alone, 16.5f, 16.5f, 5, 2, 0, 100, true, 0, 16)},
              pixelGeometry(alone));
  EXPECT_EQ(alone.at(16, 16), 0.25f);
}

TEST(HealSpots, ResultsAreNeverNegative) {
  // The source's ring is bright around a dim centre and the target's ring is black, so the
  // correction pulls the copy far below zero.
  Picture p(64, 64, [](int32_t x, int32_t y, int32_t) {
    const float d = std::hypot(float(x) - 44, float(y) - 32);
    if (x < 32) return 0.0f;
    return d < 3 ? 0.2f : 1.0f;
  });
  JWHealSpots(p.picture(), {spotAt(p, 16.5f, 32.5f, 4, 1, 50, 100, true, 28, 0)}, pixelGeometry(p));
  for (size_t i = 0; i < p.px.size(); ++i) ASSERT_EQ(p.px[i] & 0x8000, 0) << i;
  EXPECT_EQ(p.at(16, 32), 0.0f);
}

TEST(HealSpots, NothingForEmptyInputsOrSpotsOutside) {
  const Picture original(16, 16, pattern);
  Picture p = original;
  JWHealSpots(p.picture(), {}, pixelGeometry(p));
  JWHealSpots(p.picture(), {spotAt(p, -40, -40, 3, 1), spotAt(p, 200, 8, 3, 2)}, pixelGeometry(p));
  JWSpot nan = spotAt(p, 8, 8, 3, 1);
  nan.points[0] = std::nan("");
  nan.size = std::nan("");
  JWHealSpots(p.picture(), {nan}, pixelGeometry(p));
  EXPECT_EQ(p.px, original.px);
  JWHealSpots(JWSpotPicture{}, {spotAt(p, 8, 8, 3, 1)}, pixelGeometry(p));
}

} // namespace
