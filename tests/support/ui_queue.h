// SPDX-License-Identifier: GPL-3.0-or-later
// A drained fake UI queue for tests: installs the postMain and postAfter hooks, holds what they
// receive until the test pumps it or moves its clock.
#pragma once

#include "nui/pmg_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pm::test {

// Work posted to the UI thread and after delays, held until the test runs it. Delayed work runs in
// order of due time as advance() moves the driver's clock; posted work runs on pump().
class UiQueue {
public:
  // On a driver's clock (anything with a `double now` the UI clock reads).
  template <class Driver> explicit UiQueue(Driver& driver) : UiQueue(driver.now) {}
  // On a clock of the test's own (the UI clock must read it too).
  explicit UiQueue(double& clock) : now_(clock) {
    pmg::Hooks h;
    h.postMain = [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(fn));
      postedChanged_.notify_all();
    };
    h.postAfter = [this](double seconds, std::function<void()> fn) {
      delayed_.push_back({now_ + seconds, order_++, std::move(fn)});
    };
    pmg::installHooks(h);
  }
  ~UiQueue() {
    pmg::Hooks empty;
    pmg::installHooks(empty);
  }
  size_t postedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_.size();
  }
  // Waits until at least n pieces of work wait to be pumped (posted by other threads). No
  // deadline of its own: a post that never comes is a hang, which the test's timeout ends.
  void waitForPosted(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    postedChanged_.wait(lock, [&] { return posted_.size() >= n; });
  }
  size_t delayedCount() const { return delayed_.size(); }
  // Runs what was posted to the UI thread (and what that posts).
  void pump() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        now.swap(posted_);
      }
      if (now.empty()) return;
      for (auto& fn : now) fn();
    }
  }
  // Moves the clock forward in steps of at most 1/240 s, running each delayed firing once due.
  void advance(double seconds) {
    const double end = now_ + seconds;
    while (now_ < end) {
      now_ = std::min(end, now_ + 1.0 / 240);
      runDue();
    }
  }
  void runDue() {
    for (;;) {
      auto it = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
      });
      // A firing due within rounding of now runs now, with the clock at its due time (never
      // before it): the clock's base grows with every test, and two steps of 1/240 s can land an
      // ulp short of one step of 1/120 s.
      if (it == delayed_.end() || it->due > now_ + 1e-7) return;
      now_ = std::max(now_, it->due);
      std::function<void()> fn = std::move(it->fn);
      delayed_.erase(it);
      fn();
      pump();
    }
  }

private:
  struct Delayed {
    double due;
    uint64_t order;
    std::function<void()> fn;
  };
  double& now_;
  std::mutex mutex_;
  std::condition_variable postedChanged_;
  std::vector<std::function<void()>> posted_;
  std::vector<Delayed> delayed_;
  uint64_t order_ = 0;
};

} // namespace pm::test
