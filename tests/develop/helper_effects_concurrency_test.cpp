// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent first callers of the helper effect slots share one build; a stand-in kernel that
// several renders reach at once is named once.
#include "develop/helper_effects.h"
#include "tests/develop/develop_test_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace helper_effects_concurrency_test {

namespace dv = pm::develop;
using develop_test_log::logCount;

constexpr int kThreads = 8;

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
  dv::setDevelopEffectBuildHook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind == dv::DevelopEffectKind::lensCorrect) ++lensBuilds;
    if (kind == dv::DevelopEffectKind::noiseReduction) ++nrBuilds;
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // callers arrive during the build
    return std::nullopt;
  });
  dv::HelperEffectSlots slots;
  std::vector<dv::HelperEffectRef> got(kThreads);
  together([&](int t) { got[size_t(t)] = t % 2 ? slots.noiseReduction() : slots.lensCorrect(); });
  dv::setDevelopEffectBuildHook({});
  EXPECT_EQ(lensBuilds.load(), 1);
  EXPECT_EQ(nrBuilds.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(got[size_t(t)], nullptr);
    EXPECT_EQ(got[size_t(t)], got[size_t(t % 2)]) << t;
  }
}

TEST(HelperEffectsConcurrency, StandInRenderedFromManyThreadsIsNamedOnce) {
  const dv::HelperEffectRef effect = dv::JWBuildCalibrationEffect();
  ASSERT_TRUE(effect);
  dv::HelperEffectBuilder b(effect);
  b.bindPlaceholders();
  const dv::HelperShaderRef shader = b.makeShader();
  std::atomic<int> rendered{0};
  together([&](int) { rendered += dv::JWRenderHelperShaderF16(*shader, 32, 200) ? 1 : 0; });
  EXPECT_EQ(rendered.load(), 0);
  EXPECT_EQ(logCount("[app] stand-in: JWCalibrationKernel"), 1);
}

} // namespace helper_effects_concurrency_test
