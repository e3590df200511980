// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's file-operations queue: one worker in posting order, and a shutdown that lets the
// running task finish and drops the rest.
#include "browser/controllers/file_operations_queue.h"
#include "model/work_queues.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pm::test {
namespace {

using pm::browser::postFileOperation;

// The queue is shared by the whole process, hence the reset first. Tasks hold references to these
// locals, so the test has to wait for the queue before it returns.
TEST(FileOperationsQueue, RunsTasksOneAtATimeInPostingOrderOffTheCallersThread) {
  pm::browser::resetFileOperationsQueue();
  EXPECT_FALSE(pm::browser::fileOperationsQueueStarted()) << "no thread before the first post";
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0}, overlaps{0};
  for (int i = 0; i < 20; ++i)
    postFileOperation([&, i] {
      // fetch_add answers the count before adding, so anything but 0 means another task is between
      // its fetch_add and fetch_sub.
      if (running.fetch_add(1) != 0) ++overlaps;
      std::this_thread::yield();
      {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }
      running.fetch_sub(1);
    });
  withinTime("waitForFileOperations", [] {
    pm::browser::waitForFileOperations();
    return 0;
  });
  // After the wait no task is left to write, so order and threads are read without the mutex.
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_EQ(overlaps.load(), 0);
  for (const std::thread::id& t : threads) {
    EXPECT_EQ(t, threads.front()) << "one worker thread";
    EXPECT_NE(t, std::this_thread::get_id());
  }
}

// At namespace scope because the wait hook below captures nothing and so can't reach a test's
// locals.
std::atomic<bool> fileOpsStopWaits{false};

TEST(FileOperationsQueue, StoppingLetsTheRunningTaskFinishAndDropsTheQueuedOnes) {
  pm::browser::resetFileOperationsQueue();
  std::atomic<bool> started{false}, stopReturned{false}, firstFinished{false}, secondRan{false},
      lateRan{false};
  fileOpsStopWaits = false;
  // The check on wait kind and queue name ignores other queues and other waits, so the flag means
  // that the stop of this queue has begun to wait.
  pm::model::setSerialQueueWaitHook([](pm::model::SerialQueueWait wait, const std::string& name) {
    if (wait == pm::model::SerialQueueWait::stop && name == "plovermark.grid.file-ops")
      fileOpsStopWaits = true;
  });
  postFileOperation([&] {
    started = true;
    // Still running when the stop takes the queue (or, were the stop not to wait, once it returned).
    pm::test::eventually([&] { return fileOpsStopWaits || stopReturned; });
    firstFinished = true;
  });
  postFileOperation([&] { secondRan = true; });
  // The first task has to be running before the stop; otherwise it would still be queued and be
  // dropped like the second.
  ASSERT_TRUE(pm::test::eventually([&] { return started.load(); }));
  const bool finishedFirst = withinTime("stopFileOperationsQueue", [&] {
    pm::browser::stopFileOperationsQueue();
    return firstFinished.load();
  });
  stopReturned = true;
  pm::model::setSerialQueueWaitHook(nullptr);
  EXPECT_TRUE(finishedFirst) << "the running task finished before the stop returned";
  EXPECT_FALSE(secondRan.load()) << "a queued task is dropped at shutdown";

  postFileOperation([&] { lateRan = true; });
  pm::browser::waitForFileOperations();
  pm::browser::stopFileOperationsQueue(); // idempotent
  EXPECT_FALSE(lateRan.load()) << "posts after the stop are dropped";
  // A stopped queue drops posts, so the reset lets later tests post again.
  pm::browser::resetFileOperationsQueue();
}

} // namespace
} // namespace pm::test
