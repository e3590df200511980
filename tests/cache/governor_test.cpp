// SPDX-License-Identifier: GPL-3.0-or-later
// The background governor on an injected clock and idle source: modes, pauses, the slot.
#include "cache/governor.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace cachetest = pm::cache::test;

// A governor whose clock and system idle time the test sets.
struct Rig {
  std::shared_ptr<double> clock = std::make_shared<double>(1000);
  std::shared_ptr<double> systemIdle = std::make_shared<double>(0);
  std::shared_ptr<int> idleReads = std::make_shared<int>(0);
  pm::cache::Governor governor{[c = clock] { return *c; },
                               [s = systemIdle, n = idleReads] {
                                 ++*n;
                                 return *s;
                               }};
  // Moves the clock and makes the user idle for that long (system and grid alike).
  void idleFor(double seconds) {
    *clock += seconds;
    *systemIdle = seconds;
  }
};

// A thread of its own that runs calls synchronously, so each actor keeps one thread id.
// A thread of its own that runs what it is given, one call at a time: the governor tells its
// callers apart by their threads.
class Actor {
public:
  Actor() : thread_([this] { loop(); }) {}
  ~Actor() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  template <typename F> auto run(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      job_ = [&task] { task(); };
    }
    wake_.notify_one();
    return result.get();
  }

private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || job_; });
      if (!job_) return;
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> job_;
  bool stopping_ = false;
  std::thread thread_;
};

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Governor, IdleTimeTable) {
  struct Case {
    const char* what;
    double sinceCreation;
    double systemIdle;
    bool idle;
  };
  const Case cases[] = {
      {"idle at exactly the threshold", 60, 60, true},
      {"just below the threshold", 60, 59.99, false},
      {"an unreadable idle source keeps it active", 600, 0, false},
      {"a negative idle source counts as unreadable", 600, -5, false},
      {"the first minute after creation is active", 59.9, 1e6, false},
      {"long idle", 3600, 7200, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    *rig.clock += c.sinceCreation;
    *rig.systemIdle = c.systemIdle;
    EXPECT_EQ(rig.governor.isIdle(), c.idle) << c.what;
    EXPECT_GE(rig.governor.idleSeconds(), 0) << c.what;
  }
}

TEST(Governor, IdleTimeIsCachedAQuarterSecondExceptAfterAnInteraction) {
  Rig rig;
  rig.idleFor(120);
  EXPECT_TRUE(rig.governor.isIdle());
  int reads = *rig.idleReads;
  *rig.clock += 0.2;
  *rig.systemIdle = 0; // not seen inside the cache window
  EXPECT_TRUE(rig.governor.isIdle());
  EXPECT_EQ(*rig.idleReads, reads);
  *rig.systemIdle = 120;
  rig.governor.noteInteraction();
  EXPECT_FALSE(rig.governor.isIdle()); // at once, inside the window
  EXPECT_DOUBLE_EQ(rig.governor.idleSeconds(), 0);
  *rig.clock += 0.3;
  EXPECT_NEAR(rig.governor.idleSeconds(), 0.3, 1e-9); // the smaller of the two clocks
}

TEST(Governor, ModeChangesAreLoggedOnceAtTheNextPause) {
  Rig rig;
  const std::string idleLine = "[governor] GOVERNATORE: INATTIVO da 60s - lo sfondo va a piena potenza";
  const std::string activeLine =
      "[governor] GOVERNATORE: ATTIVO - lo sfondo torna al minimo, la griglia ha la precedenza";
  size_t idleBefore = countOf(cachetest::logText(), idleLine);
  size_t activeBefore = countOf(cachetest::logText(), activeLine);

  rig.idleFor(100);
  EXPECT_EQ(rig.governor.backgroundPause(), std::nullopt); // first evaluation: idle, no line
  EXPECT_TRUE(rig.governor.isIdle());
  EXPECT_EQ(countOf(cachetest::logText(), idleLine), idleBefore);

  rig.governor.noteInteraction();
  EXPECT_FALSE(rig.governor.isIdle()); // isIdle alone never logs
  EXPECT_EQ(countOf(cachetest::logText(), activeLine), activeBefore);
  rig.governor.backgroundPause();
  rig.governor.backgroundPause();
  EXPECT_EQ(countOf(cachetest::logText(), activeLine), activeBefore + 1);

  rig.idleFor(60);
  EXPECT_EQ(rig.governor.backgroundPause(), std::nullopt);
  rig.governor.backgroundPause();
  EXPECT_EQ(countOf(cachetest::logText(), idleLine), idleBefore + 1);
}

TEST(Governor, PausesForForegroundWorkTheSlotAndTheBreather) {
  Rig rig;
  Actor holder;
  EXPECT_FALSE(rig.governor.isForegroundBusy()); // nothing installed yet
  EXPECT_FALSE(rig.governor.shouldYield());
  EXPECT_EQ(rig.governor.backgroundPause(), std::nullopt);

  bool schedulerBusy = false, cacheBusy = false, drained = true;
  rig.governor.installPredicates([&] { return schedulerBusy; }, [&] { return cacheBusy; },
                                 [&] { return drained; });
  schedulerBusy = true;
  rig.idleFor(100);
  EXPECT_EQ(rig.governor.backgroundPause(), 1.0); // foreground work wins even while idle
  schedulerBusy = false;
  cacheBusy = true;
  EXPECT_EQ(rig.governor.backgroundPause(), 1.0);
  cacheBusy = false;
  drained = false;
  EXPECT_TRUE(rig.governor.shouldYield());
  EXPECT_EQ(rig.governor.backgroundPause(), std::nullopt); // idle: an undrained cache does not hold back
  rig.governor.noteInteraction();
  EXPECT_EQ(rig.governor.backgroundPause(), 1.0);
  drained = true;

  // Active, no foreground work: only the holder goes on; then 1.5 s of breather for everyone.
  EXPECT_TRUE(holder.run([&] { return rig.governor.tryBeginBackgroundTask("catalog"); }));
  EXPECT_EQ(holder.run([&] { return rig.governor.backgroundPause(); }), std::nullopt);
  EXPECT_EQ(rig.governor.backgroundPause(), 1.0);
  rig.governor.endBackgroundTask(); // not the holder: the slot stays, the end time is renewed
  EXPECT_EQ(rig.governor.backgroundPause(), 1.0);
  EXPECT_FALSE(rig.governor.tryBeginBackgroundTask("spacemap"));
  holder.run([&] { rig.governor.endBackgroundTask(); });
  *rig.clock += 0.5;
  auto pause = rig.governor.backgroundPause();
  ASSERT_TRUE(pause);
  EXPECT_NEAR(*pause, 1.0, 1e-9);
  *rig.clock += 1.0;
  EXPECT_EQ(rig.governor.backgroundPause(), std::nullopt);

  // A slot older than 180 s no longer holds anyone back (past the refusal's 15 s window first).
  *rig.clock += 20;
  EXPECT_TRUE(holder.run([&] { return rig.governor.tryBeginBackgroundTask("catalog"); }));
  *rig.clock += 2;
  EXPECT_EQ(rig.governor.backgroundPause(), 1.0);
  *rig.clock += 179.5;
  EXPECT_EQ(rig.governor.backgroundPause(), std::nullopt);
}

TEST(Governor, TaskKeys) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {{"jobs/catalog.walk", "catalog"},
                        {".hidden", ".hidden"},
                        {"/jobs/.hidden", ".hidden"},
                        {"catalog", "catalog"},
                        {"C:\\w\\SearchIndexer", "SearchIndexer"},
                        {"a/b.tar.gz", "b.tar"},
                        {"offline-walk", "offline-walk"},
                        {"dir/", ""}};
  for (const auto& c : cases) EXPECT_EQ(pm::cache::Governor::taskKey(c.name), c.key) << c.name;
}

