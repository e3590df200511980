// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread of a program without a window (the command-line driver, the benchmarks): any
// thread posts; the thread that calls runOne runs the posted work, in posting order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace pm::model {

class DriverMainQueue {
public:
  // Queues the work (an empty function is ignored) and wakes the running thread.
  void post(std::function<void()> work);
  // A poster for FolderManager::Dependencies::postMain; valid while this queue lives.
  std::function<void(std::function<void()>)> poster();
  // Runs one posted function, waiting at most waitMs for one; false when none came.
  bool runOne(int waitMs);
  bool empty() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

} // namespace pm::model
