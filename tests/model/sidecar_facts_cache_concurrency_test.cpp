// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar facts cache's parallel reader: worker counts, cancellation, results by the paths
// as passed, concurrent readers.
#include "model/sidecar_facts_cache.h"

#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using pm::model::SidecarBasic;
using pm::model::SidecarFactsCache;
namespace facts_hooks = pm::model::sidecar_facts_testing;

// Drives the cache's bulk read over small files in temporary directories and checks how many
// helper threads it takes, how often it calls the reader and what the returned map holds. The
// cache is one shared object for the whole process, so the fixture empties it before and after
// each test. The faked hardware thread count is process-wide too and must be set before the read
// it is meant to shape. Files hold a single "x" because the readers passed here make up their
// facts without opening them.
class ReadManyTest : public ::testing::Test {
protected:
  void SetUp() override { SidecarFactsCache::shared().clear(); }
  void TearDown() override {
    facts_hooks::setHardwareThreads(0);
    SidecarFactsCache::shared().clear();
  }
  std::vector<std::string> makeSidecars(int count, const std::string& name) {
    const std::string dir = pm::test::makeTempDir(name);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(dir + "/p" + std::to_string(i) + ".xmp");
      EXPECT_TRUE(pm::test::writeFile(paths.back(), "x"));
    }
    return paths;
  }
};

TEST_F(ReadManyTest, WorkersAreCappedByPathsAndHardwareThreads) {
  const struct {
    unsigned hardware;
    int paths;
    // Expected helpers are the smaller of the two numbers, less one for the calling thread: 8
    // threads and 3 paths give 2, 2 threads and 50 paths give 1.
    size_t extra;
  } cases[] = {{8, 3, 2}, {8, 1, 0}, {2, 50, 1}, {1, 5, 0}};
  for (const auto& c : cases) {
    facts_hooks::setHardwareThreads(c.hardware);
    const auto paths = makeSidecars(c.paths, "workers");
    std::atomic<int> reads{0};
    const auto result = SidecarFactsCache::shared().readMany(
        paths,
        [&reads](const std::string&) {
          ++reads;
          return SidecarBasic{true, 1, std::nullopt};
        },
        nullptr);
    EXPECT_EQ(facts_hooks::lastExtraThreads(), c.extra) << c.hardware << " threads, " << c.paths << " paths";
    EXPECT_EQ(reads.load(), c.paths);
    EXPECT_EQ(result.size(), static_cast<size_t>(c.paths));
  }
}

TEST_F(ReadManyTest, ACancelGivesAnEmptyMapAndMissingSidecarsHaveNoEntry) {
  const auto one = makeSidecars(1, "cancel");
  int reads = 0;
  // The cancel test already answers true on its first call, so it has to be asked before the first
  // read for the count to stay 0.
  const auto cancelled = SidecarFactsCache::shared().readMany(
      one,
      [&reads](const std::string&) {
        ++reads;
        return SidecarBasic{};
      },
      [] { return true; });
  EXPECT_TRUE(cancelled.empty());
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(SidecarFactsCache::shared().readMany({}, nullptr, nullptr).empty());

  // Keys are the paths as passed (not normalised); a missing sidecar is left out.
  auto paths = makeSidecars(2, "spelling");
  const std::string spelled = pm::path::parent(paths[0]) + "/./" + pm::path::lastComponent(paths[0]);
  const auto result =
      SidecarFactsCache::shared().readMany({spelled, paths[1] + ".missing"}, nullptr, nullptr);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.count(spelled), 1u);
  EXPECT_FALSE(result.at(spelled).present) << "without a reader the facts are not present";
}

TEST_F(ReadManyTest, ManyWorkersFillTheCacheOnce) {
  facts_hooks::setHardwareThreads(6);
  const auto paths = makeSidecars(300, "many");
  std::atomic<int> reads{0};
  // Several workers call this at once, hence the atomic counter. The rating comes from the path's
  // length, so facts filed under a path of another length can show up in the lookups below.
  auto reader = [&reads](const std::string& path) {
    ++reads;
    return SidecarBasic{true, static_cast<int>(path.size() % 5), std::nullopt};
  };
  const auto first = SidecarFactsCache::shared().readMany(paths, reader, [] { return false; });
  EXPECT_EQ(first.size(), 300u);
  EXPECT_EQ(reads.load(), 300);
  for (const std::string& p : paths) {
    const auto found = SidecarFactsCache::shared().lookup(p);
    ASSERT_EQ(found.state, SidecarFactsCache::LookupState::hit) << p;
    EXPECT_EQ(found.facts->rating, static_cast<int>(p.size() % 5));
  }
  // A cancel that comes later stops the rest: at most the paths before the next test are read.
  std::atomic<int> asked{0};
  reads = 0;
  // The first question gets false and later ones true, whichever worker asks. At one question per
  // 64 paths, 300 paths need at most 5: four full blocks make 256, and 44 remain.
  const auto partial = SidecarFactsCache::shared().readMany(paths, reader, [&asked] { return ++asked > 1; });
  EXPECT_LT(partial.size(), 300u);
  EXPECT_LE(asked.load(), 5) << "the cancel test runs once per 64 paths";
}

} // namespace
