// SPDX-License-Identifier: GPL-3.0-or-later
// A small work queue that runs tasks in order of due time on the process's shared worker threads
// (vxdispatch::runOnSharedThread): a post lends it a shared thread, up to the queue's count, and
// each goes back once nothing is queued, so a queue at rest holds no thread. A thread waits for a
// task that is not due yet.
//
// Tasks run with the queue's lock released, so a task may post further tasks. Stopping drops
// every queued task (nothing queued is guaranteed to run) and waits for running tasks to return;
// tasks that pause use sleepFor so that a stop cuts the pause short.
#pragma once


#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pm::cache {

class DelayedTaskQueue {
public:
  using Task = std::function<void()>;

  // At most max(1, threadCount) workers run at once.
  explicit DelayedTaskQueue(int32_t threadCount);
  // Stops the queue (see stop).
  ~DelayedTaskQueue();
  DelayedTaskQueue(const DelayedTaskQueue&) = delete;
  DelayedTaskQueue& operator=(const DelayedTaskQueue&) = delete;

  // Queues the task due after max(0, delaySeconds); dropped without running once stopping.
  void postAfter(double delaySeconds, Task task);
  void post(Task task) { postAfter(0, std::move(task)); }
  // From inside a task: pauses; true when the whole time passed, false once the queue stops.
  bool sleepFor(double seconds);
  bool isStopping();
  // Drops every queued task, wakes sleepers and waits for the running tasks to return; no task of
  // the queue runs afterwards. Never call it from one of the queue's own tasks.
  void stop();
  // Tests: called with the queue when stop() begins to wait for the threads still working for it,
  // on the stopping thread with the queue's lock held (it must not call the queue); null removes
  // it. Process-wide.
  using StopWaitHook = void (*)(const DelayedTaskQueue* queue);
  static void setStopWaitHook(StopWaitHook hook);
  // The shared threads working for the queue now.
  size_t threadCount();

private:
  using Key = std::pair<int64_t, uint64_t>; // due time (steady ns), then posting order

  void run();
  void lendThreadLocked(); // lock held: a shared thread for the tasks unless one is waiting

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable sleepers_;
  std::map<Key, Task> tasks_;
  uint64_t nextSequence_ = 0;
  bool stopping_ = false;
  size_t waiting_ = 0; // threads waiting for a task's due time
  size_t threads_ = 0; // threads lent to the queue now
  const size_t limit_;
  std::condition_variable done_; // threads_ fell to 0
};

} // namespace pm::cache
