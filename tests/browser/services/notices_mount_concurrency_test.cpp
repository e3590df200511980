// SPDX-License-Identifier: GPL-3.0-or-later
// The mount watcher's reports arrive as device changes: the folder model hears of a card only
// through the enumeration that follows; and cache-activity notices from several threads at once
// still make one activity notice.
#include "tests/browser/services/notices_fixture.h"

#include <thread>

namespace pm::browser::testing {
namespace {

using pm::platform::FixtureVolumeSource;

// Follows a mount change from the watcher to the folder model, then lets several threads notify at
// once. The watcher's report arrives as a task of the fake UI thread; that task only sets a timer,
// and the enumeration after the timer is what makes the model log the mount. The tests step
// through these stages with runTasks, advance and settle, so they can look at the state between
// them.
const std::string kWatchBase = "27 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n";
// The second number of a mountinfo line is the parent's id: mount 41 hangs under the root, 27.
// Added to the base line it plugs the card in; the base line alone takes it out.
const std::string kWatchCard = "41 27 8:17 / /media/user/CARD rw - vfat /dev/sdb1 rw\n";

class MountWatching : public NoticesTest {
protected:
  // The source knows the card's device from the start and lacks only its mount line, so a later
  // setMountinfo is enough to plug it in.
  void SetUp() override {
    NoticesTest::SetUp();
    FixtureVolumeSource::Options options;
    options.mountinfo = kWatchBase;
    options.devices["/dev/sdb1"] = {true, true, true, "1234-ABCD", "CARD", ""};
    options.home = "/home/tester";
    source = std::make_shared<FixtureVolumeSource>(std::move(options));
    pm::platform::setVolumeSource(source);
    makeModel();
    detail::postVolumeEnumeration(); // the starting point
    settle();
  }
  size_t mounted() const { return logLinesWith("disco collegato: /media/user/CARD").size(); }
  std::shared_ptr<FixtureVolumeSource> source;
};

TEST_F(MountWatching, APluggedCardReachesTheModelOnlyThroughAnEnumeration) {
  startMountWatching();
  startMountWatching(); // a second start keeps the one watcher
  source->setMountinfo(kWatchBase + kWatchCard);
  ASSERT_TRUE(ui.waitForTask()) << "the watcher never reported the card";
  EXPECT_EQ(mounted(), 0u) << "the report itself tells the model nothing";

  ui.runTasks(); // the report, as a device change
  EXPECT_EQ(ui.pendingTimers(), 1u);
  // Draining the queue shows that the report has not started an enumeration yet.
  utility->waitUntilIdle();
  EXPECT_EQ(mounted(), 0u);

  ui.advance(0.5);
  settle();
  EXPECT_EQ(mounted(), 1u);
  EXPECT_EQ(services().knownVolumes, std::set<std::string>{"/media/user/CARD"});

  stopMountWatching();
  source->setMountinfo(kWatchBase);
  EXPECT_EQ(ui.pendingTasks(), 0u) << "no report once the watching stopped";
}

TEST_F(MountWatching, ReportsOnceStoppingPostNothing) {
  startMountWatching();
  // The flag goes up before the mount changes, so a watcher that still sees the card has to drop
  // its report.
  services().stopping.store(true);
  source->setMountinfo(kWatchBase + kWatchCard);
  stopMountWatching(); // joins the watcher, which may have seen the change already
  EXPECT_EQ(ui.pendingTasks(), 0u);
}

using ConcurrentNotices = NoticesTest;

TEST_F(ConcurrentNotices, CacheNoticesFromManyThreadsQueueOneActivityNotice) {
  std::atomic<int> heard{0};
  detail::addPathObserver([&](Change c, const std::string&) {
    // Kind 25 is left out, so the count is that of the cache notices: 4 threads with 50 each make
    // 200.
    if (c != 25) ++heard;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) notifyObservers(21 + (t + i) % 2, "/folder/" + std::to_string(t));
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(heard.load(), 200);
  EXPECT_EQ(ui.pendingTasks(), 1u);
}

TEST_F(ConcurrentNotices, RegistrationsWhileOtherThreadsNotifyReachOnlyLaterNotices) {
  std::atomic<bool> go{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&go, t] {
      while (go.load()) notifyObservers(21 + t % 2, "/folder");
    });
  std::vector<std::shared_ptr<std::atomic<int>>> counts;
  for (int i = 0; i < 40; ++i) {
    auto count = std::make_shared<std::atomic<int>>(0);
    counts.push_back(count);
    // The listener shares ownership of its counter, so a call still under way when the list is
    // emptied has a live counter to raise.
    detail::addPathObserver([count](Change, const std::string&) { ++*count; });
    // This empties the list just after listener 20 joined it; those of index 21 to 39 remain,
    // which makes 19.
    if (i == 20) detail::clearListeners();
  }
  go.store(false);
  // Once the notifying threads have ended, one more notice raises a counter by exactly one.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(services().listeners->size(), 19u);
  const int after = counts.back()->load();
  notifyObservers(22, "/folder");
  EXPECT_EQ(counts.back()->load(), after + 1);
  const int first = counts[0]->load();
  notifyObservers(22, "/folder");
  EXPECT_EQ(counts[0]->load(), first) << "a listener of the emptied list is not reached";
}

} // namespace
} // namespace pm::browser::testing
