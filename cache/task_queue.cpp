// SPDX-License-Identifier: GPL-3.0-or-later
// The cache's task queues: a FIFO of tasks plus a list of delayed ones, served by a few threads.
#include "cache/task_queue.h"

#include "platform/system_state.h"
#include "foundation/thread_name.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace pm::cache {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TaskQueue::TaskQueue(int32_t priority, int32_t threads)
    : priority_(priority), threads_(static_cast<size_t>(std::max<int32_t>(1, threads))) {}

size_t TaskQueue::threadCount() {
  std::lock_guard lock(mutex_);
  return threads_.running();
}

void TaskQueue::setIdleTime(std::chrono::milliseconds idle) {
  std::lock_guard lock(mutex_);
  threads_.idleTime = idle;
}

void TaskQueue::startThreadFor(std::vector<std::thread>& ended) {
  if (waiting_ > 0) return;
  try {
    threads_.startOne([this] { run(); }, ended);
  } catch (const std::system_error&) {
    // No thread now: the work waits for a running thread or the next post's.
  }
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
  std::vector<std::thread> ended;
  startThreadFor(ended);
  lock.unlock();
  wake_.notify_one();
  joinAll(ended);
}

void TaskQueue::postAfter(double seconds, Task task) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    task = nullptr;
    return;
  }
  delayed_.push_back(Delayed{steadySeconds() + std::max(seconds, 0.0), nextSequence_++, std::move(task)});
  std::vector<std::thread> ended;
  startThreadFor(ended);
  lock.unlock();
  wake_.notify_all();
  joinAll(ended);
}

void TaskQueue::stop() {
  std::deque<Task> dropped;
  std::list<Delayed> droppedLater;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    dropped.swap(tasks_);
    droppedLater.swap(delayed_);
    threads = threads_.takeAll();
  }
  wake_.notify_all();
  joinAll(threads);
  // The dropped tasks are destroyed here, unrun, with no lock held.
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
      lock.unlock();
      task();
      task = nullptr; // its captures go before the lock is taken again
      lock.lock();
      continue;
    }
    ++waiting_;
    if (delayed_.empty()) {
      // Nothing queued or delayed for the idle time: this thread ends (the next post starts one).
      if (!wake_.wait_for(lock, threads_.idleTime,
                          [this] { return stopped_ || !tasks_.empty() || !delayed_.empty(); })) {
        --waiting_;
        threads_.ending();
        return;
      }
    } else {
      double earliest = delayed_.front().due;
      for (const Delayed& d : delayed_) earliest = std::min(earliest, d.due);
      const double wait = std::max(earliest - steadySeconds(), 0.001);
      wake_.wait_for(lock, std::chrono::duration<double>(wait));
    }
    --waiting_;
  }
}

} // namespace pm::cache
