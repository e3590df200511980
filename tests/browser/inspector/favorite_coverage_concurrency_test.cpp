// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite coverage passes on foundation's concurrent queue, over a fake cache and catalog
// on a test clock: no favourite, a removed favourite, a change of level, deliveries every 4,000
// tested files, a cancel during a pass and a request dropped while it runs, the pause after a
// pass, and a pass that cannot get a thread.
#include "browser/inspector/favorite_coverage.h"
#include "foundation/dispatch.h"
#include "tests/browser/inspector/status_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;
using Favorite = FavoriteCoverageWorker::Favorite;

class CoverageTest : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeSources sources;
  FavoriteCoverageWorker worker;
  std::vector<std::vector<CoverageRow>> deliveries;

  void TearDown() override {
    sources.cache.release();
    waitIdle();
  }
  FavoriteCoverageWorker::Delivery record() {
    return [this](std::vector<CoverageRow> rows) { deliveries.push_back(std::move(rows)); };
  }
  // Waits for the pass to end and hands its rows over.
  void waitIdle() {
    ASSERT_TRUE(pm::test::eventually([&] { return !worker.isRunning(); }));
    services.queue.run();
  }
  // The pass over favourites at level, once the pause after the last one has passed.
  void pass(const std::vector<Favorite>& favourites, int32_t level = 512) {
    sources.clock = sources.clock + 1000;
    worker.run(favourites, level, record());
    waitIdle();
  }
  static std::vector<std::string> files(const std::string& folder, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(folder + "/" + std::to_string(i) + ".jpg");
    return out;
  }
};

TEST_F(CoverageTest, NoFavouriteDeliversAnEmptyList) {
  pass({});
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_TRUE(deliveries[0].empty());
}

TEST_F(CoverageTest, CoveredFilesAreRememberedUntilTheLevelChanges) {
  sources.catalog.files["/f/A"] = files("/f/A", 3);
  sources.cache.covered = {"/f/A/0.jpg@512", "/f/A/1.jpg@512", "/f/A/0.jpg@1024"};
  pass({{"/f/A", "A"}});
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (std::vector<CoverageRow>{{"/f/A", "A", 3, 2, false}}));
  EXPECT_EQ(sources.cache.coverageTests, 3);
  // Within the listing's lifetime only the uncovered file is tested again.
  pass({{"/f/A", "A"}});
  EXPECT_EQ(sources.cache.coverageTests, 4);
  EXPECT_EQ(sources.catalog.listings().size(), 2u) << "each pass listed again (the clock moved 1000 s)";
  // Another level starts over.
  pass({{"/f/A", "A"}}, 1024);
  EXPECT_EQ(sources.cache.coverageTests, 7);
  EXPECT_EQ(deliveries.back(), (std::vector<CoverageRow>{{"/f/A", "A", 3, 1, false}}));
}

TEST_F(CoverageTest, AListingIsUsedAgainFor120Seconds) {
  sources.catalog.files["/f/A"] = files("/f/A", 2);
  for (const auto& [at, listings] :
       std::vector<std::pair<double, size_t>>{{0, 1}, {6, 1}, {120, 1}, {126, 2}}) {
    sources.clock = at;
    worker.run({{"/f/A", "A"}}, 512, record());
    waitIdle();
    EXPECT_EQ(sources.catalog.listings().size(), listings) << at;
  }
  EXPECT_EQ(deliveries.size(), 4u);
}

TEST_F(CoverageTest, ARemovedFavouriteIsForgottenAtTheNextPass) {
  sources.catalog.files["/f/A"] = files("/f/A", 1);
  sources.catalog.files["/f/B"] = files("/f/B", 2);
  const std::vector<Favorite> both = {{"/f/A", "A"}, {"/f/B", "B"}};
  sources.clock = 0;
  worker.run(both, 512, record());
  waitIdle();
  sources.clock = 6;
  worker.run({{"/f/A", "A"}}, 512, record());
  waitIdle();
  EXPECT_EQ(deliveries.back(), (std::vector<CoverageRow>{{"/f/A", "A", 1, 0, false}}));
  // B comes back within the listing's lifetime: it was forgotten, so it is listed again.
  sources.clock = 12;
  worker.run(both, 512, record());
  waitIdle();
  EXPECT_EQ(sources.catalog.listings(), (std::vector<std::string>{"/f/A", "/f/B", "/f/B"}));
  EXPECT_EQ(deliveries.back()[1], (CoverageRow{"/f/B", "B", 2, 0, false}));
}

