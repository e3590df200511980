// SPDX-License-Identifier: GPL-3.0-or-later
// The space-map store called from several threads at once: every write lands whole and the
// ancestors' totals stay the sum of what was added.
#include "browser/controllers/space_map_index.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
  ASSERT_TRUE(index.saveFolder("/r", base, rootChildren, false));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&index, t] {
      const std::string path = "/r/t" + std::to_string(t);
      for (int step = 1; step <= kSteps; ++step) {
        FolderRecord r = index.readFolder(path);
        r.bytes += 10;
        r.files += 1;
        std::vector<ChildEntry> kids;
        for (int k = 0; k < step; ++k) kids.push_back({"f" + std::to_string(k), false, 10, 1});
        EXPECT_TRUE(index.saveFolderIfChanged(path, r, kids));
        EXPECT_EQ(index.children(path).size(), size_t(step));
        (void)index.readFolders({"/r", path});
      }
    });
  for (auto& th : threads) th.join();
  const FolderRecord root = index.readFolder("/r");
  EXPECT_EQ(root.bytes, int64_t(kThreads) * kSteps * 10);
  EXPECT_EQ(root.files, kThreads * kSteps);
  for (const ChildEntry& e : index.children("/r")) EXPECT_EQ(e.bytes, kSteps * 10) << e.name;
}
