// SPDX-License-Identifier: GPL-3.0-or-later
// The Cache tab over a fake cache and scheduler on the test clock: the badge before and after the
// summary, a photo without levels, the queue line and its paths, an absent cache or scheduler,
// and one refresh chain after stop and start.
#include "browser/inspector/cache_tab.h"
#include "browser/inspector/inspector_format.h"
#include "tests/browser/inspector/status_fakes.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;

// Both tests' doubles and the tab live here. The tab is declared after the sources, so it is
// destroyed before them.
class CacheTabTest : public InspectorTabFixture {
protected:
  FakeSources sources;
  NanoInspectorCacheTab tab;

  // The order matters: the tab is stopped first so that it asks for nothing more, then the status
  // worker is drained so that no job still runs, and only then does the base fixture take down
  // what such a job could use.
  void TearDown() override {
    tab.stop();
    drainWorker(postStatusWork);
    InspectorTabFixture::TearDown();
  }
  // Selecting alone does not tell the tab anything in these tests; the event does, and settling
  // then lets the status result arrive. The tab has to be started before this is called.
  void selectPhoto(const std::string& path) {
    select(path);
    tab.event(kCurrentItemChanged, {});
    settleStatus(services);
  }
  // One entry for each resolution, in the order of allResolutions(), none of them made. Tests
  // overwrite entries by position: index 0 is the 256 px level and index 2 the 1024 px one.
  static std::vector<FakeCache::LevelStatus> noLevels() {
    std::vector<FakeCache::LevelStatus> out;
    for (pm::cache::Resolution r : pm::cache::allResolutions()) out.push_back({r, false, 0, std::nullopt});
    return out;
  }
};

TEST_F(CacheTabTest, WithoutAPhotoOnlyTheSentenceShowsAndTheBadgeWaitsForTheSummary) {
  sources.cache.sources = 1234;
  sources.cache.bytes = 1500000;
  tab.start(counter());
  // The bytes are the UTF-8 form of an ellipsis, which stands in the badge until the first summary
  // has come back from the worker.
  EXPECT_EQ(tab.badgeText(), "\xE2\x80\xA6");
  EXPECT_EQ(lineTexts(built(tab)), (std::vector<std::string>{"4|No image selected"}));
  EXPECT_EQ(built(tab).lines[0].titleTint, tint::secondary);
  settleStatus(services);
  // Sizes count in thousands, not in 1024s: 1500000 bytes read as 1.5 MB.
  EXPECT_EQ(tab.badgeText(), "1,234 images \xC2\xB7 1.5 MB \xC2\xB7 no limit");
  EXPECT_GE(changes, 1);
  EXPECT_EQ(lineTexts(built(tab)), (std::vector<std::string>{"4|No image selected"}));
}

TEST_F(CacheTabTest, TheBadgeFollowsTheCacheFillingWhileTheTabIsShown) {
  sources.cache.sources = 0;
  sources.cache.bytes = 186;
  tab.start(counter());
  settleStatus(services);
  EXPECT_EQ(tab.badgeText(), "0 images \xC2\xB7 186 bytes \xC2\xB7 no limit");
  sources.cache.sources = 640;
  sources.cache.bytes = 21000000;
  // Runs kSummaryEvery - 1 ticks. Each one refreshes the tab, yet the badge must keep the old sum
  // although the fake cache has already grown.
  for (int tick = 1; tick < NanoInspectorCacheTab::kSummaryEvery; ++tick) {
    services.queue.advance(NanoInspectorCacheTab::kRefreshInterval);
    settleStatus(services);
  }
  EXPECT_EQ(tab.badgeText(), "0 images \xC2\xB7 186 bytes \xC2\xB7 no limit")
      << "summed every few seconds only";
  // This is tick number kSummaryEvery, the first one that sums the cache up again.
  services.queue.advance(NanoInspectorCacheTab::kRefreshInterval);
  settleStatus(services);
  EXPECT_EQ(tab.badgeText(), "640 images \xC2\xB7 21 MB \xC2\xB7 no limit");
}

