// SPDX-License-Identifier: GPL-3.0-or-later
// The hot-pixel repair's vector sieve on every compiled target against the plain loop, where a
// whole-number excess may stand in for the float one, and the sieved, threaded repair against the
// plain pass.
#include "fennic_ffi/hot_pixels.h"
#include "fennic_ffi/worker_pool.h"
#include "tests/fennic_ffi/flat_bayer.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using fennic_test::flatBayer;

// Runs body once per vector target this build has and this processor runs.
template <typename Body> void forEachHotPixelTarget(Body&& body) {
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    body(std::string(hwy::TargetName(target)));
  }
  hwy::SetSupportedTargetsForTest(0);
}

TEST(FennicHotPixels, SieveKeepsThePhotositesOfThePlainLoopOnEveryTarget) {
  // Rows of `pitch` samples; spans start on row 2 so that every offset of the 5x5 reach stays inside.
  constexpr size_t kPitch = 200, kRows = 5;
  const ptrdiff_t bayer[] = {-2,
                             2,
                             -2 * ptrdiff_t(kPitch),
                             2 * ptrdiff_t(kPitch),
                             -2 * ptrdiff_t(kPitch) - 2,
                             -2 * ptrdiff_t(kPitch) + 2,
                             2 * ptrdiff_t(kPitch) - 2,
                             2 * ptrdiff_t(kPitch) + 2};
  const ptrdiff_t one[] = {-1};
  struct Case {
    const char* label;
    const ptrdiff_t* offsets;
    size_t count;
    float excess;
    uint16_t low, high; // 16-bit samples drawn from [low, high]
  };
  // Wide ranges give candidates now and then; near 65535 the sum n + excess rounds to whole
  // numbers (a fraction just under 1), where the highest neighbour must still decide as each one.
  const Case cases[] = {
      {"bayer, noisy", bayer, 8, 47.613f, 1900, 2100},
      {"bayer, whole excess", bayer, 8, 3.0f, 1990, 2010},
      {"bayer, saturating sums", bayer, 8, 47.613f, 65400, 65535},
      {"bayer, excess rounding", bayer, 8, 0.99999f, 65520, 65535},
      {"one neighbour", one, 1, 1.0f, 0, 40},
      {"no neighbour", one, 0, 1.0f, 0, 40},
  };
  std::mt19937 rng(11);
  forEachHotPixelTarget([&](const std::string& target) {
    for (const Case& c : cases) {
      std::uniform_int_distribution<int> v16(c.low, c.high);
      std::vector<uint16_t> s16(kPitch * kRows);
      for (auto& v : s16) v = uint16_t(v16(rng));
      std::vector<float> s32(kPitch * kRows);
      const float special[] = {NAN, INFINITY, -INFINITY, 5000.0f, -1.0f};
      for (size_t i = 0; i < s32.size(); ++i)
        s32[i] = rng() % 9 == 0 ? special[rng() % 5] : float(s16[i]) + float(rng() % 100) / 100.0f;
      for (const size_t n : {size_t(0), size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(33),
                             size_t(64), size_t(100), kPitch - 4}) {
        const std::string what = target + " " + c.label + " n=" + std::to_string(n);
        std::vector<uint32_t> got(n + 1, 7777), want(n + 1, 7777);
        const uint16_t* at16 = s16.data() + 2 * kPitch + 2;
        const size_t w16 = fennic::hotCandidatesReference(at16, n, c.offsets, c.count, c.excess, want.data());
        // The whole-number comparison when the excess allows it, and the float one.
        for (const int32_t whole : {fennic::wholeSieveExcess(c.excess), -1}) {
          const size_t g16 = fennic::hotCandidates(at16, n, c.offsets, c.count, c.excess, whole, got.data());
          ASSERT_EQ(g16, w16) << what << " 16-bit, whole excess " << whole;
          EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(g16), want.begin()))
              << what << " 16-bit, whole excess " << whole;
          EXPECT_EQ(got[n], 7777u) << what << " wrote past the span";
        }
        const float* at32 = s32.data() + 2 * kPitch + 2;
        const size_t g32 = fennic::hotCandidates(at32, n, c.offsets, c.count, c.excess, got.data());
        const size_t w32 = fennic::hotCandidatesReference(at32, n, c.offsets, c.count, c.excess, want.data());
        ASSERT_EQ(g32, w32) << what << " float";
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(g32), want.begin())) << what << " float";
      }
    }
  });
}

