// SPDX-License-Identifier: GPL-3.0-or-later
// The mount watcher over a fixture source: cards pulled and inserted, a throwing callback, and a
// prompt stop.
#include "foundation/log.h"
#include "platform/mount_watcher.h"
#include "platform/volume_source.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using pm::platform::FixtureVolumeSource;
using pm::platform::MountChange;

// Drives the watcher with mountinfo text in place of real mounts: a test replaces the text in a
// shared fixture source, and the watcher compares the volumes before and after and calls back for
// each difference. Callbacks arrive on another thread, so the tests collect them in a locked
// recorder or count them in an atomic. Each constant ends in a line break, so a mount table is
// made by adding constants together. A test has to wait for one change before it makes the next
// where both must be seen.
const std::string kWatcherBase = "21 27 0:20 / /proc rw - proc proc rw\n"
                                 "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n";
const std::string kWatcherCard = "41 27 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n";
const std::string kWatcherShare = "42 27 0:50 / /mnt/nas rw - nfs4 nas:/photos rw\n";
const std::string kWatcherRam = "45 27 0:30 / /mnt/ram rw - tmpfs tmpfs rw\n";

std::shared_ptr<FixtureVolumeSource> makeWatcherSource(const std::string& mountinfo) {
  FixtureVolumeSource::Options options;
  options.mountinfo = mountinfo;
  // The key must equal the source field of the card's mountinfo line, since that is how the
  // mounted card gets its label.
  options.devices["/dev/sdb1"] = {true, true, true, "1234-ABCD", "CARD", ""};
  options.home = "/root";
  return std::make_shared<FixtureVolumeSource>(std::move(options));
}

// Collects the changes a watcher reports.
class MountChangeRecorder {
public:
  // Called on the watcher's thread while the test may be waiting, so the vector is changed only
  // under the lock.
  void add(const MountChange& change) {
    std::lock_guard lock(mutex_);
    changes_.push_back(change);
    cv_.notify_all();
  }
  // Waits until n changes arrived; returns them.
  std::vector<MountChange> waitFor(size_t n) {
    // The count is cumulative: after one change, waiting for 3 returns the first again together
    // with the two new ones. The copy is made under the lock.
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return changes_.size() >= n; });
    return changes_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<MountChange> changes_;
};

TEST(MountWatcher, ReportsCardsAndSharesComingAndGoing) {
  auto source = makeWatcherSource(kWatcherBase + kWatcherCard);
  MountChangeRecorder recorder;
  pm::platform::MountWatcher watcher([&](const MountChange& c) { recorder.add(c); }, source);
  // A card already mounted at the start is listed here but not reported as a change, so the first
  // callback is its removal. The root file system and /proc are not listed.
  EXPECT_EQ(watcher.mountedRoots(), std::vector<std::string>{"/media/user/CARD"});

  source->setMountinfo(kWatcherBase); // the card is pulled
  auto changes = recorder.waitFor(1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].root, "/media/user/CARD");
  EXPECT_FALSE(changes[0].mounted);
  EXPECT_EQ(changes[0].facts.root, "/media/user/CARD") << "remembered when the watcher started";
  EXPECT_FALSE(changes[0].facts.infoAvailable);

  source->setMountinfo(kWatcherBase + kWatcherCard + kWatcherShare +
                       kWatcherRam); // card back, a share mounted; RAM disks are no volumes
  changes = recorder.waitFor(3);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[1].root, "/media/user/CARD");
  EXPECT_TRUE(changes[1].mounted);
  EXPECT_TRUE(changes[1].facts.infoAvailable);
  EXPECT_EQ(changes[1].facts.label, "CARD");
  EXPECT_EQ(changes[2].root, "/mnt/nas");
  EXPECT_TRUE(changes[2].mounted);
  EXPECT_EQ(changes[2].facts.driveType, pm::platform::kDriveRemote);

  source->setDevices({}); // a change that moves no volume reports nothing
  source->setMountinfo(kWatcherBase + kWatcherShare);
  // Had clearing the devices been reported, that change would stand at index 3 and the checks on
  // the root and the mounted flag, or the count, would fail.
  changes = recorder.waitFor(4);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[3].root, "/media/user/CARD");
  EXPECT_FALSE(changes[3].mounted);
}

TEST(MountWatcher, AThrowingCallbackIsLoggedAndWatchingGoesOn) {
  auto source = makeWatcherSource(kWatcherBase);
  MountChangeRecorder recorder;
  std::atomic<int> calls{0};
  pm::platform::MountWatcher watcher(
      [&](const MountChange& c) {
        // Thrown before the change is recorded, so the recorder holds only what came after the
        // failure and its first entry must be the removal.
        if (++calls == 1) throw std::runtime_error("no room");
        recorder.add(c);
      },
      source);
  source->setMountinfo(kWatcherBase + kWatcherCard);
  // The second table may be set only after the first was noticed. Otherwise the watcher could find
  // the table back at its starting state, see no difference and never call back, and the wait
  // below would not end.
  ASSERT_TRUE(pm::test::eventually([&] { return calls.load() != 0; }));
  ASSERT_EQ(calls.load(), 1);
  source->setMountinfo(kWatcherBase);
  const auto changes = recorder.waitFor(1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].root, "/media/user/CARD");
  EXPECT_FALSE(changes[0].mounted);
  EXPECT_NE(pm::test::readFile(pm::log::filePath()).find("[monitor] mount watcher: callback failed: no room"),
            std::string::npos);
}

TEST(MountWatcher, StopsPromptlyWhileWaiting) {
  auto source = makeWatcherSource(kWatcherBase + kWatcherCard);
  // The watcher is destroyed at the end of each round. Even rounds stop it while idle; odd rounds
  // stop it just after a new table, with the card removed when i % 4 is 1 and put back when it is
  // 3.
  for (int i = 0; i < 20; ++i) {
    pm::platform::MountWatcher watcher([](const MountChange&) {}, source);
    if (i % 2) source->setMountinfo(i % 4 == 1 ? kWatcherBase : kWatcherBase + kWatcherCard);
  }
  // Getting here is the result: a destructor that failed to wake its waiting thread would hang in
  // the loop.
  SUCCEED();
}

} // namespace
