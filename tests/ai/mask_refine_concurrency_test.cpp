// SPDX-License-Identifier: GPL-3.0-or-later
// The refinement's tiles and threads: the tiled result against the whole frame filtered at once,
// threads started, and a thread that cannot start.
#include "ai/mask_bitmap.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

using namespace pm::ai;
using pm::test::ai::frameOf;
using pm::test::ai::maskOf;

std::atomic<int> startAttempts{0};
bool countStarts(int) {
  ++startAttempts;
  return true;
}
bool refuseSecondStart(int attempt) {
  ++startAttempts;
  return attempt != 1;
}

// A frame with edges and a coarse mask that does not follow them.
JWMaskBitmap testFrame(int32_t w, int32_t h) {
  return frameOf(w, h, [](int32_t x, int32_t y) {
    const bool bright = ((x / 97) + (y / 61)) % 2 == 0;
    const uint32_t v = bright ? 220u : 30u;
    return (v << 16) | (uint32_t((x * 7 + y) & 0x3F) << 8) | v;
  });
}
JWMaskBitmap testMask(int32_t w, int32_t h) {
  return maskOf(w, h, [w, h](int32_t x, int32_t y) {
    const double dx = x - w / 2.0, dy = y - h / 2.0;
    return uint8_t(dx * dx + dy * dy < double(h) * h / 9 ? 230 : 10);
  });
}

// The whole frame filtered as one tile.
std::vector<uint8_t> wholeFrameReference(const JWMaskBitmap& mask, const JWMaskBitmap& frame) {
  std::vector<uint8_t> out(mask.pixels.size(), 0);
  const VXAITileRect all{0, 0, mask.width, mask.height};
  VXAIGuidedFilterTile(mask, frame, VXAIRefineRadius(mask.width, mask.height), all, all, out.data());
  return out;
}

void expectNearlyEqual(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  size_t differing = 0;
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(int(got[i]) - int(want[i]));
    worst = std::max(worst, d);
    differing += d != 0;
  }
  // Only float rounding of the differently placed box sums separates the two.
  EXPECT_LE(worst, 1);
  EXPECT_LT(differing, got.size() / 1000);
}

TEST(MaskRefine, TiledResultEqualsTheWholeFrameFilterOnThreeThreads) {
  const int32_t w = 4096, h = 2049;
  const JWMaskBitmap frame = testFrame(w, h);
  const JWMaskBitmap mask = testMask(w, h);
  startAttempts = 0;
  setRefineThreadStartHookForTesting(countStarts);
  double elapsed = -1;
  uint64_t peak = 0;
  const auto refined = VXAIMaskRefine(mask, frame, &elapsed, &peak);
  setRefineThreadStartHookForTesting(nullptr);
  ASSERT_TRUE(refined);
  EXPECT_EQ(startAttempts.load(), 2); // 2 × 2 tiles: two threads beside the caller
  EXPECT_GE(elapsed, 0.0);
  // At least the largest tile (core 2048 × 2048 plus a halo of 3 × 16 on two sides), at most three.
  const uint64_t largest = uint64_t(2048 + 48) * uint64_t(2048 + 48) * kRefineBytesPerPixel;
  EXPECT_GE(peak, largest);
  EXPECT_LE(peak, 3 * largest);
  expectNearlyEqual(refined->pixels, wholeFrameReference(mask, frame));
}

TEST(MaskRefine, ThreadsStartedAndRefused) {
  // A frame of one tile starts no thread; with a refused second start, the four tiles of a
  // 2049 × 2049 frame (three of them one pixel wide or tall) go to the caller and the one thread
  // that started, and the result is the same.
  const struct {
    int32_t w, h;
    RefineThreadStartHook hook;
    int attempts;
  } cases[] = {{2048, 2048, countStarts, 0}, {2049, 2049, refuseSecondStart, 2}};
  for (const auto& c : cases) {
    const JWMaskBitmap frame = testFrame(c.w, c.h);
    const JWMaskBitmap mask = testMask(c.w, c.h);
    startAttempts = 0;
    setRefineThreadStartHookForTesting(c.hook);
    const auto refined = VXAIMaskRefine(mask, frame);
    setRefineThreadStartHookForTesting(nullptr);
    ASSERT_TRUE(refined) << c.w << "x" << c.h;
    EXPECT_EQ(startAttempts.load(), c.attempts) << c.w << "x" << c.h;
    expectNearlyEqual(refined->pixels, wholeFrameReference(mask, frame));
  }
}

} // namespace
