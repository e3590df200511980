// SPDX-License-Identifier: GPL-3.0-or-later
// A pool of worker threads that lives for one call of the library: started by the call, joined
// by its destructor, so no thread outlives the call (also when the call fails or throws).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fennic {

class WorkerPool {
public:
  // `threads` counts the calling thread: threads - 1 workers are started (none for 0 or 1). A
  // worker that cannot be started is simply missing; the work still gets done.
  explicit WorkerPool(unsigned threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool(); // waits for the background job and joins every worker

  // Threads that take part in forEach: the started workers and the caller.
  unsigned size() const { return unsigned(workers_.size()) + 1; }

  // Runs fn(task, slot) for every task in [0, count) on the workers and the caller, returning
  // when all have finished. `slot` < size() tells which thread runs the task (for per-thread
  // scratch space): no two tasks run at the same time with the same slot. Returns false when a
  // task threw (the other tasks still run). Call from the pool's owner only, not from a task.
  bool forEach(size_t count, const std::function<void(size_t task, unsigned slot)>& fn);

  // Starts fn on one worker and returns at once; runs it right here when there is no worker. At
  // most one background job at a time; waitBackground() (or forEach, or the destructor) waits for
  // it. Returns false when the job threw.
  void background(std::function<void()> fn);
  bool waitBackground();

private:
  void workerLoop(unsigned slot);
  void runTasks(unsigned slot);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;    // workers wait here for a round or a background job
  std::condition_variable settled_; // the owner waits here for a round or the background job
  bool stopping_ = false;
  // The current forEach round.
  const std::function<void(size_t, unsigned)>* round_fn_ = nullptr;
  size_t round_count_ = 0;
  size_t next_task_ = 0;
  unsigned long long round_id_ = 0;
  unsigned busy_workers_ = 0;
  bool round_failed_ = false;
  // The background job: taken by the first idle worker.
  std::function<void()> job_;
  bool job_pending_ = false;
  bool job_running_ = false;
  bool job_failed_ = false;
};

// Threads a call may use: the processors this process may run on (its affinity mask, so
// `taskset` limits it), at most kMaxWorkerThreads, at least 1.
unsigned availableProcessors();

} // namespace fennic
