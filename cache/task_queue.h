// SPDX-License-Identifier: GPL-3.0-or-later
// A small thread pool with delayed tasks: the thumbnail cache's request, change, rotation and
// page-warming queues.
//
// Tasks run in the order posted; a delayed task joins the end of the queue once it is due, so it
// never overtakes tasks posted before that moment, and tasks due at the same time keep the order in
// which they were scheduled. A stopped queue drops (destroys without running) everything queued
// and everything posted later. Threads start as work is posted, up to the queue's count, and end
// after an idle time with nothing queued or delayed. Every member may be called from any thread but stop,
// which must not be called from one of the queue's own threads.
#pragma once

#include "cache/on_demand_threads.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace pm::cache {

class TaskQueue {
public:
  using Task = std::function<void()>;

  // priority: 0 normal, 1 below normal, 2 lowest (each thread sets it on itself as it starts);
  // threads: at most that many (at least 1) run at once, started as work comes.
  TaskQueue(int32_t priority, int32_t threads);
  ~TaskQueue(); // stops first
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(Task task);
  // Runs the task once max(seconds, 0) have passed, after the tasks already queued by then.
  void postAfter(double seconds, Task task);
  // Drops every queued and delayed task, lets a running one finish and joins the threads.
  void stop();

  int32_t priority() const { return priority_; }
  // The threads running now.
  size_t threadCount();
  // How long a thread waits with nothing queued or delayed before it ends; 10 s unless set.
  void setIdleTime(std::chrono::milliseconds idle);

private:
  struct Delayed {
    double due = 0; // steady-clock seconds
    uint64_t sequence = 0;
    Task task;
  };
  void run();
  // Lock held: a thread for the work just posted unless one is waiting.
  void startThreadFor(std::vector<std::thread>& ended);

  const int32_t priority_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::list<Delayed> delayed_;
  uint64_t nextSequence_ = 0;
  bool stopped_ = false;
  size_t waiting_ = 0; // threads waiting for work
  OnDemandThreads threads_;
};

// Steady-clock seconds; only differences mean anything.
double steadySeconds();

} // namespace pm::cache
