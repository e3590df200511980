// SPDX-License-Identifier: GPL-3.0-or-later
// The node key cache, the spots step's result cache and the noise-reduction memo from eight
// threads at once, with the perf log swapped meanwhile: every answer equals the one computed alone.
#include "develop/develop_step_log.h"
#include "develop/float_half.h"
#include "develop/node_key_cache.h"
#include "develop/nr_step.h"
#include "develop/spots_step.h"
#include "tests/develop/develop_step_test_support.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pm::develop::develop_steps_concurrency_test {

// Computes the expected spots, noise-reduction and node-key results on one thread, then has eight
// threads ask for them again in overlapping order and counts the answers that differ. Thread 0
// also swaps the perf log while the others work. The counters are atomic because several threads
// may raise them together. The caches are emptied before and after, so neither earlier entries nor
// these ones affect another test.
std::atomic<int> g_stepLines{0};
void countStepLine(const char*) {
  ++g_stepLines;
}

// A missing picture on either side counts as different. The sizes are compared first because
// std::equal reads as many values from b as a holds.
bool samePixels(const RasterRef& a, const RasterRef& b) {
  return a && b && a->halfPixels().size() == b->halfPixels().size() &&
         std::equal(a->halfPixels().begin(), a->halfPixels().end(), b->halfPixels().begin());
}

TEST(DevelopStepsConcurrency, CachesAndMemoHoldUnderEightThreads) {
  mask_test_records::FakeMaskModel model;
  model.add("m",
            {mask_test_records::layerOf({mask_test_records::radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 40)})});
  MaskServices extra;
  extra.readSpotList = [](const std::string& text, std::vector<JWSpot>& spots) {
    if (text != "spots") return false;
    JWSpot s;
    s.mode = 2;
    s.points = {0.3, 0.5};
    s.size = 0.1;
    s.hasSource = true;
    s.sourceX = 0.7;
    s.sourceY = 0.5;
    spots = {s};
    return true;
  };
  model.install(std::move(extra));
  JWNodeKeyCacheClearForTesting();
  JWSpotsResultCacheClearForTesting();
  JWNRMemoClearForTesting();

  constexpr int kPictures = 6, kGeometries = 40;
  std::vector<RasterRef> pictures;
  for (int i = 0; i < kPictures; ++i)
    pictures.push_back(develop_step_test_support::noisyStepPicture(24, 16, uint32_t(i)));
  JWAdjustValues spotted;
  spotted.spotsJson = "spots";
  JWAdjustValues nr;
  nr.slots[60] = 30;
  // What each answer must be, computed alone first.
  std::vector<RasterRef> wantSpots, wantNR;
  std::vector<std::vector<float>> wantKeys;
  // These calls also fill the caches, so the threads can meet stored entries as well as fresh
  // work.
  for (const RasterRef& p : pictures) {
    wantSpots.push_back(JWDevelopStepSpots(p, spotted));
    wantNR.push_back(JWDevelopStepNR(p, nr));
  }
  for (int g = 0; g < kGeometries; ++g)
    wantKeys.push_back(*JWNodeKeyEntryFor("m", mask_test_records::squareGeometry(8, 4 + g), nullptr).values);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        // Different threads reach the same picture in the same round: threads 0 and 6 both start
        // with picture 0.
        const int i = (t + round) % kPictures, g = (t * 7 + round * 3) % kGeometries;
        if (t == 0) JWSetDevelopPerfLog(round % 2 ? countStepLine : nullptr);
        if (!samePixels(JWDevelopStepSpots(pictures[size_t(i)], spotted), wantSpots[size_t(i)])) ++wrong;
        if (!samePixels(JWDevelopStepNR(pictures[size_t(i)], nr), wantNR[size_t(i)])) ++wrong;
        const JWNodeKeyEntry e = JWNodeKeyEntryFor("m", mask_test_records::squareGeometry(8, 4 + g), nullptr);
        if (!e.values || *e.values != wantKeys[size_t(g)]) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  JWSetDevelopPerfLog(nullptr);
  EXPECT_EQ(wrong.load(), 0);
  // The bounds have to hold after concurrent insertions too, not only after orderly ones.
  EXPECT_LE(JWNodeKeyCacheKeys().size(), kNodeKeyCacheEntries);
  EXPECT_LE(JWSpotsResultCacheEntries().size(), kSpotsResultCacheEntries);
  EXPECT_LE(JWNRMemoEntries().size(), kNRMemoEntries);
  JWNodeKeyCacheClearForTesting();
  JWSpotsResultCacheClearForTesting();
  JWNRMemoClearForTesting();
}

} // namespace pm::develop::develop_steps_concurrency_test
