// SPDX-License-Identifier: GPL-3.0-or-later
// The memory budget of level generation: what it grants at once, in which order it serves the
// waiting workers, and the byte reckoning of a level generation.
#include "cache/level_memory_budget.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace level_memory_budget_test {

using pm::cache::LevelMemoryBudget;
using Grant = LevelMemoryBudget::Grant;

using pm::test::eventually;

// Requests made from threads of their own, in a known order (each one is seen waiting before
// the next is made); records the order in which they were granted and keeps the grants.
struct Requests {
  explicit Requests(LevelMemoryBudget& b) : budget(b) {}
  ~Requests() {
    for (std::thread& t : threads) t.join();
  }
  void add(int id, int64_t bytes, bool foreground) {
    const int32_t before = budget.waiting();
    threads.emplace_back([this, id, bytes, foreground] {
      Grant grant = budget.acquire(bytes, foreground);
      std::lock_guard lock(mutex);
      order.push_back(grant ? id : -id);
      grants.push_back(std::move(grant));
    });
    // Either it waits now, or it was granted at once.
    EXPECT_TRUE(eventually([&] { return budget.waiting() == before + 1 || granted(id); }));
  }
  bool granted(int id) {
    std::lock_guard lock(mutex);
    for (int done : order)
      if (done == id || done == -id) return true;
    return false;
  }
  std::vector<int> granted() {
    std::lock_guard lock(mutex);
    return order;
  }
  void releaseAll() {
    std::lock_guard lock(mutex);
    grants.clear();
  }
  LevelMemoryBudget& budget;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<int> order;
  std::vector<Grant> grants;
};

TEST(LevelMemoryBudget, GrantsWhatFitsAndAlwaysTwoAtOnce) {
  LevelMemoryBudget budget(100);
  Grant first = budget.acquire(30, false);
  Grant second = budget.acquire(30, false);
  Grant third = budget.acquire(30, false); // 90 of 100: all three fit
  ASSERT_TRUE(first && second && third);
  Requests later(budget);
  later.add(1, 30, false); // 120 would not fit
  EXPECT_EQ(budget.waiting(), 1);
  EXPECT_EQ(budget.granted(), 90);
  third.release();
  ASSERT_TRUE(eventually([&] { return later.granted(1); }));
  later.releaseAll();
  first.release();
  second.release();
  EXPECT_EQ(budget.granted(), 0);

  // Two large ones may be out together even beyond the capacity; a third waits.
  Grant big = budget.acquire(80, false);
  Grant beside = budget.acquire(80, false);
  ASSERT_TRUE(big && beside);
  EXPECT_EQ(budget.granted(), 160);
  Requests more(budget);
  more.add(2, 5, false);
  EXPECT_TRUE(more.granted().empty());
  big.release();
  ASSERT_TRUE(eventually([&] { return more.granted(2); }));
}

TEST(LevelMemoryBudget, ServesForegroundFirstThenArrivalOrder) {
  LevelMemoryBudget budget(100);
  std::vector<Grant> held;
  held.push_back(budget.acquire(50, true)); // a foreground grant out: the next one waits its turn
  held.push_back(budget.acquire(50, false));
  Requests waiting(budget);
  waiting.add(1, 60, false);
  waiting.add(2, 60, false);
  waiting.add(3, 60, true); // a photo the user looks at, asked for last
  waiting.add(4, 60, true);
  EXPECT_EQ(budget.waiting(), 4);
  // Each grant given back lets exactly one of the 60-byte requests in (two are out at a time).
  auto releaseOne = [&] {
    if (!held.empty()) {
      held.erase(held.begin());
      return;
    }
    std::lock_guard lock(waiting.mutex);
    waiting.grants.erase(waiting.grants.begin());
  };
  for (size_t served = 1; served <= 4; ++served) {
    releaseOne();
    ASSERT_TRUE(eventually([&] { return waiting.granted().size() == served; }));
    EXPECT_EQ(waiting.granted().size(), served);
  }
  EXPECT_EQ(waiting.granted(), (std::vector<int>{3, 4, 1, 2}));
}