TEST_F(CacheTabTest, APhotoWithoutLevelsShowsFourDashedFactsAndNoQueue) {
  sources.cache.levels["/p/IMG_1.jpg"] = noLevels();
  tab.start(counter());
  selectPhoto("/p/IMG_1.jpg");
  const NanoInspectorDoc doc = built(tab);
  EXPECT_EQ(lineTexts(doc),
            (std::vector<std::string>{"2|IMG_1.jpg", "3|256 px|not generated", "3|512 px|not generated",
                                      "3|1024 px|not generated", "3|2048 px|not generated"}));
  EXPECT_EQ(doc.lines[0].fontSize, 12);
  for (size_t i = 1; i < doc.lines.size(); ++i) {
    EXPECT_EQ(doc.lines[i].symbol, "circle.dashed");
    EXPECT_EQ(doc.lines[i].symbolTint, tint::secondary);
    EXPECT_EQ(doc.lines[i].valueTint, tint::secondary);
  }
}

TEST_F(CacheTabTest, MadeLevelsShowTheirSizeAndTime) {
  std::vector<FakeCache::LevelStatus> levels = noLevels();
  // Level i lands on document line i + 1, below the file name: this one is checked at lines[1],
  // and levels[2] at lines[3].
  levels[0] = {pm::cache::Resolution::r256, true, 31000, 1.7e9};
  levels[2] = {pm::cache::Resolution::r1024, true, 250000, std::nullopt};
  sources.cache.levels["/p/a.jpg"] = levels;
  tab.start(counter());
  selectPhoto("/p/a.jpg");
  const NanoInspectorDoc doc = built(tab);
  ASSERT_EQ(doc.lines.size(), 5u);
  EXPECT_EQ(doc.lines[1].value, "31 KB");
  EXPECT_EQ(doc.lines[1].symbol, "checkmark.circle.fill");
  EXPECT_EQ(doc.lines[1].symbolTint, tint::green);
  EXPECT_EQ(doc.lines[1].valueTint, tint::primary);
  // The expected text comes from the same formatter, so the check does not depend on how this
  // machine writes the time. The next check rules out that two empty strings merely match.
  EXPECT_EQ(doc.lines[1].detail, formatClockTime(1.7e9));
  EXPECT_FALSE(doc.lines[1].detail.empty());
  EXPECT_EQ(doc.lines[3].value, "250 KB");
  EXPECT_EQ(doc.lines[3].detail, "") << "no time known";
}

TEST_F(CacheTabTest, TheQueueLineCountsWaitingWorkAndListsItsPhotos) {
  // The number shown is the first two counts plus the scheduler's pending: 2 + 1 + 3 gives 6. The
  // third count adds nothing to it but still makes the line appear, as "queue 0"; with everything
  // at zero there is no line at all.
  const struct {
    pm::browser::inspector::CacheWorkCounts counts;
    int pending;
    std::vector<std::string> queued, upcoming;
    std::vector<std::string> tail; // the lines after the four levels
  } cases[] = {
      {{}, 0, {}, {}, {}},
      {{0, 0, 1, 0, 0}, 0, {}, {}, {"4|queue 0"}},
      {{2, 1, 0, 0, 0},
       3,
       {"/p/b.jpg", "/p/c.jpg"},
       {"/p/d.jpg"},
       {"4|queue 6", "4|/p/b.jpg", "4|/p/c.jpg", "4|/p/d.jpg"}},
      {{500, 2000, 0, 0, 0}, 0, {}, {}, {"4|queue 2500"}},
  };
  sources.cache.levels["/p/a.jpg"] = noLevels();
  tab.start(counter());
  select("/p/a.jpg");
  // One tab goes through all cases, so each case also proves that the lines of the one before are
  // gone: the last lists no paths after the third listed three.
  for (const auto& c : cases) {
    {
      // The inner block gives the lock back before the tab is told to refresh, so the worker is
      // not held up by it.
      auto l = sources.cache.lock();
      sources.cache.counts = c.counts;
      sources.cache.queued = c.queued;
    }
    sources.scheduler.pending = c.pending;
    sources.scheduler.upcoming = c.upcoming;
    tab.event(kCurrentItemChanged, {});
    settleStatus(services);
    const NanoInspectorDoc doc = built(tab);
    const std::vector<std::string> lines = lineTexts(doc);
    // Keeps begin() + 5 below from running past the end.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), c.tail) << c.tail.size();
    for (size_t i = 5; i < doc.lines.size(); ++i) {
      EXPECT_TRUE(doc.lines[i].monospaced);
      EXPECT_EQ(doc.lines[i].fontSize, 10);
      EXPECT_EQ(doc.lines[i].keepEnd, i > 5) << "paths keep their end";
    }
  }
}

