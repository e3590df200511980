// SPDX-License-Identifier: GPL-3.0-or-later
// Threads capturing the same sidecar in one gesture, and gestures on several threads changing one
// file in turn: the earlier bytes are always kept, and the changes chain in order.
#include "xmp/sidecar_lookup.h"
#include "xmp/undo_store.h"

#include "foundation/crypto.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace pm::xmp {
namespace {

std::atomic<bool> firstSnapshotStarted{false}, secondCaptureWaits{false}, secondCaptureWrote{false};

TEST(UndoStoreConcurrency, SecondCaptureWaitsForTheFirstSnapshot) {
  const std::string dir = test::makeTempDir("c");
  SidecarUndoStore store(test::makeTempDir("s") + "/UndoSnapshots");
  ASSERT_TRUE(writeFileAtomically(dir + "/P.xmp", "original", nullptr));
  std::vector<SidecarUndoGesture> finished;
  auto recorder = std::make_shared<SidecarUndoRecorder>(&store, "Rate",
                                                        [&](SidecarUndoGesture g) { finished.push_back(g); });
  // The first snapshot of P.xmp is held until the second capture of the file waits for it (or,
  // were it not to wait, has captured and its writer has overwritten the file).
  setUndoSnapshotReadHook([](const std::string& path) {
    if (!path.ends_with("/P.xmp") || firstSnapshotStarted.exchange(true)) return;
    test::eventually([] { return secondCaptureWaits || secondCaptureWrote; });
  });
  setUndoCaptureWaitHook([](const std::string& path) {
    if (path.ends_with("/P.xmp")) secondCaptureWaits = true;
  });
  std::thread first([&] { recorder->capture(dir + "/P.jpg"); });
  ASSERT_TRUE(test::eventually([] { return firstSnapshotStarted.load(); }));
  std::thread second([&] {
    recorder->capture(dir + "/P.jpg");
    writeFileAtomically(dir + "/P.xmp", "second", nullptr); // a writer goes on right after capturing
    secondCaptureWrote = true;
  });
  first.join();
  second.join();
  setUndoSnapshotReadHook(nullptr);
  setUndoCaptureWaitHook(nullptr);
  EXPECT_TRUE(secondCaptureWaits) << "the second capture waited for the first snapshot";
  recorder->commit();
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_FALSE(finished[0].changes.empty());
  EXPECT_EQ(finished[0].changes[0].before.contentHash, crypto::sha256Hex(std::string_view("original")));
  EXPECT_EQ(finished[0].changes[0].after.contentHash, crypto::sha256Hex(std::string_view("second")));
}

// Gestures on several threads change one file in turn (each snapshot and write under the
// sidecar's lock, as the writers do); half commit at once, half later on another thread, while the
// next changes go on. In the order of their sequence the changes form one chain from the first
// bytes to the last, so undoing them newest first walks the file back step by step.
TEST(UndoStoreConcurrency, GesturesOnOneFileChainInTheOrderOfTheirChanges) {
  const std::string dir = test::makeTempDir("chain");
  const std::string photo = dir + "/P.jpg", sidecar = dir + "/P.xmp";
  SidecarUndoStore store(test::makeTempDir("s") + "/UndoSnapshots");
  ASSERT_TRUE(writeFileAtomically(sidecar, "v0", nullptr));
  std::mutex lock;
  std::vector<SidecarUndoGesture> finished;                // guarded by lock
  std::vector<std::shared_ptr<SidecarUndoRecorder>> later; // guarded by lock
  std::atomic<int> writersLeft{4};
  constexpr int kChangesPerThread = 25;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kChangesPerThread; ++i) {
        auto r = std::make_shared<SidecarUndoRecorder>(&store, "G", [&](SidecarUndoGesture g) {
          std::lock_guard guard(lock);
          finished.push_back(std::move(g));
        });
        {
          SidecarPathLock fileLock(sidecar);
          r->capture(photo);
          writeFileAtomically(sidecar, "t" + std::to_string(t) + "." + std::to_string(i), nullptr);
        }
        if (i % 2) {
          r->commit();
        } else {
          std::lock_guard guard(lock);
          later.push_back(std::move(r));
        }
      }
      --writersLeft;
    });
  }
  std::thread committer([&] {
    for (;;) {
      std::shared_ptr<SidecarUndoRecorder> r;
      {
        std::lock_guard guard(lock);
        if (!later.empty()) {
          r = std::move(later.front());
          later.erase(later.begin());
        } else if (writersLeft.load() == 0) {
          return;
        }
      }
      if (r)
        r->commit();
      else
        std::this_thread::yield();
    }
  });
  for (auto& w : writers) w.join();
  committer.join();

  ASSERT_EQ(finished.size(), size_t(4 * kChangesPerThread));
  std::sort(finished.begin(), finished.end(),
            [](const SidecarUndoGesture& a, const SidecarUndoGesture& b) { return a.sequence < b.sequence; });
  EXPECT_EQ(finished.front().changes.at(0).before.contentHash, crypto::sha256Hex(std::string_view("v0")));
  for (size_t i = 1; i < finished.size(); ++i) {
    ASSERT_EQ(finished[i].changes.size(), 1u);
    EXPECT_EQ(finished[i - 1].changes[0].after.contentHash, finished[i].changes[0].before.contentHash)
        << "change " << i;
  }
  const std::string last = test::readFile(sidecar);
  EXPECT_EQ(finished.back().changes[0].after.contentHash, crypto::sha256Hex(std::string_view(last)));
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
    const SidecarUndoChange& c = it->changes[0];
    ASSERT_TRUE(sameContent(store.peek(sidecar), c.after));
    ASSERT_TRUE(store.restore(c.before, sidecar));
  }
  EXPECT_EQ(test::readFile(sidecar), "v0");
}

} // namespace
} // namespace pm::xmp
