// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/filter_facts.h"
#include "model/grid_sort.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using pm::model::BrowserItem;
using pm::model::ImageEXIFMetadata;
using pm::model::ImageEXIFMetadataCache;
using pm::model::ImageFile;

// The record is taller than wide and leaves the orientation field at its default, so its facts
// read "Portrait".
ImageEXIFMetadata portrait() {
  ImageEXIFMetadata m;
  m.width = 4000;
  m.height = 6000;
  return m;
}

// Kept at namespace scope because the wait hook below is a lambda without captures, which could
// not reach a local of the test.
std::atomic<bool> secondReadWaits{false};

TEST(ImageEXIFMetadataCacheConcurrency, SecondAskerSharesTheRunningRead) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool open = false;
  std::atomic<int> reads{0};
  ImageEXIFMetadataCache cache([&](const std::string&) {
    ++reads;
    std::unique_lock<std::mutex> lock(mutex);
    ++started;
    changed.notify_all();
    // Holds the first read open until the test sets open. The wait gives up the mutex, so the test
    // can lock it meanwhile.
    changed.wait(lock, [&] { return open; });
    return std::optional<ImageEXIFMetadata>(portrait());
  });
  pm::model::ImageEXIFMetadataPtr first, second;
  std::thread a([&] { first = cache.getOrLoad("/p/a.jpg"); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Makes sure the first asker is inside the reader before the second one starts.
    changed.wait(lock, [&] { return started == 1; });
  }
  std::atomic<bool> secondDone{false};
  secondReadWaits = false;
  pm::model::setMetadataReadWaitHook([](const std::string&) { secondReadWaits = true; });
  std::thread b([&] {
    second = cache.getOrLoad(ImageFile("/p/a.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt));
    secondDone = true;
  });
  // Ends on either outcome, so a second asker that returns early fails the expectation below
  // instead of running out the time.
  ASSERT_TRUE(pm::test::eventually([&] { return secondReadWaits || secondDone; }));
  pm::model::setMetadataReadWaitHook(nullptr);
  EXPECT_FALSE(secondDone.load()) << "the second asker waits for the read";
  EXPECT_FALSE(cache.lookup("/p/a.jpg")) << "a lookup does not wait";
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  changed.notify_all();
  a.join();
  b.join();
  ASSERT_TRUE(first);
  // Compares the pointers: both askers hold the same record, not two equal ones.
  EXPECT_EQ(first, second);
  EXPECT_EQ(reads.load(), 1);
}

TEST(ImageEXIFMetadataCacheConcurrency, FilterFactsBesideTheWarmerNeverLoseAPhoto) {
  constexpr int kPhotos = 8;
  for (int run = 0; run < 200; ++run) {
    std::atomic<int> reads{0};
    ImageEXIFMetadataCache cache([&reads](const std::string&) {
      ++reads;
      // Gives the other thread a chance to ask for the same photo while this read is still
      // running.
      std::this_thread::yield();
      return std::optional<ImageEXIFMetadata>(portrait());
    });
    std::vector<std::string> paths;
    std::vector<BrowserItem> items;
    for (int i = 0; i < kPhotos; ++i) {
      paths.push_back("/p/" + std::to_string(i) + ".jpg");
      items.emplace_back(ImageFile(paths.back(), 1, 0, std::nullopt, false, nullptr, std::nullopt));
    }
    // Declared after the cache it points to, so it is destroyed first at the end of a run.
    pm::model::GridSortWarmer warmer(&cache, nullptr);
    warmer.request(paths, nullptr);
    pm::model::FilterFactsContext context;
    context.cache = &cache;
    for (const BrowserItem& item : items) {
      // With false a photo missing from the cache is read, or its running read waited for, so
      // orientation must be set however far the warmer has come.
      const pm::model::FilterFacts facts = pm::model::makeFilterFacts(item, false, context);
      ASSERT_EQ(facts.orientation, "Portrait") << "run " << run << " " << item.path();
    }
    ASSERT_LE(reads.load(), kPhotos) << "one read per file";
  }
}

} // namespace