TEST_F(CacheTabTest, AnAbsentCacheOrSchedulerLeavesThePhotoWithoutFacts) {
  // Exactly one of the two is absent in each round. Neither round may query the levels, so the
  // cache alone is not enough for the facts.
  for (const bool cacheAbsent : {true, false}) {
    sources.haveCache = !cacheAbsent;
    sources.haveScheduler = cacheAbsent;
    sources.cache.levels["/p/a.jpg"] = noLevels();
    // A new tab for each round, so its badge starts without a sum left over from the round before.
    // TearDown stops only the fixture's tab, hence the stop at the end of the round.
    NanoInspectorCacheTab fresh;
    fresh.start(counter());
    select("/p/a.jpg");
    fresh.event(kCurrentItemChanged, {});
    settleStatus(services);
    EXPECT_EQ(lineTexts(built(fresh)), (std::vector<std::string>{"2|a.jpg"})) << cacheAbsent;
    EXPECT_EQ(sources.cache.levelQueries, 0);
    if (cacheAbsent) EXPECT_EQ(fresh.badgeText(), "\xE2\x80\xA6") << "never summed up";
    fresh.stop();
  }
}

TEST_F(CacheTabTest, StopThenStartLeavesOneRefreshChain) {
  sources.cache.levels["/p/a.jpg"] = noLevels();
  select("/p/a.jpg");
  tab.start(counter());
  tab.stop();
  tab.start(counter());
  settleStatus(services);
  const int before = sources.cache.levelQueries;
  // Both starts sent off a query, and the first still runs although its tab was stopped meanwhile.
  EXPECT_EQ(before, 2);
  for (int tick = 1; tick <= 3; ++tick) {
    services.queue.advance(NanoInspectorCacheTab::kRefreshInterval);
    settleStatus(services);
    // Had the first start's chain survived the stop, each tick would add two queries instead of
    // one.
    EXPECT_EQ(sources.cache.levelQueries, before + tick) << "one refresh a tick";
  }
  EXPECT_EQ(services.queue.pendingTimers(), 1u);
  tab.stop();
  // A timer left behind by stop would fire here and raise the count beyond before + 3.
  services.queue.advance(NanoInspectorCacheTab::kRefreshInterval);
  settleStatus(services);
  EXPECT_EQ(sources.cache.levelQueries, before + 3);
  EXPECT_EQ(services.queue.pendingTimers(), 0u);
}

TEST_F(CacheTabTest, AResultArrivingAfterStopIsDropped) {
  sources.cache.levels["/p/a.jpg"] = noLevels();
  select("/p/a.jpg");
  tab.start(counter());
  tab.stop();
  settleStatus(services);
  // The title comes from the selection; the four level lines, which the dropped result would have
  // brought, stay away.
  EXPECT_EQ(lineTexts(built(tab)), (std::vector<std::string>{"2|a.jpg"}));
}

} // namespace
} // namespace pm::test
