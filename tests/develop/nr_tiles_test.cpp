// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU wavelet blocks: binary16, the à trous blur against a direct sum, the parallel loop, the
// shrink rule, the plane split and the noise measurement of one region.
#include "develop/nr_tiles.h"

#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pm::develop;

TEST(NRHalf, TableOfValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    uint16_t half;
  };
  const Case cases[] = {
      {65520.0f, 0x7C00}, // the tie above the largest half goes to infinity
      {-65520.0f, 0xFC00},
      {65504.0f, 0x7BFF},
      {65519.0f, 0x7BFF},
      {inf, 0x7C00},
      {-inf, 0xFC00},
      {nan, 0x7E00},
      {-nan, 0xFE00},
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {1.0f + 0x1p-11f, 0x3C00},              // a tie goes to the even neighbour
      {1.0f + 3 * 0x1p-11f, 0x3C02},          // ... which is above here
      {2047.0f / 1024.0f + 0x1p-11f, 0x4000}, // a carry into the exponent
      {0x1p-14f, 0x0400},                     // the smallest normal
      {0x1p-24f, 0x0001},                     // the smallest subnormal
      {0x1p-25f, 0x0000},                     // a tie to the even 0
      {3 * 0x1p-25f, 0x0002},                 // 1.5 ulp rounds to 2
      {-0x1p-24f, 0x8001},
      {0x1p-26f, 0x0000},
  };
  for (const Case& c : cases) EXPECT_EQ(JWHalfFromFloat(c.in), c.half) << c.in;

  EXPECT_EQ(JWFloatFromHalf(0x0001), 0x1p-24f);
  EXPECT_EQ(JWFloatFromHalf(0x03FF), 1023 * 0x1p-24f);
  EXPECT_EQ(JWFloatFromHalf(0x7BFF), 65504.0f);
  EXPECT_TRUE(std::isinf(JWFloatFromHalf(0x7C00)));
  EXPECT_TRUE(std::isnan(JWFloatFromHalf(0x7E00)));
  // Every half reads as the library's exact conversion reads it.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float mine = JWFloatFromHalf(uint16_t(h)), lib = halfToFloat(uint16_t(h));
    if (std::isnan(lib)) {
      ASSERT_TRUE(std::isnan(mine)) << h;
    } else {
      ASSERT_EQ(std::signbit(mine), std::signbit(lib)) << h;
      ASSERT_EQ(mine, lib) << h;
    }
  }
  // Every finite half comes back to itself.
  for (uint32_t h = 0; h < 0x10000; ++h) {
    if ((h & 0x7C00) == 0x7C00) continue;
    ASSERT_EQ(JWHalfFromFloat(JWFloatFromHalf(uint16_t(h))), uint16_t(h)) << h;
  }
}

TEST(NRHalf, QuantiseEqualsTheRoundTrip) {
  // A spread of float bit patterns over every exponent, both signs, and the ties around 1.
  std::vector<uint32_t> patterns = {0x3F801000u, 0x3F803000u, 0x3F800FFFu, 0x477FEFFFu, 0x477FF000u,
                                    0x38800000u, 0x387FFFFFu, 0x7F800000u, 0x7FC00000u, 0x00000001u};
  for (uint64_t b = 0; b < (uint64_t(1) << 32); b += 4093) patterns.push_back(uint32_t(b));
  for (uint32_t bits : patterns) {
    float x = 0;
    std::memcpy(&x, &bits, sizeof x);
    const float want = JWFloatFromHalf(JWHalfFromFloat(x)), got = JWQuantiseHalf(x);
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got)) << bits;
    } else {
      ASSERT_EQ(std::signbit(got), std::signbit(want)) << bits;
      ASSERT_EQ(got, want) << std::hex << bits;
    }
  }
}

// The 2-D sum of 25 taps with clamped indices, in double precision.
std::vector<float> directAtrous(const std::vector<float>& src, int w, int h, int s) {
  const double k[5] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
  std::vector<float> out(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sum = 0;
      for (int v = -2; v <= 2; ++v) {
        for (int u = -2; u <= 2; ++u) {
          const int xx = std::clamp(x + u * s, 0, w - 1), yy = std::clamp(y + v * s, 0, h - 1);
          sum += k[u + 2] * k[v + 2] * src[size_t(yy) * size_t(w) + size_t(xx)];
        }
      }
      out[size_t(y) * size_t(w) + size_t(x)] = float(sum);
    }
  }
  return out;
}

