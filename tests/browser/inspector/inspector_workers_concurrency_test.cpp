// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's three workers run apart: a load that blocks holds up neither the status nor the
// thumbnail worker, and each worker runs its jobs one at a time in posting order.
#include "browser/inspector/inspector_workers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pm::test {
namespace {

using namespace pm::browser::inspector;

TEST(InspectorWorkers, ABlockedLoadDoesNotHoldUpTheOtherWorkers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> loadThread;
  postLoadWork([&, released] {
    loadThread.set_value(std::this_thread::get_id());
    released.wait();
  });
  std::promise<std::thread::id> statusRan, thumbnailRan;
  postStatusWork([&] { statusRan.set_value(std::this_thread::get_id()); });
  postThumbnailWork([&] { thumbnailRan.set_value(std::this_thread::get_id()); });
  const std::thread::id status = withinTime("the status job", [&] { return statusRan.get_future().get(); });
  const std::thread::id thumbnail =
      withinTime("the thumbnail job", [&] { return thumbnailRan.get_future().get(); });
  const std::thread::id load =
      withinTime("the load job's start", [&] { return loadThread.get_future().get(); });
  // The load's thread is held while the others ran: they ran on threads of their own.
  EXPECT_NE(status, load);
  EXPECT_NE(thumbnail, load);
  release.set_value();

  // One worker, one job at a time, in order.
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0}, overlaps{0};
  std::promise<void> last;
  for (int i = 0; i < 50; ++i)
    postLoadWork([&, i] {
      if (running.fetch_add(1) != 0) overlaps++;
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      running.fetch_sub(1);
      if (i == 49) last.set_value();
    });
  withinTime("the load worker", [&] {
    last.get_future().wait();
    return true;
  });
  std::lock_guard lock(mutex);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_EQ(overlaps.load(), 0);
}

} // namespace
} // namespace pm::test