TEST(Governor, HeavyTaskSlot) {
  Actor a, b;
  auto ask = [](Actor& actor, Rig& rig, const char* name) {
    return actor.run([&] { return rig.governor.tryBeginBackgroundTask(name); });
  };
  auto end = [](Actor& actor, Rig& rig) { actor.run([&] { rig.governor.endBackgroundTask(); }); };
  {
    // A holds "catalog" 10 s: B refused while active, granted once the user is idle for 60 s.
    Rig rig;
    EXPECT_TRUE(ask(a, rig, "catalog"));
    *rig.clock += 10;
    EXPECT_FALSE(ask(b, rig, "SearchIndexer"));
    rig.idleFor(60);
    EXPECT_TRUE(ask(b, rig, "SearchIndexer"));
    end(a, rig); // no longer the holder: B keeps the slot
    rig.governor.noteInteraction();
    EXPECT_FALSE(ask(a, rig, "catalog"));
  }
  {
    // A grant 181 s old is taken over at once; a holder asking again is granted again.
    Rig rig;
    EXPECT_TRUE(ask(a, rig, "catalog"));
    *rig.clock += 181;
    rig.governor.noteInteraction();
    EXPECT_TRUE(ask(b, rig, "spacemap"));
    EXPECT_TRUE(ask(b, rig, "spacemap"));
    *rig.clock += 100;
    EXPECT_FALSE(ask(a, rig, "catalog")); // B's grant was renewed 100 s ago
  }
  struct Fairness {
    const char* what;
    double refusedAgo;
    bool idle;
    bool aGranted;
  };
  const Fairness rows[] = {
      {"B refused 5 s ago: the last holder gives way", 5, false, false},
      {"B refused 15 s ago: still inside the window", 15, false, false},
      {"B refused 16 s ago: A goes again", 16, false, true},
      {"idle skips the last-turn rule", 5, true, true},
  };
  for (const auto& row : rows) {
    Rig rig;
    *rig.clock += 100; // past the first active minute
    EXPECT_TRUE(ask(a, rig, "jobs/catalog.walk")) << row.what;
    EXPECT_FALSE(ask(b, rig, "spacemap")) << row.what;
    end(a, rig);
    *rig.clock += row.refusedAgo;
    *rig.systemIdle = row.idle ? 1e6 : 0;
    EXPECT_EQ(ask(a, rig, "catalog"), row.aGranted) << row.what;
    if (!row.aGranted) {
      EXPECT_TRUE(ask(b, rig, "spacemap")) << row.what;
    }
  }
}

} // namespace
