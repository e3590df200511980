// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel indexed loop: a bounded pool of loop threads shared by every dispatch_apply,
// with each caller claiming indices of its own loop too.
//
// Why a pool of its own: starting threads on every call is slow, and running loops on the
// global queue's workers would let nested loops wait on workers that are all busy waiting.
// Here a caller never waits for a helper to *start*: it claims indices itself until none is
// left, and then waits only for helpers that are already running calls of its loop. A helper
// that runs a nested loop is that loop's caller and finishes it the same way, so nesting at
// any depth completes.
#include "foundation/dispatch.h"

#include "foundation/dispatch_detail.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vxdispatch {

namespace {

struct ApplyJob {
  size_t count = 0;
  const std::function<void(size_t)>* work = nullptr;
  std::atomic<size_t> next{0}; // the next index to hand out
  size_t ticketsLeft = 0;      // helpers still invited to join (pool mutex)
  size_t helpers = 0;          // helpers running the claim loop now (pool mutex)
  std::condition_variable helpersDone;
};

void claimIndices(ApplyJob& job) {
  for (;;) {
    size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= job.count) return;
    detail::runGuarded("dispatch_apply", [&job, i] { (*job.work)(i); });
  }
}

class ApplyPool {
public:
  // The calling thread is one of the loop's threads, so the pool needs one fewer.
  ApplyPool() : limit_(hardwareThreads() - 1) {}

  void run(size_t count, const std::function<void(size_t)>& work) {
    ApplyJob job;
    job.count = count;
    job.work = &work;
    size_t threads = std::min<size_t>(hardwareThreads(), count);
    const bool invite = threads > 1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.ticketsLeft = threads - 1;
      if (invite) {
        jobs_.push_back(&job);
        startWorkersLocked(std::min(limit_, job.ticketsLeft));
      }
    }
    if (invite) wake_.notify_all();
    claimIndices(job);
    std::unique_lock<std::mutex> lock(mutex_);
    // No helper may join once the caller is done claiming: withdraw the remaining tickets.
    auto it = std::find(jobs_.begin(), jobs_.end(), &job);
    if (it != jobs_.end()) jobs_.erase(it);
    job.helpersDone.wait(lock, [&job] { return job.helpers == 0; });
  }

  void setIdleTime(std::chrono::milliseconds idle) {
    std::lock_guard<std::mutex> lock(mutex_);
    idleTime_ = idle;
  }
  size_t threadCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_;
  }

private:
  void startWorkersLocked(size_t wanted) {
    while (workers_ < wanted) {
      std::string error = detail::startDetachedThread([this] { workerLoop(); });
      if (!error.empty()) {
        // The caller claims every index that no helper takes, so the loop still completes.
        detail::logApp("dispatch_apply: could not start a loop thread: " + error);
        return;
      }
      ++workers_;
    }
  }

  void workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // A loop thread without a loop to help for the idle time ends (the next loop starts
      // threads again), so a program at rest holds none.
      if (!wake_.wait_for(lock, idleTime_, [this] { return !jobs_.empty(); })) {
        --workers_;
        return;
      }
      ApplyJob* job = jobs_.front();
      if (--job->ticketsLeft == 0) jobs_.pop_front();
      ++job->helpers;
      lock.unlock();
      claimIndices(*job);
      lock.lock();
      if (--job->helpers == 0) job->helpersDone.notify_all();
    }
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ApplyJob*> jobs_; // loops that still invite helpers, oldest first
  size_t workers_ = 0;         // loop threads running; each ends after idleTime_ without a loop
  std::chrono::milliseconds idleTime_{30000};
};

ApplyPool& applyPool() {
  // Made on first use under the run time's one-time initialisation and never destroyed:
  // its threads wait on it until the process ends.
  static ApplyPool* pool = new ApplyPool();
  return *pool;
}

} // namespace

void dispatch_apply(size_t count, const dispatch_queue_t& /*queue*/,
                    const std::function<void(size_t)>& work) {
  if (count == 0 || !work) return;
  if (count == 1) {
    detail::runGuarded("dispatch_apply", [&work] { work(0); });
    return;
  }
  applyPool().run(count, work);
}

void setApplyIdleTime(std::chrono::milliseconds idle) {
  applyPool().setIdleTime(idle);
}

size_t applyThreadCount() {
  return applyPool().threadCount();
}

void dispatch_apply_f(size_t count, const dispatch_queue_t& queue, void* context,
                      void (*work)(void*, size_t)) {
  if (!work) return;
  dispatch_apply(count, queue, [context, work](size_t i) { work(context, i); });
}

} // namespace vxdispatch
