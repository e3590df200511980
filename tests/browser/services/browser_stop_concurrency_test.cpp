// SPDX-License-Identifier: GPL-3.0-or-later
// stop while the services' queues work: a job under way finishes before stop returns (its
// thread is joined), and nothing posted afterwards runs.
#include "browser/services/browser_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "browser/services/browser_service_objects.h"
#include "model/work_queues.h"
#include "platform/volume_source.h"
#include "win/shell/ui_thread.h"

namespace {

TEST(BrowserStop, JoinsTheJobsUnderWayAndRunsNothingLater) {
  ASSERT_TRUE(pm::installUiThread());
  pm::platform::FixtureVolumeSource::Options volumes;
  volumes.mountinfo = "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(volumes)));
  pm::browser::BrowserSlots slots;
  slots.releaseGpuContext = [] {};
  slots.setOrientationProvider = [](int (*)(const char*)) {};
  pm::browser::installBrowserSlots(std::move(slots));
  pm::browser::detail::start();
  pm::browser::Services& s = pm::browser::services();

  // One job per queue, each held until stop began; it then finishes on its own thread.
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> later{0};
  pm::model::SerialQueue* queues[] = {s.utilityQueue, s.backgroundQueue, s.filterCountsQueue};
  for (pm::model::SerialQueue* queue : queues)
    queue->post([&] {
      ++started;
      while (!pm::browser::isStopping()) std::this_thread::yield();
      ++finished;
    });
  while (started.load() < 3) std::this_thread::yield();

  pm::browser::detail::stop();
  EXPECT_EQ(finished.load(), 3) << "stop returned before the jobs under way ended";
  for (pm::model::SerialQueue* queue : queues) {
    queue->post([&] { ++later; });
    queue->waitUntilIdle();
  }
  EXPECT_EQ(later.load(), 0);
  EXPECT_FALSE(pm::browser::detail::isRunning());
}

} // namespace
