// SPDX-License-Identifier: GPL-3.0-or-later
// Stopping the space map's indexer: queued jobs dropped, a waiting walk woken, a running walk
// ended without writing more, every thread joined; and one walk for a folder asked twice.
#include "browser/services/browser_services.h"
#include "cache/governor.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "tests/browser/services/space_map_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pm::test::spacemap {
namespace {

// A lister fault hook that holds the listing of one folder until released (or, in the stop
// mode, until the indexer stops).
struct ListingGate {
  // Guards the fields below, which the test thread and the thread doing the listing share.
  std::mutex mutex;
  // Signals both ways: to the test that the folder was reached, and to the hook that it may go on.
  std::condition_variable changed;
  std::string folder;
  // Also makes the gate work once: later listings of the same folder pass straight through.
  bool reached = false;
  bool released = false;
  bool waitForStop = false;
};
// The hook is a plain function without state of its own, so the gate is global and SetUp has to
// reset it for each test.
ListingGate gate;

// Returns 0 on each path: a listing is delayed here, never made to fail.
int gateHook(pm::platform::DirectoryListStep step, const std::string& folder) {
  if (step != pm::platform::DirectoryListStep::Open) return 0;
  std::unique_lock lock(gate.mutex);
  if (folder != gate.folder || gate.reached) return 0;
  gate.reached = true;
  gate.changed.notify_all();
  if (gate.waitForStop) {
    // The mutex must be free during this wait. The test thread needs it to see that the folder was
    // reached, and only then stops the indexer; holding it would block both threads for good.
    lock.unlock();
    // The walk calling this is itself unfinished, so the indexer cannot become idle and only a
    // stop ends the wait, with false.
    EXPECT_FALSE(sm::waitUntilIndexerIdle()) << "returns only once the indexer stopped";
    return 0;
  }
  gate.changed.wait(lock, [] { return gate.released; });
  return 0;
}

class SpaceMapStopTest : public SpaceMapTest {
protected:
  void SetUp() override {
    SpaceMapTest::SetUp();
    std::lock_guard lock(gate.mutex);
    gate.reached = gate.released = gate.waitForStop = false;
    gate.folder.clear();
  }
  void TearDown() override {
    // Removed before the base class tears down, so nothing listed from then on can enter the gate.
    pm::platform::setDirectoryListFaultHook(nullptr);
    SpaceMapTest::TearDown();
  }
  // Call it before scheduling the walk, or the walk may pass the folder before the gate is in
  // place.
  void holdListingOf(const std::string& folder, bool untilStop) {
    std::lock_guard lock(gate.mutex);
    gate.folder = folder;
    gate.waitForStop = untilStop;
    pm::platform::setDirectoryListFaultHook(gateHook);
  }
  // Has no time limit; it returns only when a walk opens the held folder.
  void waitUntilHeld() {
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [] { return gate.reached; });
  }
};

TEST_F(SpaceMapStopTest, ARunningWalkEndsAtItsNextStepAndQueuedJobsAreDropped) {
  dir("first/a/b");
  file("first/a/b/x.jpg", 5);
  dir("second");
  file("second/y.jpg", 7);
  const std::string first = root + "/first";
  // Holding a rather than first catches the walk halfway: first is already being walked, b is not
  // yet reached.
  holdListingOf(first + "/a", true);
  std::atomic<int> changes{0};
  sm::setChangeHandler([&] { ++changes; });

  sm::schedule(first, true, false);
  sm::schedule(root + "/second", true, false); // queued behind the first walk
  waitUntilHeld();
  // The held hook waits for the stop and the stop has to end the walk the hook is in, so a mistake
  // in either would hang; the time limit turns that into a failure.
  pm::test::withinTime("stopping the indexer", [] {
    sm::stopIndexer();
    return 0;
  });

  EXPECT_FALSE(record(first).found);
  EXPECT_FALSE(record(first + "/a").found);
  EXPECT_FALSE(record(first + "/a/b").found) << "the walk wrote nothing after the stop";
  EXPECT_FALSE(record(root + "/second").found) << "the queued walk was dropped";
  EXPECT_EQ(linesStartingWith("indexed "), 0);
  EXPECT_EQ(changes.load(), 0);

  sm::schedule(root + "/second", true, true);
  sm::requestUpdate(root + "/second", true);
  EXPECT_FALSE(sm::waitUntilIndexerIdle()) << "a stopped indexer takes no more jobs";
  EXPECT_FALSE(record(root + "/second").found);
}

