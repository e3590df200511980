// SPDX-License-Identifier: GPL-3.0-or-later
// The LUT library under concurrent resolvers and listers while its folder changes and its clock
// runs: every answer is a whole entry of some scan, never a torn one.
#include "decode/lut_library.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Four threads, two resolving "film" and two listing, share one LutLibrary while the main thread
// adds 200 files to the user folder. Each pass of a worker moves the shared fake clock by 7 ms, so
// rescans fall due while files are still arriving. Workers only count wrong answers in an atomic,
// and the main thread checks that count after joining them.
TEST(LutLibraryConcurrency, ResolversAndListersSeeWholeScans) {
  const std::string user = pm::test::makeTempDir("user");
  const std::string base = pm::test::makeTempDir("base");
  ASSERT_TRUE(pm::test::writeFile(base + "/Film.cube", "x"));
  std::atomic<int64_t> nowMs{0};
  pm::decode::LutLibrary library(pm::decode::LutLibrary::Sources{
      [&] { return user; }, [&] { return base; },
      [&] { return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(nowMs.load()); }});

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!stop.load()) {
        nowMs.fetch_add(7);
        if (t % 2 == 0) {
          // Both paths are right answers: the base copy exists from the start and the user copy
          // arrives at i = 100. An empty result counts as bad.
          const std::string film = library.resolve("film", "");
          if (film != base + "/Film.cube" && film != user + "/Film.cube") bad.fetch_add(1);
        } else {
          // The size test comes first so that the unsigned subtraction cannot wrap; the 5 is the
          // length of ".cube".
          for (const auto& e : library.list())
            if (e.path.size() < e.name.size() + 5 ||
                e.path.compare(e.path.size() - e.name.size() - 5, e.name.size(), e.name) != 0)
              bad.fetch_add(1);
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(pm::test::writeFile(user + "/L" + std::to_string(i) + ".cube", "x"));
    if (i == 100) {
      ASSERT_TRUE(pm::test::writeFile(user + "/Film.cube", "x"));
    }
  }
  stop.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  // Makes a rescan due. The two Film.cube files share one key, so 200 + 1 entries remain.
  nowMs.fetch_add(5000);
  EXPECT_EQ(library.list().size(), 201u);
  EXPECT_EQ(library.resolve("film", ""), user + "/Film.cube");
}

} // namespace