TEST(LevelMemoryBudget, SmallRequestPassesOneWaitingForRoomButNotOneNeedingItAll) {
  struct Case {
    const char* name;
    int64_t waiterBytes; // the request that waits for room
    bool smallPasses;
  };
  const Case cases[] = {
      {"waiting for room", 100, true},
      {"larger than the whole budget", 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelMemoryBudget budget(160);
    std::vector<Grant> held;
    held.push_back(budget.acquire(50, false));
    held.push_back(budget.acquire(50, false));
    Requests waiting(budget);
    waiting.add(1, c.waiterBytes, false);
    waiting.add(2, 8, false); // at most an eighth of the budget: a small one
    if (c.smallPasses) {
      EXPECT_EQ(waiting.granted(), (std::vector<int>{2}));
    } else {
      EXPECT_TRUE(waiting.granted().empty());
    }
    held.clear();
    ASSERT_TRUE(eventually([&] { return waiting.granted().size() == (c.smallPasses ? 2u : 1u); }));
    if (!c.smallPasses) {
      // The oversized request runs alone; the small one follows it.
      EXPECT_EQ(waiting.granted(), (std::vector<int>{1}));
      EXPECT_EQ(budget.granted(), 300);
      {
        std::lock_guard lock(waiting.mutex);
        waiting.grants.clear();
      }
      ASSERT_TRUE(eventually([&] { return waiting.granted().size() == 2; }));
    }
  }
}

TEST(LevelMemoryBudget, AForegroundRequestNeverWaitsForBackgroundWork) {
  LevelMemoryBudget budget(100);
  // Background work holds more than the whole budget (a large photo running alone).
  Grant alone = budget.acquire(300, false);
  ASSERT_TRUE(alone);
  Requests waiting(budget);
  waiting.add(1, 5, false); // background waits for the lone one
  waiting.add(2, 60, true); // the photo the user looks at does not
  EXPECT_EQ(waiting.granted(), (std::vector<int>{2}));
  waiting.add(3, 60, true); // another foreground one waits for the first
  EXPECT_EQ(waiting.granted(), (std::vector<int>{2}));
  {
    std::lock_guard lock(waiting.mutex);
    waiting.grants.clear(); // the first foreground generation ends
  }
  ASSERT_TRUE(eventually([&] { return waiting.granted().size() == 2; }));
  EXPECT_EQ(waiting.granted(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(waiting.granted(1));
  alone.release();
  ASSERT_TRUE(eventually([&] { return waiting.granted(1); }));
}

TEST(LevelMemoryBudget, SmallRequestsPassOnlyTheirOwnKindAndOnlyAFewTimes) {
  LevelMemoryBudget budget(160);
  std::vector<Grant> held;
  held.push_back(budget.acquire(50, true));
  held.push_back(budget.acquire(50, false));
  Requests waiting(budget);
  waiting.add(1, 100, true); // foreground, waiting for room
  waiting.add(2, 8, false);  // small background work does not go ahead of it
  EXPECT_TRUE(waiting.granted().empty());
  // Small foreground requests do, each one ending before the next arrives, until the one that
  // waits has been passed often enough: then they queue behind it.
  int passed = 0;
  for (int id = 10; id < 40; ++id) {
    waiting.add(id, 8, true);
    if (!waiting.granted(id)) break;
    ++passed;
    std::lock_guard lock(waiting.mutex);
    waiting.grants.clear();
  }
  EXPECT_GT(passed, 0);
  EXPECT_LE(passed, 16);
  EXPECT_FALSE(waiting.granted(1));
  EXPECT_FALSE(waiting.granted(2));
  // Everything is served in the end. (The order the threads record their grants in is not the
  // order of the grants: a thread may be descheduled between its grant and its record.)
  held.clear();
  ASSERT_TRUE(eventually([&] { return waiting.granted().size() == size_t(passed) + 3; }));
}

TEST(LevelMemoryBudget, ShrinkingAGrantLetsTheNextOneIn) {
  LevelMemoryBudget budget(100);
  Grant grant = budget.acquire(90, false);
  Grant other = budget.acquire(10, false);
  Requests waiting(budget);
  waiting.add(1, 50, false);
  grant.shrinkTo(95); // a larger value changes nothing
  EXPECT_EQ(grant.bytes(), 90);
  grant.shrinkTo(60);
  EXPECT_TRUE(waiting.granted().empty()); // 60 + 10 + 50 is still too much
  grant.shrinkTo(40);
  ASSERT_TRUE(eventually([&] { return waiting.granted().size() == 1; }));
  EXPECT_EQ(budget.granted(), 100);
  Grant moved = std::move(grant);
  EXPECT_FALSE(grant);
  EXPECT_EQ(moved.bytes(), 40);
  moved = Grant();
  EXPECT_EQ(budget.granted(), 60);
}

TEST(LevelMemoryBudget, StopAnswersWaitersAndLaterRequestsWithNothing) {
  LevelMemoryBudget budget(100);
  Grant held = budget.acquire(50, true);
  Grant beside = budget.acquire(50, false);
  {
    Requests waiting(budget);
    waiting.add(1, 50, false);
    waiting.add(2, 50, true);
    budget.stop();
    ASSERT_TRUE(eventually([&] { return waiting.granted().size() == 2; }));
    std::vector<int> order = waiting.granted();
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int>{-2, -1}));
  }
  EXPECT_FALSE(budget.acquire(1, true));
  EXPECT_TRUE(held); // what was granted stays granted
  held.release();
  beside.release();
  EXPECT_EQ(budget.granted(), 0);
}

TEST(LevelMemoryBudget, WorkOfALevelGeneration) {
  using pm::cache::kLevelEncodeFixedBytes;
  using pm::cache::kLevelWorkBytesPerPixel;
  // Before the picture is known: the largest level in a 4:3 frame.
  EXPECT_EQ(pm::cache::levelWorkBytesForSide(2048),
            int64_t(2048) * 1536 * kLevelWorkBytesPerPixel + kLevelEncodeFixedBytes);
  // A level below a megapixel is encoded beside others, and counts its encoder in full.
  EXPECT_EQ(pm::cache::levelWorkBytesForSide(256),
            int64_t(256) * 192 * pm::cache::kSmallLevelWorkBytesPerPixel + kLevelEncodeFixedBytes);
  EXPECT_EQ(pm::cache::levelWorkBytesForSide(-5), 0);
  // A picture no larger than the level: encoding it at its own size.
  EXPECT_EQ(pm::cache::levelWorkBytesForPicture(1600, 1200, 2048),
            int64_t(1600) * 1200 * kLevelWorkBytesPerPixel + kLevelEncodeFixedBytes);
  // A half-size decode of a 24-megapixel photo for the 2048 level: the larger of encoding
  // 2048 × 1365 and resizing 3000 × 2000 down to it.
  const int64_t encoding = int64_t(2048) * 1365 * kLevelWorkBytesPerPixel + kLevelEncodeFixedBytes;
  const int64_t resizing = int64_t(4) * 3000 * 2000 + int64_t(16) * 2048 * 2000 + int64_t(20) * 2048 * 1365;
  EXPECT_EQ(pm::cache::levelWorkBytesForPicture(3000, 2000, 2048), std::max(encoding, resizing));
  // A full-size decode that only a small level is made from: the resize dominates.
  EXPECT_EQ(pm::cache::levelWorkBytesForPicture(6000, 4000, 256),
            int64_t(4) * 6000 * 4000 + int64_t(16) * 256 * 4000 + int64_t(20) * 256 * 170);
  EXPECT_EQ(pm::cache::levelWorkBytesForPicture(0, 0, 256), 0);
  // From the source's size: a photo smaller than the level as it is; a 24-megapixel JPEG as its
  // 3/8 decode (2250 × 1500, the first eighth not below 2048), or for a 256 level as its 1/8
  // decode averaged by 2 while read (375 × 250: 750 × 500 is still twice the level), another
  // kind at its full size.
  EXPECT_EQ(pm::cache::levelWorkBytesForSource(1600, 1200, 2048, true),
            int64_t(1600) * 1200 * kLevelWorkBytesPerPixel + kLevelEncodeFixedBytes);
  EXPECT_EQ(pm::cache::levelWorkBytesForSource(6000, 4000, 2048, true),
            pm::cache::levelWorkBytesForPicture(2250, 1500, 2048));
  EXPECT_EQ(pm::cache::levelWorkBytesForSource(6000, 4000, 256, true),
            pm::cache::levelWorkBytesForPicture(375, 250, 256));
  EXPECT_EQ(pm::cache::levelWorkBytesForSource(6000, 4000, 2048, false),
            pm::cache::levelWorkBytesForPicture(6000, 4000, 2048));
  // Reading a 1024 level (1024 × 768) to make smaller ones: the decoder, then the resize.
  EXPECT_EQ(pm::cache::levelReadBytesForSide(1024), int64_t(1024) * 768 * pm::cache::kLevelReadBytesPerPixel +
                                                        pm::cache::levelWorkBytesForPicture(1024, 768, 512));
}

TEST(LevelMemoryBudget, ASmallLevelCountsWhatItsEncoderHolds) {
  // What libjxl 0.7 was seen to hold at its peak encoding a photo's level of this size on one
  // thread (the small levels never use more): counted by its pixels alone a 256 level was a
  // quarter of it, and the grid's cells were made by the dozen at once, far past the capacity.
  struct Case {
    int32_t width, height;
    int64_t measuredBytes;
  };
  constexpr int64_t kMiB = int64_t(1) << 20;
  for (const Case& c : {Case{256, 192, 10 * kMiB}, Case{512, 384, 20 * kMiB}, Case{768, 576, 37 * kMiB},
                        Case{1024, 768, 57 * kMiB}}) {
    EXPECT_GE(pm::cache::levelWorkBytesForSize(c.width, c.height), c.measuredBytes) << c.width;
    // The same when the grant is made before the decode, from the side asked for.
    EXPECT_GE(pm::cache::levelWorkBytesForSide(c.width), c.measuredBytes) << c.width;
  }
  EXPECT_EQ(pm::cache::levelWorkBytesForSize(0, 192), 0); // nothing to encode holds nothing
  // A generation making a 256 level from a larger one read from disk counts the small encode too.
  EXPECT_GE(pm::cache::levelReadBytesForSide(1024),
            int64_t(1024) * 768 * pm::cache::kLevelReadBytesPerPixel + pm::cache::kLevelEncodeFixedBytes);
}

} // namespace level_memory_budget_test
