// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread of a program without a window (a command-line tool, a benchmark): while one lives,
// work posted to the UI thread waits in it until the program's own thread runs it.
#pragma once

#include "nui/pmg_runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace pmg {

class WaitingMainQueue {
public:
  WaitingMainQueue() {
    Hooks h;
    h.postMain = [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(fn));
      wake_.notify_all();
    };
    installHooks(h);
  }
  ~WaitingMainQueue() {
    Hooks empty;
    installHooks(empty);
  }
  WaitingMainQueue(const WaitingMainQueue&) = delete;
  WaitingMainQueue& operator=(const WaitingMainQueue&) = delete;

  // Runs posted work, each through `run` when given, until done() holds; false when nothing
  // arrived for `wait` while done() did not hold yet.
  bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> wait,
                const std::function<void(const std::function<void()>&)>& run = {}) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) return false;
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      if (run)
        run(fn);
      else
        fn();
    }
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
};

} // namespace pmg
