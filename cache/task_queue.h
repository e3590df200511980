// SPDX-License-Identifier: GPL-3.0-or-later
// A small work queue with delayed tasks: the thumbnail cache's request, change, rotation and
// page-warming queues.
//
// Tasks run in the order posted; a delayed task joins the end of the queue once it is due, so it
// never overtakes tasks posted before that moment, and tasks due at the same time keep the order in
// which they were scheduled. A stopped queue drops (destroys without running) everything queued
// and everything posted later. The tasks run on the process's shared worker threads
// (vxdispatch::runOnSharedThread): a post lends the queue a thread, up to its count, at the queue's
// priority while it works for it; a thread waits for a delayed task's due time and goes back once
// nothing is queued or delayed. Every member may be called from any thread but stop, which must
// not be called from one of the queue's own tasks.
#pragma once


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

  // priority: 0 normal, 1 below normal, 2 lowest (each lent thread runs the tasks at it);
  // threads: at most that many (at least 1) work for the queue at once, lent as work comes.
  TaskQueue(int32_t priority, int32_t threads);
  ~TaskQueue(); // stops first
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(Task task);
  // Runs the task once max(seconds, 0) have passed, after the tasks already queued by then.
  void postAfter(double seconds, Task task);
  // Drops every queued and delayed task and waits for a running one to finish; no task of the
  // queue runs afterwards.
  void stop();
  // Tests: called with the queue when stop() begins to wait for the threads still working for it,
  // on the stopping thread with the queue's lock held (it must not call the queue); null removes
  // it. Process-wide.
  using StopWaitHook = void (*)(const TaskQueue* queue);
  static void setStopWaitHook(StopWaitHook hook);

  int32_t priority() const { return priority_; }
  // The shared threads working for the queue now.
  size_t threadCount();

private:
  struct Delayed {
    double due = 0; // steady-clock seconds
    uint64_t sequence = 0;
    Task task;
  };
  void run(); // on a shared thread: the tasks, and the delayed ones as they fall due, until none is left
  // Lock held: a thread for the work just posted unless one is waiting.
  void lendThreadLocked();

  const int32_t priority_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::list<Delayed> delayed_;
  uint64_t nextSequence_ = 0;
  bool stopped_ = false;
  size_t waiting_ = 0; // threads waiting for a delayed task's due time
  size_t threads_ = 0; // threads lent to the queue now
  const size_t limit_;
  std::condition_variable done_; // threads_ fell to 0
};

// Steady-clock seconds; only differences mean anything.
double steadySeconds();

} // namespace pm::cache
