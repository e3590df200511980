// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo across threads: implicit writes on two threads gathered into one "Change", a
// rating written while an undo checks and restores the same sidecar, and a sweep of the snapshot
// store between a gesture's commit and its registration on the UI thread.
#include "tests/browser/services/undo_fixture.h"

#include <chrono>
#include <future>
#include <thread>

namespace pm::browser::undotest {
namespace {

namespace fs = std::filesystem;

TEST_F(UndoTest, ImplicitWritesOnTwoThreadsMakeOneChangePerTurn) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 1);
  const std::string b = photo("B", 2);
  const std::string c = photo("C", 3);
  const std::string keptA = keep(sidecarOf(a), "A.xmp");
  const std::string keptB = keep(sidecarOf(b), "B.xmp");
  const std::string keptC = keep(sidecarOf(c), "C.xmp");
  auto& manager = pm::xmp::sharedSidecarManager();
  std::thread other([&] {
    EXPECT_EQ(pm::xmp::writeSidecarRating(manager, 4, a).status, pm::xmp::kWriteOk);
    EXPECT_EQ(pm::xmp::writeSidecarRating(manager, 4, b).status, pm::xmp::kWriteOk);
  });
  EXPECT_EQ(pm::xmp::writeSidecarRating(manager, 4, c).status, pm::xmp::kWriteOk);
  other.join();
  EXPECT_EQ(detail::undoTitle(), ""); // nothing before the UI thread's turn
  pump();
  ASSERT_EQ(UndoDepot::instance().undoStack.size(), 1u);
  EXPECT_EQ(detail::undoTitle(), "Change");
  EXPECT_EQ(UndoDepot::instance().undoStack.back().changes.size(), 3u);

  // A fourth write after the closing task ran opens a second gesture.
  EXPECT_EQ(pm::xmp::writeSidecarRating(manager, 5, a).status, pm::xmp::kWriteOk);
  pump();
  ASSERT_EQ(UndoDepot::instance().undoStack.size(), 2u);
  EXPECT_EQ(UndoDepot::instance().undoStack.back().changes.size(), 1u);

  ASSERT_TRUE(detail::undo());
  EXPECT_EQ(exiftoolRating(sidecarOf(a)), "4");
  ASSERT_TRUE(detail::undo()); // one undo reverts all three
  EXPECT_TRUE(same(sidecarOf(a), keptA));
  EXPECT_TRUE(same(sidecarOf(b), keptB));
  EXPECT_TRUE(same(sidecarOf(c), keptC));
  EXPECT_EQ(countInLog("UNDO \"Change\": 3 sidecar(s) put back"), 1);
}

// A rating the program writes while an undo checks the same sidecar waits for the restore and
// lands after it, instead of landing between the check and the rewrite and being overwritten.
TEST_F(UndoTest, ARatingWrittenDuringTheCheckLandsAfterTheRestore) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 1);
  const std::string kept = keep(sidecarOf(a), "A.xmp");
  rate({a}, 3, "Set Rating");

  std::future<int32_t> writer;
  std::atomic<bool> armed{true};
  detail::setUndoCheckHook([&](const std::string&) {
    if (!armed.exchange(false)) return;
    writer = std::async(std::launch::async, [a] {
      return pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 5, a).status;
    });
    // The writer must not get through while the undo holds the sidecar; give it the chance to.
    writer.wait_for(std::chrono::milliseconds(300));
  });
  EXPECT_TRUE(detail::undo());
  detail::setUndoCheckHook(nullptr);
  ASSERT_TRUE(writer.valid());
  EXPECT_EQ(writer.get(), pm::xmp::kWriteOk);
  EXPECT_EQ(exiftoolRating(sidecarOf(a)), "5");
  EXPECT_FALSE(same(sidecarOf(a), kept));
  EXPECT_EQ(countInLog("UNDO \"Set Rating\": 1 sidecar(s) put back"), 1);
  pump();
  EXPECT_EQ(detail::undoTitle(), "Change"); // the late rating is a gesture of its own
}

// The gesture commits on a worker and waits for the UI thread; a sweep over the store's cap runs
// on the utility queue meanwhile. The gesture's snapshots survive and it can still be undone.
TEST_F(UndoTest, ASweepBetweenCommitAndRegistrationKeepsTheGestureUndoable) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 2);
  const std::string kept = keep(sidecarOf(a), "A.xmp");
  services().undoStore->setCapBytes(0); // any sweep deletes what nothing holds or names
  std::thread worker([&] {
    EXPECT_TRUE(pm::xmp::ratePhotos(pm::xmp::sharedSidecarManager(), 5, {a}, "Set Rating").empty());
  });
  worker.join();
  EXPECT_EQ(detail::undoTitle(), ""); // committed, not registered yet
  pm::xmp::SidecarUndoStore* store = services().undoStore;
  services().utilityQueue->post([store] { store->sweep({}); });
  services().utilityQueue->waitUntilIdle();
  pump();
  ASSERT_EQ(detail::undoTitle(), "Set Rating");
  EXPECT_TRUE(detail::undo());
  EXPECT_TRUE(same(sidecarOf(a), kept));
  EXPECT_EQ(countInLog("no longer in the undo store"), 0);

  // Once registered the stacks name the hashes; nothing else holds them.
  services().utilityQueue->waitUntilIdle();
  ASSERT_TRUE(detail::redo());
  EXPECT_EQ(exiftoolRating(sidecarOf(a)), "5");
}

// A sweep queued by an earlier registration runs late, after the next gesture was registered:
// its copy of the stacks does not name the new gesture, which must keep its bytes all the same.
TEST_F(UndoTest, AnEarlierSweepRunningAfterARegistrationKeepsTheNewGesture) {
  if (!haveTools()) GTEST_SKIP() << "exiftool and cmp needed";
  const std::string a = photo("A", 1);
  const std::string b = photo("B", 2);
  const std::string keptB = keep(sidecarOf(b), "B.xmp");
  services().undoStore->setCapBytes(0);
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  services().utilityQueue->post([released] { released.wait(); }); // the queue is busy
  rate({a}, 4, "First");                                          // its sweep waits behind the busy task
  rate({b}, 5, "Second");                                         // registered before that sweep runs
  go.set_value();
  services().utilityQueue->waitUntilIdle();
  ASSERT_EQ(detail::undoTitle(), "Second");
  EXPECT_TRUE(detail::undo());
  EXPECT_TRUE(same(sidecarOf(b), keptB));
  EXPECT_EQ(countInLog("no longer in the undo store"), 0);
}

} // namespace
} // namespace pm::browser::undotest
