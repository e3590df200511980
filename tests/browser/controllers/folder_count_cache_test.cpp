// SPDX-License-Identifier: GPL-3.0-or-later
// The folder item-count memo: lookups by key, replacement, and the stamp test against the folder.
#include "model/folder_count_cache.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>

namespace {

void setMtime(const std::string& path, long seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

} // namespace

TEST(FolderCountCache, ACountStaysFreshUntilTheFolderChanges) {
  const std::string dir = pm::test::makeTempDir("counts");
  setMtime(dir, 1'700'000'000);
  auto& cache = pm::model::folderCountCache();
  EXPECT_FALSE(cache.lookup(dir));
  EXPECT_FALSE(cache.isFresh(dir));

  const auto stamp = pm::model::folderStamp(dir);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(*stamp, 1'700'000'000LL * 1'000'000'000);
  cache.store(dir + "/", 12, stamp); // the same folder under its key
  ASSERT_TRUE(cache.lookup(dir));
  EXPECT_EQ(cache.lookup(dir)->count, 12);
  EXPECT_TRUE(cache.isFresh(dir));

  setMtime(dir, 1'700'000'001);
  EXPECT_FALSE(cache.isFresh(dir));
  cache.store(dir, 13, pm::model::folderStamp(dir));
  EXPECT_EQ(cache.lookup(dir)->count, 13);
  EXPECT_TRUE(cache.isFresh(dir));

  // Keys are byte-exact; a file or a vanished folder has no stamp and is never fresh.
  EXPECT_FALSE(cache.lookup(dir + "X"));
  pm::test::writeFile(dir + "/f", "x");
  EXPECT_FALSE(pm::model::folderStamp(dir + "/f"));
  cache.store(dir + "/f", 1, std::nullopt);
  EXPECT_FALSE(cache.isFresh(dir + "/f"));
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(cache.isFresh(dir));
}
