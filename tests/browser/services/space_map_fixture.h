// SPDX-License-Identifier: GPL-3.0-or-later
// A temp tree, a store of its own, a fake monotonic clock and captured delayed posts for the
// space map's indexer and listings.
#pragma once

#include "browser/services/space_map_indexer.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pm::test::spacemap {

namespace sm = pm::browser::inspector::spacemap;

// Gives each space map test its own tree and store, and replaces the indexer's clock and delayed
// posts so that time moves only when a test moves it. SetUp restarts the indexer before handing it
// the seams, and TearDown restarts it again before taking them away. Delayed work is kept in a
// list with its delay and runs only when a test calls it. The log is read from the length it had
// at the start, which leaves out the lines of earlier tests.
class SpaceMapTest : public ::testing::Test {
public:
  void SetUp() override {
    sm::restartIndexer();
    root = pm::test::makeTempDir("tree");
    store = std::make_unique<sm::SpaceMapIndex>(pm::test::makeTempDir("db") + "/spacemap.sqlite");
    // Each path reports the same class, so the results do not depend on the disk that holds the
    // temp folder.
    store->setVolumeClassSource([](const std::string&) { return 0; });
    sm::IndexerSeams seams;
    seams.index = store.get();
    seams.clock = [this] { return clockNow.load(); };
    seams.postAfter = [this](double delay, std::function<void()> work) {
      // The indexer may post from its own thread while the test reads the count.
      std::lock_guard lock(postedMutex);
      posted.emplace_back(delay, std::move(work));
    };
    sm::setIndexerSeams(std::move(seams));
    logStart = pm::test::readFile(pm::log::filePath()).size();
  }

  void TearDown() override {
    sm::restartIndexer();
    // The seams hold a raw pointer to the store and capture the fixture, so they are emptied
    // before either is destroyed.
    sm::setIndexerSeams({});
  }

  // A folder below the tree (and its parents).
  std::string dir(const std::string& rel) {
    const std::string path = root + "/" + rel;
    pm::test::run({"mkdir", "-p", path});
    return path;
  }
  // A file of n bytes below the tree.
  std::string file(const std::string& rel, size_t n) {
    const std::string path = root + "/" + rel;
    EXPECT_TRUE(pm::test::writeFile(path, std::string(n, 'x'))) << path;
    return path;
  }
  // The target need not exist, so this also makes dangling links.
  std::string link(const std::string& target, const std::string& rel) {
    const std::string path = root + "/" + rel;
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    return path;
  }
  // The log lines written since the test began, in category "spacemap".
  std::vector<std::string> spacemapLines() const {
    const std::string log = pm::test::readFile(pm::log::filePath());
    std::vector<std::string> lines;
    // If the log is now shorter than at the start, reading begins at its end and gives no lines.
    size_t at = std::min(logStart, log.size());
    const std::string tag = "[spacemap] ";
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      // A last line without a newline still counts.
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      const size_t t = line.find(tag);
      // What stands before the tag is cut off, so tests compare the message alone.
      if (t != std::string::npos) lines.push_back(line.substr(t + tag.size()));
      at = end + 1;
    }
    return lines;
  }
  int linesStartingWith(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : spacemapLines())
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  sm::FolderRecord record(const std::string& path) { return store->readFolder(path); }
  size_t postedCount() {
    std::lock_guard lock(postedMutex);
    return posted.size();
  }

  std::string root;
  std::unique_ptr<sm::SpaceMapIndex> store;
  // Atomic because the indexer's thread reads it while the test moves it.
  std::atomic<double> clockNow{1000.0};
  std::mutex postedMutex;
  std::vector<std::pair<double, std::function<void()>>> posted;
  size_t logStart = 0;
};

} // namespace pm::test::spacemap
