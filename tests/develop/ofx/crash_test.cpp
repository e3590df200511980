// SPDX-License-Identifier: GPL-3.0-or-later
// Death tests of the crash handler: a plug-in that crashes in an action ends the program, and the
// log and standard error say which plug-in and which action.
#include "develop/ofx/action_caller.h"
#include "develop/ofx/call_record.h"
#include "develop/ofx/host_install.h"
#include "foundation/in_flight.h"
#include "tests/develop/ofx/ofx_test_support.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

using ofxtest::logText;

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

void renderCrashing(const char* step) {
  jwofx::installHost();
  jwofx::detail::setHardwareThreadsForTesting(8);
  const auto plugins = ofxtest::probePlugins(
      {"plugin org.test.crasher 1 0", std::string("on OfxImageEffectActionRender ") + step});
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  jwofx::PluginScope scope("org.test.crasher");
  jwofx::callAction(plugins[0], kOfxImageEffectActionRender, nullptr, nullptr, nullptr);
}

TEST(OfxCrashDeathTest, APluginCrashingInAnActionLeavesTheCrashLine) {
  struct Case {
    const char* step;
    int signal;
  };
  // A worker of the multi-thread suite runs in no recorded call of its own: the render it serves
  // is named.
  for (const Case& c :
       {Case{"crash", SIGSEGV}, Case{"abort", SIGABRT}, Case{"multithread 3 0 crash", SIGSEGV}}) {
    const std::string line =
        "[OFX] plug-in 'org.test.crasher' crashed in OfxImageEffectActionRender (signal " +
        std::to_string(c.signal) + ")";
    EXPECT_DEATH(renderCrashing(c.step), escaped(line)) << c.step;
    // The handler appends to the log file itself, in the log's line format.
    EXPECT_THAT(logText(),
                testing::ContainsRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z \\[ofx\\] " +
                                       escaped(line) + "\n"))
        << c.step;
  }
}

// Another plug-in's call is in flight on another thread when one crashes: the marker the next
// start reads names both, the crashing one first.
TEST(OfxCrashDeathTest, TheMarkerNamesEveryPluginInFlight) {
  const std::string marker = pm::test::makeTempDir("marker") + "/in-flight";
  EXPECT_DEATH(
      {
        pm::inflight::openMarker(marker);
        std::atomic<bool> inCall{false};
        std::thread other([&] {
          jwofx::PluginCallRecord call("org.test.bystander", kOfxImageEffectActionBeginSequenceRender);
          inCall.store(true);
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1)); // in its call until the crash
        });
        other.detach();
        while (!inCall.load()) std::this_thread::yield();
        renderCrashing("crash");
      },
      "crashed in OfxImageEffectActionRender");
  const auto record = pm::inflight::parseMarker(pm::test::readFile(marker));
  ASSERT_TRUE(record);
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ((std::vector<Pair>{{"org.test.crasher", kOfxImageEffectActionRender},
                               {"org.test.bystander", kOfxImageEffectActionBeginSequenceRender}}),
            record->plugins);
}

TEST(OfxCrashDeathTest, ACrashOutsideAnyPluginCallNamesNoPlugin) {
  EXPECT_DEATH(
      {
        jwofx::installHost();
        std::raise(SIGSEGV);
      },
      testing::Not(testing::HasSubstr("crashed in")));
  EXPECT_THAT(logText(), testing::Not(testing::HasSubstr("crashed in")));
}

} // namespace
