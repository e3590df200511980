// SPDX-License-Identifier: GPL-3.0-or-later
// Threads creating the same per-user folders at once all succeed.
#include "foundation/folders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Eight threads ask for the same nested folder, whose levels may all be missing, and each must get
// its path. Results are sized beforehand, one slot per thread, so no lock is needed; they are read
// after the joins. XDG_DATA_HOME must be set.
TEST(FoldersConcurrency, ThreadsCreatingTheSameFolderAllGetIt) {
  constexpr int kThreads = 8;
  const std::string expected = std::string(std::getenv("XDG_DATA_HOME")) + "/plovermark/deep/a/b/c/d";
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&results, i] { results[size_t(i)] = pm::folders::localData("deep/a/b/c/d"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(expected, r);
}

} // namespace
