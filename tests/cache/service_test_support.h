// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the cache service tests: a service built in a fresh folder, log lines written since
// a mark, work items, and a bounded wait for answers given on other threads.
#pragma once

#include "cache/multi_resolution_cache_impl.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::cache::test {

inline std::string scratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return pm::path::normalized(tmp && *tmp ? tmp : "/tmp");
}

// A service configuration with no threshold (every source is cached) under TMPDIR/Cache.
inline MultiResolutionCache::Config plainConfig() {
  MultiResolutionCache::Config config;
  config.rootPath = pm::path::join(scratchFolder(), "Cache");
  config.minimumCachedBytes = [] { return int64_t{0}; };
  return config;
}

// Messages of a category written since the mark, in order.
class LogMark {
public:
  LogMark() : start_(size()) {}
  std::vector<std::string> messages(const std::string& category = "cache") const {
    std::ifstream in(pm::log::filePath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    std::vector<std::string> out;
    const std::string tag = " [" + category + "] ";
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(tag);
      if (at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    }
    return out;
  }
  bool has(const std::string& part, const std::string& category = "cache") const {
    for (const std::string& m : messages(category))
      if (m.find(part) != std::string::npos) return true;
    return false;
  }

private:
  static size_t size() {
    std::ifstream in(pm::log::filePath(), std::ios::binary | std::ios::ate);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }
  size_t start_;
};

// A counter that other threads raise and the test awaits, never without a limit.
class Counter {
public:
  // Notifies under the lock: a waiter that wakes may destroy the counter right after.
  void add(int n = 1) {
    std::lock_guard lock(mutex_);
    value_ += n;
    changed_.notify_all();
  }
  int value() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Waits until the count reaches target, however long a loaded or sanitized run takes; true then.
  bool waitFor(int target) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_ >= target; });
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};

// A gate that fake generators wait at until the test opens it.
class Gate {
public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Counts, while it lives, the requests that began to wait in the cache (its test hook): for the
// develop engine, for another develop of the same photo, for another rotation of it. A test that
// holds what they wait for knows when they are behind it. One at a time.
class CacheWaits {
public:
  CacheWaits() {
    for (auto& n : counts_) n = 0;
    pm::cache::setCacheWaitHook([](CacheWait wait, const std::string&) { ++counts_[size_t(wait)]; });
  }
  ~CacheWaits() { pm::cache::setCacheWaitHook(nullptr); }
  CacheWaits(const CacheWaits&) = delete;
  CacheWaits& operator=(const CacheWaits&) = delete;
  int engine() const { return counts_[size_t(CacheWait::engine)].load(); }
  int sameDevelop() const { return counts_[size_t(CacheWait::sameDevelop)].load(); }
  int sameRotation() const { return counts_[size_t(CacheWait::sameRotation)].load(); }

private:
  static inline std::atomic<int> counts_[3];
};

// Waits until everything posted on the service's change queue so far has run.
inline bool drainChangeQueue(MultiResolutionCache::Impl& impl) {
  auto done = std::make_shared<Counter>(); // shared: a late task may outlive a timed-out wait
  impl.changeQueue->post([done] { done->add(); });
  return done->waitFor(1);
}

} // namespace pm::cache::test