TEST_F(SpaceMapStopTest, AStopWhileTheWalksWritesWaitDropsThemAndWritesNoMore) {
  // 60 folders of 20 files: more rows than one batch, so the walk hands its folders over at
  // least twice. The first write is held until the indexer stops.
  for (int l = 0; l < 60; ++l) {
    const std::string folder = "l" + std::to_string(l);
    dir(folder);
    for (int f = 0; f < 20; ++f) file(folder + "/" + std::to_string(f), 1);
  }
  std::mutex mutex;
  std::condition_variable changed;
  int begins = 0;
  // Runs during the store's writes and refers to locals of this test, so it has to be removed
  // before they go.
  store->setFaultHook([&](sm::SpaceMapStep step, int) {
    if (step != sm::SpaceMapStep::Begin) return 0;
    {
      // The lock covers only the counter. It is released before the wait below, since the test
      // thread needs it to see the first write begin.
      std::lock_guard lock(mutex);
      begins += 1;
      // Later writes are not held but still counted, so a final count of 1 proves that none
      // followed.
      if (begins > 1) return 0;
    }
    changed.notify_all();
    EXPECT_FALSE(sm::waitUntilIndexerIdle()) << "returns only once the indexer stopped";
    return 0;
  });
  std::atomic<int> changes{0};
  sm::setChangeHandler([&] { ++changes; });

  sm::schedule(root, true, false);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return begins > 0; });
  }
  pm::test::withinTime("stopping the indexer while a write waits", [] {
    sm::stopIndexer();
    return 0;
  });
  store->setFaultHook({});

  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(begins, 1) << "no write began after the stop";
  }
  EXPECT_FALSE(record(root).found);
  EXPECT_EQ(linesStartingWith("indexed "), 0);
  EXPECT_EQ(changes.load(), 0);
}

TEST_F(SpaceMapStopTest, AWaitingBackgroundWalkIsWokenAndJoined) {
  dir("a");
  // The governor is local while the services object is shared, so the pointer to it is cleared
  // again, and only after the stop, when no walk can still use it.
  pm::cache::Governor governor([this] { return clockNow.load(); }, [] { return 0.0; });
  std::atomic<bool> asked{false};
  governor.installPredicates(
      [&] {
        asked = true;
        return true; // always busy: the pacer waits
      },
      [] { return false; }, [] { return true; });
  pm::browser::Services& s = pm::browser::services();
  s.governor = &governor;
  s.started = true;

  sm::schedule(root, false, false);
  while (!asked.load()) std::this_thread::yield();
  pm::test::withinTime("stopping the indexer during a pause", [] {
    sm::stopIndexer();
    return 0;
  });
  s.governor = nullptr;
  s.started = false;
  EXPECT_FALSE(record(root).found);
  EXPECT_EQ(linesStartingWith("indexed "), 0);
}

TEST_F(SpaceMapStopTest, TwoRequestsForOneFolderRunOneWalk) {
  dir("a/b");
  file("a/b/x.jpg", 3);
  // Holding root keeps its walk pending while the other four requests come in; without the gate it
  // could finish first and a later request would start a second walk.
  holdListingOf(root, false);
  sm::schedule(root, true, false);
  waitUntilHeld();
  sm::schedule(root, true, false);
  sm::schedule(root, false, true);
  sm::schedule(root + "/a", false, false); // inside a pending walk
  // The trailing slash must not make this a different folder.
  sm::schedule(root + "/a/", true, false);
  {
    std::lock_guard lock(gate.mutex);
    // Set under the mutex, so the hook cannot miss it between testing the flag and going to sleep.
    gate.released = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(linesStartingWith("indexed "), 1);
  EXPECT_TRUE(record(root + "/a/b").complete);
}

TEST_F(SpaceMapStopTest, PhotoTotalsWaitForAWalkUnderWayToComplete) {
  dir("a");
  file("a/x.jpg", 3);
  sm::walk(root, false, false);
  // Added after the first walk, so the old totals of 1 photo and 3 bytes are out of date, and the
  // final 2 photos and 3 + 4 = 7 bytes can only come from the second walk.
  file("a/y.jpg", 4);
  const std::string a = root + "/a";
  sm::FolderRecord partial = record(a);
  // Marks the stored record as unfinished by hand, so that photoTotals cannot answer from it.
  partial.complete = false;
  ASSERT_TRUE(store->saveFolder(a, partial, std::nullopt, false));

  holdListingOf(root, false);
  sm::schedule(root, true, true);
  waitUntilHeld();
  EXPECT_FALSE(sm::photoTotals(a).has_value()) << "incomplete while its parent's walk runs";
  {
    std::lock_guard lock(gate.mutex);
    gate.released = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(sm::waitUntilIndexerIdle());
  EXPECT_EQ(sm::photoTotals(a), std::make_optional(std::make_pair(int32_t{2}, int64_t{7})));
}

} // namespace
} // namespace pm::test::spacemap
