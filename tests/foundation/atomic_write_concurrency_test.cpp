// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic file replacement under concurrent writers of one target: every write succeeds,
// readers only ever see a whole file, and no temporary is left.
#include "foundation/atomic_write.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(AtomicWriteConcurrency, WritersOfOneTargetNeverExposeAPartialFile) {
  constexpr int kWriters = 4;
  constexpr int kWritesEach = 60;
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/shared.json";
  auto payload = [](int writer, int n) {
    // Big enough that a write takes several calls' worth of time; every payload is distinct.
    return std::string(size_t(20000 + writer * 1000 + n), char('a' + writer)) + std::to_string(n);
  };
  ASSERT_TRUE(pm::atomicWriteFile(path, payload(0, 0)).ok);

  std::atomic<bool> done{false};
  std::atomic<int> failures{0}, torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string s = pm::test::readFile(path);
      if (s.empty()) continue;
      const int writer = s[0] - 'a';
      const size_t run = s.find_first_not_of(s[0]);
      if (writer < 0 || writer >= kWriters || run == std::string::npos ||
          s != payload(writer, std::stoi(s.substr(run))))
        torn.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; n < kWritesEach; ++n) {
        if (!pm::atomicWriteFile(path, payload(w, n)).ok) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, torn.load());

  int entries = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(1, entries); // only shared.json
}
