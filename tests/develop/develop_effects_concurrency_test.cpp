// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent first callers of the develop effect slots wait for one build and share its result.
#include "develop/develop_effects.h"
#include "tests/develop/develop_test_log.h"

#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace develop_effects_concurrency_test {

namespace dv = pm::develop;

using develop_test_log::logCount;

constexpr int kThreads = 8;

// Runs `call` on kThreads threads released together; returns what each got.
template <class Call> std::vector<dv::DevelopEffectRef> together(Call call) {
  std::atomic<bool> go{false};
  std::vector<dv::DevelopEffectRef> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      got[t] = call(t);
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  return got;
}

TEST(DevelopEffectsConcurrency, FirstCallersShareOneBuild) {
  std::atomic<int> plainBuilds{0}, ceilingBuilds{0};
  // The build stands in for a compile, which takes a while: the other callers arrive during it.
  dv::setDevelopEffectBuildHook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    ++(kind == dv::DevelopEffectKind::plain ? plainBuilds : ceilingBuilds);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the compile's work
    return std::nullopt;
  });
  dv::DevelopEffectSlots slots;
  const auto got = together([&](int t) { return slots.forCeiling(t % 2 == 1); });
  dv::setDevelopEffectBuildHook({});
  EXPECT_EQ(plainBuilds.load(), 1);
  EXPECT_EQ(ceilingBuilds.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_NE(got[t], nullptr);
    EXPECT_EQ(got[t], got[t % 2]) << t;
    EXPECT_EQ(got[t]->ceilingVariant(), t % 2 == 1);
  }
}

TEST(DevelopEffectsConcurrency, ProcessSlotGivesEveryThreadTheSameEffect) {
  const auto got = together([](int) { return dv::developEffect(); });
  ASSERT_NE(got[0], nullptr);
  for (const dv::DevelopEffectRef& e : got) EXPECT_EQ(e, got[0]);
}

TEST(DevelopEffectsConcurrency, FailedBuildUnderContentionReportsOnce) {
  std::atomic<int> builds{0};
  dv::setDevelopEffectBuildHook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind == dv::DevelopEffectKind::ceiling) return std::nullopt;
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the compile's work
    return "contended failure";
  });
  const std::string line = "[cameraraw] [JWRawDevelopCore] SkSL error: contended failure";
  const int before = logCount(line);
  dv::DevelopEffectSlots slots;
  const auto got = together([&](int) { return slots.plain(); });
  dv::setDevelopEffectBuildHook({});
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(logCount(line) - before, 1);
  for (const dv::DevelopEffectRef& e : got) EXPECT_EQ(e, nullptr);
}

} // namespace develop_effects_concurrency_test
