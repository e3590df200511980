// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatch library's counting semaphore with absolute monotonic deadlines.
#include "foundation/dispatch.h"

#include <algorithm>
#include <chrono>

namespace vxdispatch {

namespace {
// One wait is at most a day, so a far deadline never overflows the clock arithmetic.
constexpr uint64_t kLongestWaitNs = 86400ull * 1000000000ull;
} // namespace

uint64_t monotonicNowNs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

int Semaphore::wait(uint64_t deadlineNs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (deadlineNs == kWaitForever) {
    ++waiters_;
    cv_.wait(lock, [this] { return count_ > 0; });
    --waiters_;
  } else {
    while (count_ <= 0) {
      uint64_t now = monotonicNowNs();
      if (now >= deadlineNs) return 1;
      uint64_t remaining = std::min(deadlineNs - now, kLongestWaitNs);
      ++waiters_;
      cv_.wait_for(lock, std::chrono::nanoseconds(static_cast<int64_t>(remaining)));
      --waiters_;
    }
  }
  --count_;
  return 0;
}

int32_t Semaphore::waiters() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiters_;
}

int Semaphore::signal() {
  // Wake while still holding the mutex: a waiter that sees the new count may return and
  // destroy the semaphore, which must not happen while this call still touches it.
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
  cv_.notify_one();
  return 0;
}

} // namespace vxdispatch
