// SPDX-License-Identifier: GPL-3.0-or-later
// The delayed task queue: one ordered map of due tasks served by shared threads it is lent.
#include "cache/delayed_task_queue.h"
#include "foundation/dispatch.h"
#include "foundation/thread_name.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace pm::cache {

namespace delayed_task_queue_detail {

std::atomic<DelayedTaskQueue::StopWaitHook> stopWaitHook{nullptr};

int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// now + max(0, seconds) in nanoseconds, truncated; saturates instead of overflowing for huge delays.
int64_t dueAfter(int64_t nowNs, double seconds) {
  double delay = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds) * 1e9;
  double limit = static_cast<double>(std::numeric_limits<int64_t>::max() - nowNs);
  if (delay >= limit) return std::numeric_limits<int64_t>::max();
  return nowNs + static_cast<int64_t>(delay);
}

// A single timed wait never exceeds a day; longer delays wait again.
constexpr int64_t kMaxWaitMs = 86'400'000;

} // namespace delayed_task_queue_detail

DelayedTaskQueue::DelayedTaskQueue(int32_t threadCount)
    : limit_(static_cast<size_t>(std::max<int32_t>(1, threadCount))) {}

size_t DelayedTaskQueue::threadCount() {
  std::lock_guard lock(mutex_);
  return threads_;
}

DelayedTaskQueue::~DelayedTaskQueue() {
  stop();
}

void DelayedTaskQueue::postAfter(double delaySeconds, Task task) {
  int64_t due = delayed_task_queue_detail::dueAfter(delayed_task_queue_detail::steadyNowNs(), delaySeconds);
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      return; // the task is destroyed outside the lock, never run
    }
    ++nextSequence_;
    tasks_.emplace(Key{due, nextSequence_}, std::move(task));
    lendThreadLocked();
  }
  wake_.notify_all();
}

void DelayedTaskQueue::lendThreadLocked() {
  // A thread waiting for a due time looks at the new task; a new one is only for a queue whose
  // threads are all running tasks.
  if (waiting_ > 0 || threads_ >= limit_) return;
  ++threads_;
  // No thread now: the task waits for a running one or the next post's.
  if (!vxdispatch::runOnSharedThread([this] { run(); }).empty()) --threads_;
}

bool DelayedTaskQueue::sleepFor(double seconds) {
  int64_t deadline = delayed_task_queue_detail::dueAfter(delayed_task_queue_detail::steadyNowNs(), seconds);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    int64_t now = delayed_task_queue_detail::steadyNowNs();
    if (now >= deadline) return true;
    int64_t waitMs = std::min(delayed_task_queue_detail::kMaxWaitMs, (deadline - now + 999'999) / 1'000'000);
    sleepers_.wait_for(lock, std::chrono::milliseconds(waitMs));
  }
  return false;
}

bool DelayedTaskQueue::isStopping() {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void DelayedTaskQueue::stop() {
  std::map<Key, Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  sleepers_.notify_all();
  dropped.clear(); // captured state of dropped tasks is released without the lock
  std::unique_lock lock(mutex_);
  if (const StopWaitHook hook = delayed_task_queue_detail::stopWaitHook.load(); hook && threads_ > 0)
    hook(this);
  done_.wait(lock, [this] { return threads_ == 0; });
}

void DelayedTaskQueue::setStopWaitHook(StopWaitHook hook) {
  delayed_task_queue_detail::stopWaitHook.store(hook);
}

void DelayedTaskQueue::run() {
  pm::nameThisThread("cache.delayed");
  std::unique_lock lock(mutex_);
  while (!stopping_ && !tasks_.empty()) {
    auto first = tasks_.begin();
    int64_t now = delayed_task_queue_detail::steadyNowNs();
    if (first->first.first <= now) {
      Task task = std::move(first->second);
      tasks_.erase(first);
      if (!tasks_.empty()) lendThreadLocked(); // the rest need not wait for this one
      lock.unlock();
      if (task) task();
      task = nullptr; // destroyed before the lock is taken again
      lock.lock();
      continue;
    }
    int64_t remainingNs = first->first.first - now;
    int64_t waitMs = std::min(delayed_task_queue_detail::kMaxWaitMs, (remainingNs + 999'999) / 1'000'000);
    // A wake-up (a new post, a stop) or a time-out both re-examine the first entry.
    ++waiting_;
    wake_.wait_for(lock, std::chrono::milliseconds(waitMs));
    --waiting_;
  }
  // Nothing queued (or stopping): the thread goes back to the shared ones; the next post lends
  // one again. Nothing of the queue is touched once the lock is let go.
  if (--threads_ == 0) done_.notify_all();
}

} // namespace pm::cache
