// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread of a program without a window.
#include "model/driver_main_queue.h"

#include <chrono>

namespace pm::model {

// Hands closures from any thread to the one that calls runOne, through a deque guarded by mutex_;
// the condition variable ends the runner's wait as soon as something is queued.
void DriverMainQueue::post(std::function<void()> work) {
  if (!work) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

std::function<void(std::function<void()>)> DriverMainQueue::poster() {
  return [this](std::function<void()> work) { post(std::move(work)); };
}

bool DriverMainQueue::runOne(int waitMs) {
  std::function<void()> work;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !queue_.empty(); }))
      return false;
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  // The lock is gone by now, so the work may itself post without deadlocking on mutex_.
  work();
  return true;
}

bool DriverMainQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.empty();
}

} // namespace pm::model
