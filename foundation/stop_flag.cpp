// SPDX-License-Identifier: GPL-3.0-or-later
// Stop flags ordered with the last steps of the work they stop.
#include "foundation/stop_flag.h"

#include <mutex>

namespace pm {

namespace {

std::mutex& stepLock() {
  static std::mutex* lock = new std::mutex(); // never destroyed: work may end after main
  return *lock;
}

} // namespace

void raiseStop(std::atomic<bool>* flag) {
  if (!flag) return;
  std::lock_guard<std::mutex> hold(stepLock());
  flag->store(true);
}

bool unlessStopped(const std::atomic<bool>* flag, const std::function<void()>& step) {
  std::lock_guard<std::mutex> hold(stepLock());
  if (flag && flag->load()) return false;
  step();
  return true;
}

} // namespace pm
