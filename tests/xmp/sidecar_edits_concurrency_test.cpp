// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent edits of one sidecar: each edit reads, patches and replaces the file, and no
// edit may lose another's change.
#include "xmp/sidecar_edits.h"

#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xmp_metadata.h"

#include "tests/support/test_support.h"

#include <barrier>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace pm::xmp {
namespace {

TEST(SidecarEditsConcurrency, RatingAndRotationAtTheSameMomentBothLand) {
  const std::string dir = test::makeTempDir("race");
  const std::string photo = dir + "/R.CR2";
  ASSERT_EQ(writeOrientation(1, photo).status, 0);
  constexpr int kRounds = 40;
  std::barrier sync(2);
  std::thread rater([&] {
    for (int i = 0; i < kRounds; ++i) {
      sync.arrive_and_wait();
      EXPECT_EQ(writeSidecarRating(sharedSidecarManager(), i % 6, photo).status, 0);
      sync.arrive_and_wait();
      sync.arrive_and_wait(); // the main thread checks in between
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    sync.arrive_and_wait();
    EXPECT_EQ(writeOrientation(1 + i % 8, photo).status, 0);
    sync.arrive_and_wait();
    const auto record = XMPParser().parse(test::readFile(dir + "/R.xmp"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->orientation, 1 + i % 8) << "round " << i;
    ASSERT_TRUE(record->basic);
    EXPECT_EQ(record->basic->rating, i % 6) << "round " << i;
    sync.arrive_and_wait();
  }
  rater.join();
}

// The undo snapshot of a rating is what that write replaces: a rating from another thread that
// arrives after the snapshot waits for this write instead of slipping in between (the undo would
// otherwise bring back a sidecar from before both and lose the other write).
TEST(SidecarEditsConcurrency, AWriteFromAnotherThreadCannotLandBetweenSnapshotAndWrite) {
  const std::string dir = test::makeTempDir("capture-race");
  const std::string photo = dir + "/R.jpg";
  const std::string sidecar = dir + "/R.xmp";
  auto& manager = sharedSidecarManager();
  ASSERT_EQ(writeSidecarRating(manager, 1, photo).status, kWriteOk);
  const std::thread::id mainThread = std::this_thread::get_id();
  std::string mainBefore, otherBefore;
  std::future<SidecarWriteResult> other;
  setImplicitCaptureHook([&](const std::string&) {
    if (std::this_thread::get_id() != mainThread) {
      otherBefore = test::readFile(sidecar);
      return;
    }
    mainBefore = test::readFile(sidecar);
    other = std::async(std::launch::async, [&] { return writeSidecarRating(manager, 5, photo); });
    // Long enough for the other write to finish if nothing holds it back.
    other.wait_for(std::chrono::milliseconds(300));
  });
  const SidecarWriteResult mine = writeSidecarRating(manager, 3, photo);
  const SidecarWriteResult theirs = other.get();
  setImplicitCaptureHook(nullptr);
  ASSERT_EQ(mine.status, kWriteOk);
  ASSERT_EQ(theirs.status, kWriteOk);
  EXPECT_NE(mainBefore.find("xmp:Rating=\"1\""), std::string::npos) << mainBefore;
  EXPECT_NE(otherBefore.find("xmp:Rating=\"3\""), std::string::npos) << otherBefore;
  EXPECT_NE(test::readFile(sidecar).find("xmp:Rating=\"5\""), std::string::npos);
}

} // namespace
} // namespace pm::xmp
