// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent prunes of one RAW decode cache folder (the timer's prune and a Settings window
// measuring or clearing): a file another run deleted counts as gone, so together they never
// delete more than one run alone would.
#include "decode/raw_decode_cache.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPruneThreads = 6;

// A name the cache counts as its own (the develop core's form).
std::string cacheName(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "%016llx%016llx.f.rawf16", 0x51f0d2c3b4a59687ull + unsigned(n), 0ull);
  return name;
}
std::atomic<int> prunesAtFirstDeletion{0};

// Holds each run at its first deletion until every run has listed the folder, so all of them
// work from the same listing.
int waitForEveryListing(const std::string&) {
  thread_local int held = 0; // each run is a new thread
  if (held++ == 0) {
    prunesAtFirstDeletion.fetch_add(1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (prunesAtFirstDeletion.load() < kPruneThreads && std::chrono::steady_clock::now() < limit)
      std::this_thread::yield();
  }
  return 0;
}

TEST(RawDecodeCacheConcurrency, ConcurrentPrunesDeleteOnlyWhatOnePruneWould) {
  constexpr uint64_t gib = 1ull << 30;
  for (int round = 0; round < 20; ++round) {
    const std::string dir = pm::test::makeTempDir("cache");
    for (int i = 0; i < 7; ++i) {
      const std::string path = dir + "/" + cacheName(i);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, off_t(gib)), 0);
      const timespec times[2] = {{1'600'000'000 + i, 0}, {1'600'000'000 + i, 0}};
      ASSERT_EQ(futimens(fd, times), 0);
      close(fd);
    }
    prunesAtFirstDeletion.store(0);
    pm::decode::detail::setRawDecodeCacheDeleteFaultHook(waitForEveryListing);
    std::vector<std::thread> threads;
    std::vector<uint64_t> left(kPruneThreads, 0);
    for (size_t t = 0; t < left.size(); ++t)
      threads.emplace_back([&, t] { left[t] = pm::decode::pruneRawDecodeCache(dir, 5 * gib); });
    for (auto& th : threads) th.join();
    pm::decode::detail::setRawDecodeCacheDeleteFaultHook(nullptr);
    EXPECT_EQ(pm::test::namesIn(dir), (std::vector<std::string>{cacheName(2), cacheName(3), cacheName(4),
                                                                cacheName(5), cacheName(6)}))
        << "round " << round;
    for (uint64_t bytes : left) EXPECT_LE(bytes, 5 * gib);
  }
}

} // namespace