TEST(FennicHotPixels, WholeSieveExcessOnlyWhereEverySumRoundsAlike) {
  const struct {
    float excess;
    int32_t whole;
  } cases[] = {
      {47.613f, 47},     {1.0f, 1},      {3.0f, 3},
      {0.5f, 0},         {0.99999f, -1}, // a whole number for large samples, not for small ones
      {70000.0f, 65535},                 // past every sample
      {1e9f, -1},                        // sums round to multiples of 64
      {NAN, -1},         {-2.0f, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(fennic::wholeSieveExcess(c.excess), c.whole) << c.excess;
}

// A noisy mosaic with dark and bright areas, bright patches (their corners pass the first tests),
// and hot photosites at every level.
fennic::RawImage noisyMosaic(const char* letters, uint32_t w, uint32_t h, bool floats, unsigned seed) {
  fennic::RawImage raw = flatBayer(w, h, 0);
  raw.cfa->letters = letters;
  raw.cfa->colour.clear();
  for (const char* l = letters; *l; ++l) raw.cfa->colour.push_back(*l == 'R' ? 0 : *l == 'G' ? 1 : 2);
  raw.cfa->width = raw.cfa->height = uint32_t(std::lround(std::sqrt(double(raw.cfa->colour.size()))));
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 30.0f);
  std::vector<float> v(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      float base = x < w / 3 ? 560.0f : x < 2 * w / 3 ? 1500.0f : 6000.0f;
      if (x % 37 < 6 && y % 29 < 5) base = 15000.0f;
      v[size_t(y) * w + x] = std::max(0.0f, base + noise(rng));
    }
  for (int i = 0; i < 60; ++i) v[size_t(rng() % h) * w + rng() % w] += float(300 + rng() % 12000);
  if (floats) {
    raw.is_float = true;
    raw.samples.clear();
    raw.float_samples = v;
    raw.float_samples[size_t(h / 2) * w + w / 2] = NAN;
    raw.float_samples[size_t(h / 3) * w + w / 4] = INFINITY;
  } else {
    for (size_t i = 0; i < v.size(); ++i) raw.samples[i] = uint16_t(std::min(std::round(v[i]), 16383.0f));
  }
  return raw;
}

TEST(FennicHotPixels, SievedThreadedRepairGivesThePlainPassResult) {
  struct Case {
    const char* label;
    fennic::RawImage raw;
  };
  std::vector<Case> cases;
  cases.push_back({"RGGB", noisyMosaic("RGGB", 301, 203, false, 1)});
  fennic::RawImage moved = noisyMosaic("GRBG", 260, 190, false, 2);
  moved.active_area = fennic::Rect{3, 5, 250, 181};
  cases.push_back({"GRBG, moved active area", moved});
  cases.push_back({"6x6 pattern", noisyMosaic("GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG", 240, 150, false, 3)});
  cases.push_back({"float samples", noisyMosaic("BGGR", 230, 170, true, 4)});
  fennic::WorkerPool pool(3);
  for (Case& c : cases) {
    fennic::RawImage expected = c.raw;
    FennicHotPixelStats want{};
    fennic::repairHotPixelsReference(expected, true, 7.0f, want);
    ASSERT_EQ(want.ran, 1) << c.label;
    EXPECT_GT(want.replaced, 10u) << c.label;
    for (const bool pooled : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (pooled ? ", pool" : ", own threads"));
      // Samples held with a row pitch wider than the sensor, as the decoder may keep them.
      const size_t W = c.raw.width, pitch = W + 5;
      std::vector<uint16_t> s16(c.raw.is_float ? 0 : pitch * c.raw.height, 1);
      std::vector<float> s32(c.raw.is_float ? pitch * c.raw.height : 0, 1.0f);
      for (size_t y = 0; y < c.raw.height; ++y)
        for (size_t x = 0; x < W; ++x) {
          if (c.raw.is_float)
            s32[y * pitch + x] = c.raw.float_samples[y * W + x];
          else
            s16[y * pitch + x] = c.raw.samples[y * W + x];
        }
      FennicHotPixelStats got{};
      fennic::repairHotPixelsIn(c.raw, c.raw.is_float ? nullptr : s16.data(),
                                c.raw.is_float ? s32.data() : nullptr, pitch, true, 7.0f, got,
                                pooled ? &pool : nullptr);
      EXPECT_EQ(got.ran, 1);
      EXPECT_EQ(got.replaced, want.replaced);
      EXPECT_EQ(got.examined, want.examined);
      size_t differing = 0;
      for (size_t y = 0; y < c.raw.height; ++y)
        for (size_t x = 0; x < W; ++x) {
          const size_t i = y * W + x;
          const bool same = c.raw.is_float ? (std::isnan(s32[y * pitch + x])
                                                  ? std::isnan(expected.float_samples[i])
                                                  : s32[y * pitch + x] == expected.float_samples[i])
                                           : s16[y * pitch + x] == expected.samples[i];
          differing += same ? 0 : 1;
        }
      EXPECT_EQ(differing, 0u);
    }
  }
}

} // namespace