TEST(NRAtrous, MatchesDirectSumWithClampedEdges) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 2.0f);
  struct Size {
    int w, h;
  };
  for (Size sz : {Size{37, 23}, Size{1, 9}, Size{9, 1}, Size{70, 40}}) {
    std::vector<float> src(size_t(sz.w) * size_t(sz.h));
    for (float& v : src) v = dist(rng);
    for (int s : {1, 2, 4, 8, 16, 32}) {
      std::vector<float> scratch(src.size()), dst(src.size());
      JWAtrousBlur(src.data(), scratch.data(), dst.data(), sz.w, sz.h, s);
      const std::vector<float> ref = directAtrous(src, sz.w, sz.h, s);
      for (size_t i = 0; i < src.size(); ++i)
        ASSERT_NEAR(dst[i], ref[i], 1e-5) << sz.w << "x" << sz.h << " step " << s << " at " << i;
      // In place (dst = src) gives the same.
      std::vector<float> inPlace = src;
      JWAtrousBlur(inPlace.data(), scratch.data(), inPlace.data(), sz.w, sz.h, s);
      ASSERT_EQ(inPlace, dst);
    }
  }
}

TEST(NRParallelFor, RunsEveryIndexOnceWithBoundedConcurrency) {
  for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(200)}) {
    std::vector<std::atomic<int>> runs(n);
    std::atomic<int> running{0}, most{0};
    JWParallelFor(n, [&](size_t i) {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      volatile double spin = 0;
      for (int k = 0; k < 20000; ++k) spin = spin + std::sqrt(double(k));
      ++runs[i];
      --running;
    });
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << n << " " << i;
    EXPECT_LE(most.load(), 16);
    EXPECT_LE(size_t(most.load()), std::max<size_t>(n, 1));
  }
}

// Pinned to two cores (as `taskset` pins a develop), the loop asks for no more workers than the
// process may have: asking for the machine's count draws the scheduler's warning on stderr. The
// test runs in a process of its own, so the scheduler first starts under the pinned mask.
TEST(NRParallelFor, PinnedToTwoCoresAsksForNoMoreWorkers) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) <= 2) GTEST_SKIP() << "the machine has two cores or fewer";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++kept;
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  testing::internal::CaptureStderr();
  std::vector<std::atomic<int>> runs(64);
  JWParallelFor(runs.size(), [&](size_t i) { ++runs[i]; });
  const std::string err = testing::internal::GetCapturedStderr();
  sched_setaffinity(0, sizeof all, &all);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
}

