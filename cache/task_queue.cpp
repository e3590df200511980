// SPDX-License-Identifier: GPL-3.0-or-later
// The cache's task queues: a FIFO of tasks plus a list of delayed ones, served by shared threads.
#include "cache/task_queue.h"

#include "platform/system_state.h"
#include "foundation/dispatch.h"
#include "foundation/thread_name.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace pm::cache {

namespace task_queue_detail {
std::atomic<TaskQueue::StopWaitHook> stopWaitHook{nullptr};
} // namespace task_queue_detail

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TaskQueue::TaskQueue(int32_t priority, int32_t threads)
    : priority_(priority), limit_(static_cast<size_t>(std::max<int32_t>(1, threads))) {}

size_t TaskQueue::threadCount() {
  std::lock_guard lock(mutex_);
  return threads_;
}

void TaskQueue::lendThreadLocked() {
  // A thread waiting for a delayed task looks at the new work; a new one is only for a queue
  // whose threads are all running tasks.
  if (waiting_ > 0 || threads_ >= limit_) return;
  ++threads_;
  // No thread now: the work waits for a running thread or the next post's.
  if (!vxdispatch::runOnSharedThread([this] { run(); }).empty()) --threads_;
}

TaskQueue::~TaskQueue() {
  stop();
}

void TaskQueue::post(Task task) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    // Destroy the dropped task outside the lock: its captures may post or stop elsewhere.
    lock.unlock();
    task = nullptr;
    return;
  }
  tasks_.push_back(std::move(task));
  lendThreadLocked();
  lock.unlock();
  wake_.notify_one();
}

void TaskQueue::postAfter(double seconds, Task task) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    task = nullptr;
    return;
  }
  delayed_.push_back(Delayed{steadySeconds() + std::max(seconds, 0.0), nextSequence_++, std::move(task)});
  lendThreadLocked();
  lock.unlock();
  wake_.notify_all();
}

void TaskQueue::stop() {
  std::deque<Task> dropped;
  std::list<Delayed> droppedLater;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    dropped.swap(tasks_);
    droppedLater.swap(delayed_);
  }
  wake_.notify_all();
  {
    std::unique_lock lock(mutex_);
    if (const StopWaitHook hook = task_queue_detail::stopWaitHook.load(); hook && threads_ > 0) hook(this);
    done_.wait(lock, [this] { return threads_ == 0; });
  }
  // The dropped tasks are destroyed here, unrun, with no lock held.
}

void TaskQueue::setStopWaitHook(StopWaitHook hook) {
  task_queue_detail::stopWaitHook.store(hook);
}

void TaskQueue::run() {
  pm::nameThisThread("cache.task");
  pm::platform::setWorkerPriority(priority_);
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    const double now = steadySeconds();
    std::vector<Delayed> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (it->due <= now) {
        due.push_back(std::move(*it));
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
    std::stable_sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
      return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    for (Delayed& d : due) tasks_.push_back(std::move(d.task));
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      if (!tasks_.empty()) lendThreadLocked(); // the rest need not wait for this one
      lock.unlock();
      task();
      task = nullptr; // its captures go before the lock is taken again
      lock.lock();
      continue;
    }
    // Nothing queued or delayed: the thread goes back to the shared ones (the next post lends
    // one again).
    if (delayed_.empty()) break;
    double earliest = delayed_.front().due;
    for (const Delayed& d : delayed_) earliest = std::min(earliest, d.due);
    const double wait = std::max(earliest - steadySeconds(), 0.001);
    ++waiting_;
    wake_.wait_for(lock, std::chrono::duration<double>(wait));
    --waiting_;
  }
  // The shared threads put themselves back to normal priority after the job. Nothing of the
  // queue is touched once the lock is let go.
  if (--threads_ == 0) done_.notify_all();
}

} // namespace pm::cache
