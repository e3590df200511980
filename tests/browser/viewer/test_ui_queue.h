// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread's queue on a test clock: posts and timed posts may come from any thread, the
// test drains the queue and moves the clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pm::test {

class TestUiQueue {
public:
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(mutex_);
    ready_.push_back(std::move(work));
  }
  void postAfter(double seconds, std::function<void()> work) {
    std::lock_guard<std::mutex> guard(mutex_);
    timers_.push_back({now_ + seconds, sequence_++, std::move(work)});
  }
  // The oldest queued work, or an empty function.
  std::function<void()> takeReady() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (ready_.empty()) return {};
    std::function<void()> work = std::move(ready_.front());
    ready_.erase(ready_.begin());
    return work;
  }
  // Runs what is queued (and what that queues) until nothing is left.
  void run() {
    while (std::function<void()> work = takeReady()) work();
  }
  // Runs only what is queued now: work that it queues, or that another thread queues meanwhile,
  // waits for the next run.
  void runQueued() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now.swap(ready_);
    }
    for (std::function<void()>& work : now) work();
  }
  // Moves the clock, firing each timer due by then in order (equal times in posting order) and
  // draining after each with `drain` (the queue's own run when empty); then drains once more.
  void advance(double seconds, const std::function<void()>& drain = {}) {
    const auto settle = [&] { drain ? drain() : run(); };
    double end;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      end = now_ + seconds;
    }
    settle();
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
          return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
        });
        if (next == timers_.end() || next->due > end + 1e-9) break;
        now_ = std::max(now_, next->due);
        work = std::move(next->work);
        timers_.erase(next);
      }
      work();
      settle();
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      now_ = end;
    }
    settle();
  }
  // Moves the clock without firing anything.
  void moveClock(double seconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ += seconds;
  }
  double now() {
    std::lock_guard<std::mutex> guard(mutex_);
    return now_;
  }
  size_t pendingTimers() {
    std::lock_guard<std::mutex> guard(mutex_);
    return timers_.size();
  }

private:
  struct Timer {
    double due;
    uint64_t sequence;
    std::function<void()> work;
  };
  std::mutex mutex_;
  std::vector<std::function<void()>> ready_;
  std::vector<Timer> timers_;
  double now_ = 0;
  uint64_t sequence_ = 0;
};

} // namespace pm::test
