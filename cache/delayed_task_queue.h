// SPDX-License-Identifier: GPL-3.0-or-later
// A small work queue of worker threads that runs tasks in order of due time. Workers start as tasks
// are posted, up to the queue's count, and end after an idle time with nothing queued.
//
// Tasks run with the queue's lock released, so a task may post further tasks. Stopping drops
// every queued task (nothing queued is guaranteed to run) and waits for running tasks to return;
// tasks that pause use sleepFor so that a stop cuts the pause short.
#pragma once

#include "cache/on_demand_threads.h"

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
  // Drops every queued task, wakes sleepers and joins the workers after their running task.
  // Never call it from one of the queue's own workers.
  void stop();
  // The workers running now.
  size_t threadCount();
  // How long a worker waits with nothing queued before it ends; 10 s unless set.
  void setIdleTime(std::chrono::milliseconds idle);

private:
  using Key = std::pair<int64_t, uint64_t>; // due time (steady ns), then posting order

  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable sleepers_;
  std::map<Key, Task> tasks_;
  uint64_t nextSequence_ = 0;
  bool stopping_ = false;
  size_t waiting_ = 0; // workers waiting for a task or its due time
  OnDemandThreads threads_;
};

} // namespace pm::cache
