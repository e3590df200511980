// SPDX-License-Identifier: GPL-3.0-or-later
// The space-map store called from several threads at once: every write lands whole, the
// ancestors' totals stay the sum of what was added, and reads of a file store go on while a
// write is under way.
#include "browser/controllers/space_map_index.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Each thread saves only its own folder "/r/t0" to "/r/t3", so the one contended row is their
// parent "/r", to which every save adds its difference.
TEST(SpaceMapIndexConcurrency, WritersOnManyThreadsKeepTheTotalsWhole) {
  using pm::browser::inspector::spacemap::ChildEntry;
  using pm::browser::inspector::spacemap::FolderRecord;
  using pm::browser::inspector::spacemap::SpaceMapIndex;
  SpaceMapIndex index(pm::test::makeTempDir("smc") + "/spacemap.sqlite");
  ASSERT_TRUE(index.persistent());
  constexpr int kThreads = 4, kSteps = 25;
  FolderRecord base;
  base.mtime = 1;
  base.complete = true;
  base.scannedAt = 1;
  std::vector<ChildEntry> rootChildren;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(index.saveFolder("/r/t" + std::to_string(t), base, std::vector<ChildEntry>{}, false));
    rootChildren.push_back({"t" + std::to_string(t), true, 0, 1});
  }
  // The parent row and its entries must be stored before the threads start, since a difference is
  // carried up only into ancestors that exist.
  ASSERT_TRUE(index.saveFolder("/r", base, rootChildren, false));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&index, t] {
      const std::string path = "/r/t" + std::to_string(t);
      for (int step = 1; step <= kSteps; ++step) {
        // Reading, adding and saving back needs no lock here because no other thread writes this
        // path.
        FolderRecord r = index.readFolder(path);
        r.bytes += 10;
        r.files += 1;
        std::vector<ChildEntry> kids;
        // The list holds as many 10-byte files as the record claims: at step 3, three entries and
        // 30 bytes.
        for (int k = 0; k < step; ++k) kids.push_back({"f" + std::to_string(k), false, 10, 1});
        EXPECT_TRUE(index.saveFolderIfChanged(path, r, kids));
        EXPECT_EQ(index.children(path).size(), size_t(step));
        (void)index.readFolders({"/r", path});
      }
    });
  for (auto& th : threads) th.join();
  const FolderRecord root = index.readFolder("/r");
  // 4 threads * 25 steps * 10 bytes gives 1000, and 100 files. One lost update on "/r" would leave
  // less.
  EXPECT_EQ(root.bytes, int64_t(kThreads) * kSteps * 10);
  EXPECT_EQ(root.files, kThreads * kSteps);
  for (const ChildEntry& e : index.children("/r")) EXPECT_EQ(e.bytes, kSteps * 10) << e.name;
}

TEST(SpaceMapIndexConcurrency, ReadsOfAFileStoreSeeTheLastCommitWhileAWriteIsUnderWay) {
  using pm::browser::inspector::spacemap::ChildEntry;
  using pm::browser::inspector::spacemap::FolderRecord;
  using pm::browser::inspector::spacemap::SpaceMapIndex;
  using pm::browser::inspector::spacemap::SpaceMapStep;
  SpaceMapIndex index(pm::test::makeTempDir("smr") + "/spacemap.sqlite");
  ASSERT_TRUE(index.persistent());
  FolderRecord before;
  before.mtime = 1;
  before.bytes = 10;
  before.files = 1;
  before.complete = true;
  before.scannedAt = 1;
  ASSERT_TRUE(index.saveFolder("/w", before, std::vector<ChildEntry>{{"old.jpg", false, 10, 1}}, false));

  // The next write stops inside its transaction, at its first entry, until the reads are done.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, released = false;
  // The hook runs on the writer's thread, so blocking in it holds the transaction open. Returning
  // 0 lets the step go on.
  index.setFaultHook([&](SpaceMapStep step, int) {
    if (step != SpaceMapStep::WriteChild) return 0;
    std::unique_lock lock(mutex);
    inside = true;
    changed.notify_all();
    // Waiting gives up the mutex, so the main thread can set the flag. At the second entry the
    // flag is already set and the wait ends at once.
    changed.wait(lock, [&] { return released; });
    return 0;
  });
  std::thread writer([&] {
    FolderRecord after = before;
    after.bytes = 20;
    after.files = 2;
    EXPECT_TRUE(index.saveFolder(
        "/w", after, std::vector<ChildEntry>{{"a.jpg", false, 10, 1}, {"b.jpg", false, 10, 1}}, false));
  });
  {
    // Without this wait the reads could finish before the write began and prove nothing.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return inside; });
  }
  // A read that waited for the writer would never end, because the writer is released only after
  // this block.
  pm::test::withinTime("reading while a write transaction is open", [&] {
    EXPECT_EQ(index.readFolder("/w").bytes, 10);
    EXPECT_EQ(index.readFolders({"/w", "/none"})[0].files, 1);
    EXPECT_FALSE(index.readFolders({"/w", "/none"})[1].found);
    const std::vector<ChildEntry> kids = index.children("/w");
    EXPECT_EQ(kids.size(), 1u);
    if (!kids.empty()) EXPECT_EQ(kids[0].name, "old.jpg");
    return 0;
  });
  {
    // Changing the flag under the mutex keeps the writer from missing the wake-up between its
    // check and its sleep.
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  // The join comes before the hook is cleared, as the writer may still be calling it.
  writer.join();
  index.setFaultHook({});

  EXPECT_EQ(index.readFolder("/w").bytes, 20);
  const std::vector<ChildEntry> kids = index.children("/w");
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].name, "a.jpg");
  EXPECT_EQ(kids[1].name, "b.jpg");
}
