// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of dialog requests: queued through the main-thread runner (drained here as the UI thread
// would) and delivered to the plug-in whose call made them, from its action or its workers.
#include "develop/ofx/action_caller.h"
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using ofxtest::countOf;
using ofxtest::listPlugin;
using ofxtest::logText;
using ofxtest::probe;
using ofxtest::probePlugins;

// The UI thread's queue, drained by the test.
struct Drain {
  std::mutex lock;
  std::deque<std::function<void()>> jobs;

  void install() {
    jwofx::setMainThreadRunner([this](std::function<void()> job) {
      std::lock_guard<std::mutex> guard(lock);
      jobs.push_back(std::move(job));
    });
  }
  size_t size() {
    std::lock_guard<std::mutex> guard(lock);
    return jobs.size();
  }
  void runAll() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }
};

void render(OfxPlugin* plugin) {
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  jwofx::PluginScope scope(plugin->pluginIdentifier);
  EXPECT_EQ(jwofx::callAction(plugin, kOfxImageEffectActionRender, nullptr, nullptr, nullptr), kOfxStatOK);
}

TEST(OfxDialogs, DeliveredToThePluginFromItsActionAndItsWorkers) {
  jwofx::detail::setHardwareThreadsForTesting(8);
  const auto plugins = probePlugins({"plugin org.test.asker 1 0", "on OfxImageEffectActionRender dialog 11",
                                     "on OfxImageEffectActionRender multithread 4 22"});
  listPlugin(plugins[0]);
  Drain drain;
  drain.install();
  render(plugins[0]);
  EXPECT_EQ(drain.size(), 2u) << "queued without waiting";
  EXPECT_TRUE(probe().linesWith("OfxActionDialog").empty());
  EXPECT_EQ(probe().linesWith("dialog 22 stat=0 (from a worker)").size(), 1u);
  drain.runAll();
  const auto delivered = probe().linesWith("OfxActionDialog");
  EXPECT_THAT(delivered, testing::UnorderedElementsAre("org.test.asker action OfxActionDialog handle=11",
                                                       "org.test.asker action OfxActionDialog handle=22"));
  jwofx::setMainThreadRunner(nullptr);
}

// A request from a thread that runs no plug-in call carries no plug-in: it must not reach the plug-in
// that happens to be in a call elsewhere, with user data that is not its own.
TEST(OfxDialogs, DroppedFromAPluginsOwnThreadAndAfterItsEntryIsGone) {
  jwofx::traceOn = true;
  const auto plugins =
      probePlugins({"plugin org.test.busy 1 0", "on OfxImageEffectActionRender thread-dialog 33",
                    "plugin org.test.gone 1 0", "on OfxImageEffectActionRender dialog 44"});
  listPlugin(plugins[0]);
  listPlugin(plugins[1]);
  Drain drain;
  drain.install();
  render(plugins[0]);
  render(plugins[1]);
  EXPECT_EQ(jwofx::dialogSuite.RequestDialog(reinterpret_cast<void*>(intptr_t{55})), kOfxStatOK)
      << "between calls, from a thread that runs none";
  EXPECT_EQ(drain.size(), 3u);
  {
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    jwofx::pluginList.erase(jwofx::pluginList.begin() + 1); // a re-scan came first
  }
  drain.runAll();
  EXPECT_TRUE(probe().linesWith("OfxActionDialog").empty()) << probe().record();
  const std::string log = logText();
  EXPECT_EQ(countOf(log, "dialog  request from '' — queued for the main thread as OfxActionDialog\n"), 2u);
  EXPECT_EQ(countOf(log, "dialog  DROPPED — '' is no longer loaded (a re-scan came first)\n"), 2u);
  EXPECT_EQ(countOf(log, "dialog  DROPPED — 'org.test.gone' is no longer loaded (a re-scan came first)\n"),
            1u);
  jwofx::setMainThreadRunner(nullptr);
}

TEST(OfxDialogs, RequestsComeFromAnyThreadWithoutTheHostLock) {
  const auto plugins = probePlugins({"plugin org.test.many 1 0"});
  listPlugin(plugins[0]);
  Drain drain;
  drain.install();
  {
    // The host lock is held elsewhere (a render in progress): requests still return at once.
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    pm::test::withinTime("dialog requests while the host lock is held", [] {
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
          jwofx::PluginScope scope("org.test.many");
          for (int i = 0; i < 25; ++i)
            EXPECT_EQ(jwofx::dialogSuite.RequestDialog(reinterpret_cast<void*>(intptr_t(100 * t + i + 1))),
                      kOfxStatOK);
        });
      }
      for (std::thread& thread : threads) thread.join();
      return 0;
    });
  }
  EXPECT_EQ(drain.size(), 100u);
  drain.runAll();
  EXPECT_EQ(probe().linesWith("org.test.many action OfxActionDialog").size(), 100u);
  jwofx::setMainThreadRunner(nullptr);
}

} // namespace
