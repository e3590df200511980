// SPDX-License-Identifier: GPL-3.0-or-later
// Background jobs and polling waits on the UI thread.
#include "mcp/background.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace pm::mcp {
namespace {

class BackgroundTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(pm::installUiThread()); }
  void TearDown() override {
    failThreadStartsForTesting(false);
    pm::stopUiThread();
  }
};

TEST_F(BackgroundTest, WaitsTestOnTheUiThreadUntilTrueOrTimedOut) {
  struct Case {
    double timeout, interval, delay;
    int trueFromCall; // 0: never
    bool expected;
    int minCalls;
  };
  const Case cases[] = {
      {1.0, 0.01, 0.05, 1, true, 1}, // already true: answered after the delay, not inline
      {0.0, 0.01, 0.0, 0, false, 1}, // no time: tested once, then false
      {0.3, 0.02, 0.0, 3, true, 3},  // becomes true on a later step
      {0.1, 0.02, 0.0, 0, false, 2}, // times out
  };
  for (const Case& k : cases) {
    auto calls = std::make_shared<int>(0);
    auto result = std::make_shared<std::optional<bool>>();
    const std::thread::id ui = std::this_thread::get_id();
    waitUntil(
        k.timeout,
        [=] {
          EXPECT_EQ(std::this_thread::get_id(), ui);
          ++*calls;
          return k.trueFromCall && *calls >= k.trueFromCall;
        },
        [=](bool ok) { *result = ok; }, k.interval, k.delay);
    EXPECT_EQ(*calls, 0); // never inside the call
    for (int i = 0; i < 6000 && !result->has_value(); ++i) test::pumpUi(0.005);
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, k.expected);
    EXPECT_GE(*calls, k.minCalls);
  }
}

TEST_F(BackgroundTest, WorkRunsOnItsOwnThreadOrInlineWhenNoneStarts) {
  for (bool fail : {false, true}) {
    failThreadStartsForTesting(fail);
    std::atomic<bool> done{false};
    std::atomic<bool> otherThread{false};
    const std::thread::id caller = std::this_thread::get_id();
    background(
        [&] {
          otherThread = std::this_thread::get_id() != caller;
          return textResult("w");
        },
        [&](ToolResult r) {
          EXPECT_EQ(r.content.at(0).text, "w");
          done = true;
        });
    if (fail) {
      EXPECT_TRUE(done); // answered before background returned
    }
    EXPECT_TRUE(pm::test::eventually([&] { return done.load(); }));
    EXPECT_EQ(otherThread.load(), !fail);
  }
}

} // namespace
} // namespace pm::mcp
