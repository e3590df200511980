// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent first callers of the helper effect slots share one build; a kernel that several
// renders reach at once gives each the same pixels.
#include "develop/float_half.h"
#include "develop/helper_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace helper_effects_concurrency_test {

namespace dv = pm::develop;

constexpr int kThreads = 8;

// Holds the threads at a spinning gate until all are created, so the calls start nearly at once.
// The threads use go and call by reference, which stays valid because they are joined before
// returning; t is copied because the loop changes it.
template <class Call> void together(Call call) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      call(t);
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
}

TEST(HelperEffectsConcurrency, FirstCallersShareOneBuildPerSlot) {
  std::atomic<int> lensBuilds{0}, nrBuilds{0};
  // The counters are atomic because building threads may run this hook concurrently.
  dv::setDevelopEffectBuildHook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind == dv::DevelopEffectKind::lensCorrect) ++lensBuilds;
    if (kind == dv::DevelopEffectKind::noiseReduction) ++nrBuilds;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(30)); // the compile's work: callers arrive during it
    return std::nullopt;
  });
  dv::HelperEffectSlots slots;
  std::vector<dv::HelperEffectRef> got(kThreads);
  // Even threads ask for the lens effect and odd ones for noise reduction, four callers per slot.
  // Each writes its own element of the presized vector, so no lock is needed.
  together([&](int t) { got[size_t(t)] = t % 2 ? slots.noiseReduction() : slots.lensCorrect(); });
  // The hook refers to local counters, so it is removed before a failing ASSERT could leave the
  // test early.
  dv::setDevelopEffectBuildHook({});
  EXPECT_EQ(lensBuilds.load(), 1);
  EXPECT_EQ(nrBuilds.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(got[size_t(t)], nullptr);
    // Elements 0 and 1 stand for the two slots: thread 5 must hold the same effect as thread 1.
    EXPECT_EQ(got[size_t(t)], got[size_t(t % 2)]) << t;
  }
}

TEST(HelperEffectsConcurrency, KernelRenderedFromManyThreadsGivesTheSamePixels) {
  const dv::HelperEffectRef effect = dv::JWBuildNoiseReductionEffect();
  ASSERT_TRUE(effect);
  std::vector<uint16_t> px(size_t(32) * 200 * 4);
  // Alpha is 1; colours vary from 0.1 to about 0.595. For i = 1, 7919 % 101 = 41 gives about
  // 0.303.
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = dv::floatToHalf(i % 4 == 3 ? 1.0f : 0.1f + 0.5f * float((i * 7919) % 101) / 101.0f);
  dv::DevelopChild src;
  src.image = dv::Raster::makeHalf(32, 200, std::move(px));
  dv::HelperEffectBuilder b(effect);
  b.setChild("src", src);
  const float wb[3] = {1, 1, 1};
  b.setUniform("uWB", wb);
  b.setUniform("uSrcPerCanvas", 1.0f);
  b.setUniform("uNRScale", 1.0f);
  b.setUniform("uNRLum", 0.7f);
  b.setUniform("uNRCol", 0.5f);
  const dv::HelperShaderRef shader = b.makeShader();
  // One render before the threads start serves as the reference; the threads then share this same
  // shader.
  const dv::RasterRef alone = dv::JWRenderHelperShaderF16(*shader, 32, 200);
  ASSERT_TRUE(alone);
  std::vector<dv::RasterRef> got(kThreads);
  together([&](int t) { got[size_t(t)] = dv::JWRenderHelperShaderF16(*shader, 32, 200); });
  for (const dv::RasterRef& r : got) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::equal(r->halfPixels().begin(), r->halfPixels().end(), alone->halfPixels().begin()));
  }
}

} // namespace helper_effects_concurrency_test