TEST(NRShrink, ThresholdTable) {
  struct Case {
    float w, t, shape, kept;
  };
  const Case cases[] = {
      {0.5f, 0.5f, 0.0f, 0.0f},                             // exactly at the threshold: removed
      {-0.5f, 0.5f, 1.0f, 0.0f},  {0.4f, 0.5f, 0.5f, 0.0f}, // below
      {1.0f, 0.5f, 0.0f, 0.5f},                             // twice the threshold keeps half (soft)
      {1.0f, 0.5f, 1.0f, 0.75f},                            // three quarters (garrote)
      {-1.0f, 0.5f, 0.0f, -0.5f}, {-1.0f, 0.5f, 1.0f, -0.75f},
      {1.0f, 0.5f, 0.5f, 0.625f}, // half way between the two
      {0.3f, 0.0f, 0.0f, 0.3f},   // no threshold keeps everything
      {0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(JWShrinkDetail(c.w, c.t, c.shape), c.kept) << c.w << " " << c.t;
}

uint16_t h(float v) {
  return JWHalfFromFloat(v);
}

TEST(NRSplit, PlanesAndQuantisation) {
  const uint16_t px[8] = {h(0.5f), h(0.25f), h(0.125f), h(1), h(0.1f), h(0.7f), h(0.3f), h(1)};
  float y[2], cb[2], cr[2];
  JWSplitYCbCr(px, y, cb, cr, 2, false);
  const float r = JWFloatFromHalf(px[4]), g = JWFloatFromHalf(px[5]), b = JWFloatFromHalf(px[6]);
  const float Y = 0.7152f * g + 0.2126f * r + 0.0722f * b;
  EXPECT_EQ(y[1], Y);
  EXPECT_EQ(cb[1], b - Y);
  EXPECT_EQ(cr[1], r - Y);
  EXPECT_FLOAT_EQ(y[0], 0.2126f * 0.5f + 0.7152f * 0.25f + 0.0722f * 0.125f);
  JWSplitYCbCr(px, y, cb, cr, 2, true);
  EXPECT_EQ(y[1], JWQuantiseHalf(Y));
  EXPECT_EQ(cb[1], JWQuantiseHalf(b - Y));
  EXPECT_EQ(cr[1], JWQuantiseHalf(r - Y));
}

// A region of a flat or noisy grey picture: the region at (rx, ry) of size rw × rh with a margin of
// up to 64 pixels inside a picture of pw × ph.
JWNoiseRegion greyRegion(int pw, int ph, int rx, int ry, int rw, int rh, float level, float sigma,
                         unsigned seed) {
  JWNoiseRegion r;
  r.x0 = rx, r.y0 = ry, r.width = rw, r.height = rh;
  const int bx0 = std::max(rx - 64, 0), by0 = std::max(ry - 64, 0);
  const int bx1 = std::min(rx + rw + 64, pw), by1 = std::min(ry + rh + 64, ph);
  r.left = rx - bx0, r.top = ry - by0, r.bufWidth = bx1 - bx0, r.bufHeight = by1 - by0;
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, sigma);
  r.pixels.resize(size_t(r.bufWidth) * size_t(r.bufHeight) * 4);
  for (size_t i = 0; i < r.pixels.size() / 4; ++i) {
    const float v = level + (sigma > 0 ? noise(rng) : 0.0f);
    r.pixels[i * 4 + 0] = r.pixels[i * 4 + 1] = r.pixels[i * 4 + 2] = h(v);
    r.pixels[i * 4 + 3] = h(1);
  }
  r.enabled = true;
  return r;
}

TEST(NRMeasure, BlocksCoverTheRegionNotItsMargin) {
  // A 64 × 64 region deep inside a picture: 4 × 4 blocks, all accepted, though the margin holds
  // clipped pixels and the buffer's origin in the picture is far from 0.
  std::vector<JWNoiseRegion> regions{greyRegion(2000, 1500, 900, 700, 64, 64, 0.2f, 0.0f, 1)};
  JWNoiseRegion& r = regions[0];
  for (int y = 0; y < r.bufHeight; ++y) {
    for (int x = 0; x < r.bufWidth; ++x) {
      const bool inside = x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
      if (!inside && (x + y) % 7 == 0) r.pixels[(size_t(y) * size_t(r.bufWidth) + size_t(x)) * 4] = h(2.0f);
    }
  }
  std::vector<std::vector<JWNRBlockRecord>> out(1);
  JWMeasureNoiseRegion(regions, out, 0);
  ASSERT_EQ(out[0].size(), 16u);
  for (const JWNRBlockRecord& rec : out[0]) EXPECT_NEAR(rec[0], 0.2f, 1e-3);

  // One pixel at 0.95 in the first block rejects that block alone.
  r.pixels[(size_t(r.top + 3) * size_t(r.bufWidth) + size_t(r.left + 5)) * 4 + 2] = h(0.95f);
  out.assign(1, {});
  JWMeasureNoiseRegion(regions, out, 0);
  EXPECT_EQ(out[0].size(), 15u);
}

TEST(NRMeasure, SmallRegionsBlackBlocksAndDisabledRegions) {
  struct Case {
    int rw, rh;
    float level;
    bool enabled;
    size_t records;
  };
  const Case cases[] = {
      {15, 40, 0.3f, true, 2},  // one column (15 < 16) of two blocks of 15 × 16 = 240 pixels
      {8, 15, 0.3f, true, 0},   // one block of 120 pixels: too few
      {64, 64, 0.0f, true, 0},  // black
      {64, 64, 0.3f, false, 0}, // not read
      {40, 40, 0.3f, true, 4},  // 2 × 2 blocks of 16 × 16 (the last 8 pixels ignored)
  };
  for (const Case& c : cases) {
    // A picture exactly the region's size: no margin, blocks clipped to the buffer.
    std::vector<JWNoiseRegion> regions{greyRegion(c.rw, c.rh, 0, 0, c.rw, c.rh, c.level, 0.0f, 2)};
    regions[0].enabled = c.enabled;
    std::vector<std::vector<JWNRBlockRecord>> out(1);
    JWMeasureNoiseRegion(regions, out, 0);
    EXPECT_EQ(out[0].size(), c.records) << c.rw << "x" << c.rh;
  }
}

TEST(NRMeasure, WhiteNoiseVarianceAtLevelZero) {
  // For white noise of σ² the finest detail keeps σ²·(1 − 2·h0 + Σh²) of it: with the B3 kernel
  // h0 = 0.375² and Σh² = 0.2734375², a factor of 0.79352.
  const float sigma = 0.02f;
  std::vector<JWNoiseRegion> regions{greyRegion(600, 600, 200, 200, 64, 64, 0.3f, sigma, 3)};
  std::vector<std::vector<JWNRBlockRecord>> out(1);
  JWMeasureNoiseRegion(regions, out, 0);
  ASSERT_EQ(out[0].size(), 16u);
  double y0 = 0, cb0 = 0, y1 = 0;
  for (const JWNRBlockRecord& rec : out[0]) y0 += rec[1], cb0 += rec[2], y1 += rec[4];
  y0 /= 16, cb0 /= 16, y1 /= 16;
  const double expected = 0.79352 * double(sigma) * double(sigma);
  EXPECT_NEAR(y0, expected, 0.12 * expected);
  // Grey noise has no colour difference beyond half-float rounding.
  EXPECT_LT(cb0, 0.01 * expected);
  // The next level holds less of white noise than the finest.
  EXPECT_LT(y1, y0);
  EXPECT_GT(y1, 0.0);
}

} // namespace
