// SPDX-License-Identifier: GPL-3.0-or-later
// Threads capturing the same sidecar in one gesture: the earlier bytes are always kept.
#include "xmp/atomic_replace.h"
#include "xmp/undo_store.h"

#include "foundation/crypto.h"
#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace pm::xmp {
namespace {

std::atomic<bool> snapshotStarted{false};

TEST(UndoStoreConcurrency, SecondCaptureWaitsForTheFirstSnapshot) {
  const std::string dir = test::makeTempDir("c");
  SidecarUndoStore store(test::makeTempDir("s") + "/UndoSnapshots");
  ASSERT_TRUE(writeFileAtomically(dir + "/P.xmp", "original", nullptr));
  std::vector<SidecarUndoGesture> finished;
  auto recorder = std::make_shared<SidecarUndoRecorder>(&store, "Rate",
                                                        [&](SidecarUndoGesture g) { finished.push_back(g); });
  // The first snapshot of P.xmp is slow; the other captures of this file must wait for it.
  setUndoSnapshotReadHook([](const std::string& path) {
    if (!path.ends_with("/P.xmp") || snapshotStarted.exchange(true)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  std::thread first([&] { recorder->capture(dir + "/P.jpg"); });
  while (!snapshotStarted.load()) std::this_thread::yield();
  std::thread second([&] {
    recorder->capture(dir + "/P.jpg");
    writeFileAtomically(dir + "/P.xmp", "second", nullptr); // a writer goes on right after capturing
  });
  first.join();
  second.join();
  setUndoSnapshotReadHook(nullptr);
  recorder->commit();
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_FALSE(finished[0].changes.empty());
  EXPECT_EQ(finished[0].changes[0].before.contentHash, crypto::sha256Hex(std::string_view("original")));
  EXPECT_EQ(finished[0].changes[0].after.contentHash, crypto::sha256Hex(std::string_view("second")));
}

} // namespace
} // namespace pm::xmp