TEST_F(CoverageTest, TenThousandFilesDeliverAfter4000And8000ThenTheFinalRows) {
  sources.catalog.files["/f/Big"] = files("/f/Big", 10000);
  pass({{"/f/Big", "Big"}, {"/f/Next", "Next"}});
  ASSERT_EQ(deliveries.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(deliveries[size_t(i)][0], (CoverageRow{"/f/Big", "Big", 10000, 0, true})) << i;
    EXPECT_EQ(deliveries[size_t(i)][1], (CoverageRow{"/f/Next", "Next", std::nullopt, 0, true}))
        << "no entry yet";
  }
  EXPECT_EQ(deliveries[2], (std::vector<CoverageRow>{{"/f/Big", "Big", 10000, 0, false},
                                                     {"/f/Next", "Next", std::nullopt, 0, false}}));
}

TEST_F(CoverageTest, ACancelledPassDeliversNothingMoreAndARequestMeanwhileIsDropped) {
  sources.catalog.files["/f/A"] = files("/f/A", 9000);
  sources.catalog.files["/f/B"] = files("/f/B", 5);
  {
    auto l = sources.cache.lock();
    sources.cache.blockTests = true;
    sources.cache.blockAfter = 100;
  }
  worker.run({{"/f/A", "A"}, {"/f/B", "B"}}, 512, record());
  sources.cache.waitUntilBlocked();
  worker.cancel();
  // The tab's start right after its stop: the pass still runs, so the request is dropped.
  worker.run({{"/f/B", "B"}}, 512, record());
  sources.cache.release();
  waitIdle();
  EXPECT_TRUE(deliveries.empty());
  EXPECT_LE(sources.cache.coverageTests, 4000) << "stopped at its first look";
  EXPECT_EQ(sources.catalog.listings(), (std::vector<std::string>{"/f/A"})) << "B never counted";
  // The ended pass still holds the next one back by its own time.
  worker.run({{"/f/B", "B"}}, 512, record());
  EXPECT_FALSE(worker.isRunning());
  sources.clock = sources.clock + FavoriteCoverageWorker::kMinimumPause;
  worker.run({{"/f/B", "B"}}, 512, record());
  waitIdle();
  ASSERT_EQ(deliveries.size(), 1u);
}

TEST_F(CoverageTest, APassHoldsTheNextOneBackForThreeTimesItsDuration) {
  sources.catalog.files["/f/A"] = files("/f/A", 1);
  sources.catalog.listingSeconds = 4; // the listing takes 4 s on the test clock
  sources.clock = 0;
  worker.run({{"/f/A", "A"}}, 512, record());
  waitIdle();
  // Ended at 4: the next pass may start at 4 + 3 × 4.
  for (const auto& [at, runs] :
       std::vector<std::pair<double, bool>>{{10, false}, {15.9, false}, {16, true}}) {
    sources.clock = at;
    const size_t before = deliveries.size();
    worker.run({{"/f/A", "A"}}, 512, record());
    waitIdle();
    EXPECT_EQ(deliveries.size() > before, runs) << at;
  }
  // A short pass still waits 5 s.
  sources.catalog.listingSeconds = 0;
  sources.clock = 1000;
  worker.run({{"/f/A", "A"}}, 512, record());
  waitIdle();
  sources.clock = 1004.9;
  const size_t before = deliveries.size();
  worker.run({{"/f/A", "A"}}, 512, record());
  EXPECT_FALSE(worker.isRunning());
  EXPECT_EQ(deliveries.size(), before);
}

TEST_F(CoverageTest, APassThatGetsNoThreadIsNotLeftRunning) {
  if (dispatch_get_global_queue()->workerCount() != 0)
    GTEST_SKIP() << "the concurrent queue already has workers";
  vxdispatch::failNextThreadStarts(1);
  worker.run({{"/f/A", "A"}}, 512, record());
  EXPECT_FALSE(worker.isRunning());
  // The next request gets its thread.
  pass({{"/f/A", "A"}});
  EXPECT_EQ(deliveries.size(), 1u);
}

} // namespace
} // namespace pm::test
