// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the watcher thread: purges under memory pressure (memory texts fed through the test
// hook) and the lines about a call into a plug-in that does not come back.
#include "develop/ofx/memory_watcher.h"

#include "develop/ofx/action_caller.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using ofxtest::countOf;
using ofxtest::logText;
using ofxtest::waitForLog;

// 3,200,000 kB installed: below 100,000 kB available is low, from 300,000 kB plentiful.
std::string meminfo(long availableKb) {
  // Only the available figure varies. The free figure stays at 10000 kB, below the low limit, so a
  // level taken from it would be low in every case.
  return "MemTotal:        3200000 kB\nMemFree:          10000 kB\nMemAvailable:   " +
         std::to_string(availableKb) + " kB\n";
}

// Hands out the texts in order, then repeats the last; counts the reads.
struct MemoryTexts {
  // Guards the read counter, which the watcher thread raises in next() while the test thread polls
  // it.
  std::mutex lock;
  std::vector<std::string> texts;
  size_t reads = 0;

  std::string next() {
    std::lock_guard<std::mutex> guard(lock);
    // With eight texts the ninth read has index 8, which is held at 7, the last text. The list
    // must not be empty, or there would be no last text to repeat.
    const size_t at = std::min(reads++, texts.size() - 1);
    return texts[at];
  }
  size_t readCount() {
    std::lock_guard<std::mutex> guard(lock);
    return reads;
  }
};

void waitForReads(MemoryTexts& texts, size_t count) {
  pm::test::withinTime("the watcher reading memory",
                       [&] { return pm::test::eventually([&] { return texts.readCount() >= count; }); });
}

TEST(OfxWatcher, MemoryLevels) {
  struct Case {
    long available;
    jwofx::MemoryLevel level;
  };
  using L = jwofx::MemoryLevel;
  // The values sit on both sides of each limit: 99999 is still low and 100000 already middle,
  // 299999 is middle and 300000 plentiful.
  for (const Case& c : {Case{0, L::low}, Case{99999, L::low}, Case{100000, L::middle},
                        Case{299999, L::middle}, Case{300000, L::plentiful}, Case{3200000, L::plentiful}})
    EXPECT_EQ(jwofx::memoryLevel(pm::platform::memoryStatusFromMeminfo(meminfo(c.available))), c.level)
        << c.available;
  EXPECT_EQ(jwofx::memoryLevel(pm::platform::MemoryStatus{}), L::middle) << "no status, no pressure";
}

TEST(OfxWatcher, LowMemoryPurgesOnceUntilMemoryIsPlentifulAgain) {
  static MemoryTexts& texts = *new MemoryTexts; // the watcher outlives the test
  // Low twice purges once; middle does not re-arm; plentiful does.
  texts.texts = {meminfo(1000000), meminfo(50000),   meminfo(50000), meminfo(200000),
                 meminfo(50000),   meminfo(1000000), meminfo(50000), meminfo(50000)};
  static std::atomic<int> purges{0};
  // The source and the timing are set before the watcher starts, so its first reading already
  // comes from the list.
  jwofx::detail::setMeminfoSourceForTesting([] { return texts.next(); });
  jwofx::detail::setWatcherTimingForTesting(2ms, 30s);
  jwofx::startMemoryPressureWatcher([] { purges.fetch_add(1); });
  // Adding 100 makes a wrongly accepted second callback stand out from a wrong number of purges by
  // the first.
  jwofx::startMemoryPressureWatcher([] { purges.fetch_add(100); }); // only the first start counts
  // A read is counted when its text is handed out, before the watcher has acted on it. Waiting for
  // two reads beyond the list makes sure the eighth text has been dealt with.
  waitForReads(texts, texts.texts.size() + 2);
  // The first 50000 purges, the next does not, 200000 changes nothing and so the third 50000 is
  // silent too. 1000000 arms the watcher again, the following 50000 purges a second time and the
  // last one does not.
  EXPECT_EQ(purges.load(), 2);
  EXPECT_EQ(countOf(logText(),
                    "[ofx] [OFX] memory pressure (critical) — PurgeCaches to every instance, warm ones "
                    "dropped\n"),
            2u);
}

