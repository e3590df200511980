// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the folder model's tests: a clock that moves only when the test advances it, and a
// stand-in UI thread that runs posted work only when the test drains it.
#pragma once

#include "model/work_queues.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pm::model::testing {

// A clock whose monotonic and wall times move only through advance(). Timers made while it is
// installed wait against it: advance() wakes them and returns once every function that became
// due has been handed to its timer's executor (or has run, for a timer without one).
class FakeClock final : public Clock {
public:
  explicit FakeClock(double monotonicStart = 1000.0, double wallStart = 1.7e9)
      : monotonic_(monotonicStart), wall_(wallStart) {}

  double monotonicSeconds() const override { return monotonic_.load(); }
  double wallSeconds() const override { return wall_.load(); }
  // Time stands still until advance(): wait for a wake-up only.
  void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double) override {
    cv.wait(lock);
  }
  void addTimer(DelayTimer* timer) override {
    std::lock_guard<std::mutex> lock(timersMutex_);
    timers_.push_back(timer);
  }
  void removeTimer(DelayTimer* timer) override {
    std::lock_guard<std::mutex> lock(timersMutex_);
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
  }

  // Moves both times forward and lets every timer hand out what is due.
  void advance(double seconds) {
    std::lock_guard<std::mutex> lock(timersMutex_);
    monotonic_.store(monotonic_.load() + seconds);
    wall_.store(wall_.load() + seconds);
    for (DelayTimer* t : timers_) t->clockAdvanced();
    for (DelayTimer* t : timers_) t->waitUntilNothingDue();
  }
  // Lets timers hand out what is due now without moving the time (zero delays).
  void settle() { advance(0); }

private:
  std::atomic<double> monotonic_;
  std::atomic<double> wall_;
  std::mutex timersMutex_;
  std::vector<DelayTimer*> timers_;
};

// Installs a clock for the scope of a test and restores the real one afterwards.
class ScopedClock {
public:
  explicit ScopedClock(Clock& clock) { setClock(&clock); }
  ~ScopedClock() { setClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// The UI thread of a test: post() (any thread) only queues; drain() (the test's thread) runs
// the queued work, including work posted while draining, until nothing is left.
class ManualMainQueue {
public:
  ManualMainQueue() : state_(std::make_shared<State>()) {}

  // The poster for Dependencies::postMain and DelayTimer executors. It stays valid (and keeps
  // queuing) after this object is gone; the queued work is then never run.
  std::function<void(std::function<void()>)> poster() const {
    std::shared_ptr<State> state = state_;
    return [state](std::function<void()> work) { state->push(std::move(work)); };
  }
  void post(std::function<void()> work) { state_->push(std::move(work)); }
  // Runs everything queued; returns how many functions ran.
  size_t drain() {
    size_t count = 0;
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->queue.empty()) return count;
        work = std::move(state_->queue.front());
        state_->queue.pop_front();
      }
      work();
      ++count;
    }
  }
  // Runs only the oldest queued function, if any; work other threads post meanwhile waits.
  bool runOne() {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->queue.empty()) return false;
      work = std::move(state_->queue.front());
      state_->queue.pop_front();
    }
    work();
    return true;
  }
  size_t pending() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->queue.size();
  }
  // Drops what is queued without running it.
  void discard() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(state_->mutex);
    dropped.swap(state_->queue);
  }

private:
  struct State {
    mutable std::mutex mutex;
    std::deque<std::function<void()>> queue;
    void push(std::function<void()> work) {
      if (!work) return;
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(work));
    }
  };
  std::shared_ptr<State> state_;
};

} // namespace pm::model::testing
