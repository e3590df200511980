// SPDX-License-Identifier: GPL-3.0-or-later
// A small pool of helper processes that run work the program does not trust to its own process
// (third-party parsers of file bytes). Helpers are started on demand, each with its end of a Unix
// socket pair, an address-space limit and no core files; a request that makes its helper die, or
// that does not come back within its time limit (the helper is then killed), fails and the
// helper is replaced by a new one at the next request. Nothing else of the program is touched.
//
// Threading: call() may run on any number of threads at once; a call waits while every helper is
// busy. The pool starts no threads of its own: each call runs on its caller's thread.
#pragma once

#include "foundation/helper_process/helper_channel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::helper {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PM_HELPER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PM_HELPER_SANITIZED 1
#endif
#endif
#ifdef PM_HELPER_SANITIZED
// Sanitizer builds run the same work several times slower: their time limits are as much longer.
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

struct HelperPoolOptions {
  std::string executable;             // absolute path of the helper program
  std::vector<std::string> arguments; // passed before the pool's own options
  unsigned maxHelpers = 4;            // helpers alive at once
  std::chrono::milliseconds timeLimit{30000};
  uint64_t memoryLimitBytes = 0;      // the helper's RLIMIT_AS; 0: none
  std::chrono::seconds idleLife{300}; // an idle helper older than this is ended at the next call
  // The helper's C library gives its large heap blocks transparent huge pages: a helper that
  // unpacks a mosaic into fresh memory takes a fault for every 2 MiB instead of every 4 KiB.
  bool hugePageHeap = false;
};

// The environment a helper starts with: `environment` (null-terminated, as environ), and with
// hugePageHeap glibc's tunable glibc.malloc.hugetlb=1 added to GLIBC_TUNABLES, unless the
// tunable is set there already (the user's choice stands).
std::vector<std::string> helperEnvironment(const char* const* environment, bool hugePageHeap);

enum class HelperOutcome {
  answered,    // the reply is in `reply`
  died,        // the helper ended (crashed, or was killed) or answered nonsense
  timedOut,    // no answer within the time limit: the helper was killed
  unavailable, // no helper could be started
};

class HelperPool {
public:
  explicit HelperPool(HelperPoolOptions options);
  ~HelperPool(); // ends every idle helper; no call may be running
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // Sends the request to a free helper and waits for its reply (the pool's time limit, or the one
  // given when it is not zero).
  HelperOutcome call(const HelperMessage& request, HelperMessage& reply,
                     std::chrono::milliseconds timeLimit = std::chrono::milliseconds(0));

  // Ends every idle helper and waits for it; later calls start new ones. Any thread.
  void endIdleHelpers();

  // Has the idle helpers ended and waited for when the process exits normally (from main or
  // exit()), so that none outlives the process and their processor time counts as its children's
  // (as `time` and wait4 report it). For pools that live as long as the process.
  void endIdleHelpersAtExit();

  // Tests: a time limit for every call from now on (0: the options' again), a pause each helper
  // makes before it answers, the helpers answering a request now, and how many were started.
  void setTimeLimitForTesting(std::chrono::milliseconds limit);
  void pauseRequestsForTesting(std::chrono::milliseconds pause);
  std::vector<int> busyHelpersForTesting() const;
  unsigned startedForTesting() const;

private:
  struct Helper;
  std::unique_ptr<Helper> acquire();
  std::unique_ptr<Helper> start();
  void giveBack(std::unique_ptr<Helper> helper);
  void discard(std::unique_ptr<Helper> helper);

  const HelperPoolOptions options_;
  mutable std::mutex lock_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Helper>> idle_;
  std::vector<int> busy_;
  unsigned alive_ = 0; // helpers running or being started, idle and busy alike
  unsigned started_ = 0;
  std::chrono::milliseconds testLimit_{0};
  std::chrono::milliseconds testPause_{0};
};

} // namespace pm::helper