TEST(OfxWatcher, WithoutAFirstMemoryStatusNoMemoryIsWatched) {
  static MemoryTexts& texts = *new MemoryTexts; // the watcher outlives the test
  // The second text is low memory, so a watcher that went on reading would purge and fail the
  // checks below.
  texts.texts = {"no meminfo here", meminfo(50000)};
  static std::atomic<int> purges{0};
  jwofx::detail::setMeminfoSourceForTesting([] { return texts.next(); });
  jwofx::detail::setWatcherTimingForTesting(2ms, 30s);
  jwofx::startMemoryPressureWatcher([] { purges.fetch_add(1); });
  waitForReads(texts, 1);
  const uint64_t ticks = jwofx::detail::watcherTicksForTesting();
  // The ticks show that the thread is still running, so a read count of 1 means that it gave up on
  // memory and not that it had no time to read.
  ASSERT_TRUE(pm::test::eventually([&] { return jwofx::detail::watcherTicksForTesting() >= ticks + 50; }));
  EXPECT_EQ(texts.readCount(), 1u) << "fifty ticks later";
  EXPECT_EQ(purges.load(), 0);
  EXPECT_EQ(countOf(logText(), "memory pressure"), 0u) << "and nothing is said";
}

TEST(OfxWatcher, ACallThatDoesNotComeBackIsReportedAndSoIsItsEnd) {
  jwofx::detail::setWatcherTimingForTesting(10ms, 300ms);
  // An empty callback is enough here, as this test is about calls into a plug-in and not about
  // purges.
  jwofx::startMemoryPressureWatcher({});
  const auto plugins = ofxtest::probePlugins(
      {"plugin org.test.stuck 1 0", "on OfxActionLoad return 0", "on OfxImageEffectActionRender block"});
  // The render blocks until the probe is released, so it needs a thread of its own while the test
  // follows the log. That thread holds the host lock throughout, and the test thread must not wait
  // for it before the release.
  std::thread renderer([&] {
    std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
    jwofx::PluginScope scope("org.test.stuck");
    jwofx::callAction(plugins[0], kOfxActionLoad, nullptr, nullptr, nullptr); // quick: never reported
    jwofx::callAction(plugins[0], kOfxImageEffectActionRender, nullptr, nullptr, nullptr);
  });
  const std::string waiting =
      "[ofx] [OFX] plug-in 'org.test.stuck' has been in OfxImageEffectActionRender for ";
  const std::string returned =
      "[ofx] [OFX] plug-in 'org.test.stuck' returned from OfxImageEffectActionRender after ";
  // The result is kept instead of asserted: leaving the test here would destroy a thread that is
  // still joinable, which ends the process.
  const bool reported = waitForLog(waiting);
  EXPECT_EQ(countOf(logText(), returned), 0u) << "still running";
  // The release has to come before the join whether or not a report was seen, since the blocked
  // render could not finish otherwise.
  ofxtest::probe().configure({"release"});
  if (reported) waitForLog(returned);
  renderer.join();
  const std::string log = logText();
  EXPECT_EQ(countOf(log, "org.test.stuck' has been in"), 1u) << "reported once";
  EXPECT_EQ(countOf(log, "OfxActionLoad"), 0u);
  // A missing text is found at npos, the largest value, so a missing first line fails here, while
  // a missing second line is left to the last check.
  EXPECT_LT(log.find(waiting), log.find(returned));
  EXPECT_THAT(
      log, testing::ContainsRegex("has been in OfxImageEffectActionRender for [0-9]+ s — the host waits for "
                                  "it\n"));
  EXPECT_THAT(log, testing::ContainsRegex("returned from OfxImageEffectActionRender after [0-9]+ s\n"));
}

} // namespace
