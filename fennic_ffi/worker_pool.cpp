// SPDX-License-Identifier: GPL-3.0-or-later
// The per-call worker pool: tasks are handed out one at a time under the pool's lock (a decode
// has a few hundred tiles, each far longer than the hand-out), so every slot stays busy to the end.
#include "fennic_ffi/worker_pool.h"

#include "fennic_ffi/internal.h"

#include <sched.h>

#include <algorithm>

namespace fennic {

unsigned availableProcessors() {
  unsigned n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxWorkerThreads);
}

WorkerPool::WorkerPool(unsigned threads) {
  const unsigned wanted = std::min(threads, kMaxWorkerThreads);
  for (unsigned slot = 1; slot < wanted; ++slot) {
    try {
      workers_.emplace_back(&WorkerPool::workerLoop, this, slot);
    } catch (...) {
      break; // fewer helpers; the caller still does every task
    }
  }
}

WorkerPool::~WorkerPool() {
  waitBackground();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::runTasks(unsigned slot) {
  for (;;) {
    size_t task = 0;
    const std::function<void(size_t, unsigned)>* fn = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (round_fn_ == nullptr || next_task_ >= round_count_) return;
      task = next_task_++;
      fn = round_fn_;
    }
    try {
      (*fn)(task, slot);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      round_failed_ = true;
    }
  }
}

bool WorkerPool::forEach(size_t count, const std::function<void(size_t, unsigned)>& fn) {
  if (count == 0) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    round_fn_ = &fn;
    round_count_ = count;
    next_task_ = 0;
    round_failed_ = false;
    ++round_id_;
  }
  wake_.notify_all();
  runTasks(0);
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return next_task_ >= round_count_ && busy_workers_ == 0; });
  round_fn_ = nullptr;
  return !round_failed_;
}

void WorkerPool::background(std::function<void()> fn) {
  waitBackground();
  if (workers_.empty()) {
    try {
      fn();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      job_failed_ = true;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(fn);
    job_pending_ = true;
  }
  wake_.notify_all();
}

bool WorkerPool::waitBackground() {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return !job_pending_ && !job_running_; });
  const bool ok = !job_failed_;
  job_failed_ = false;
  return ok;
}

void WorkerPool::workerLoop(unsigned slot) {
  unsigned long long seen_round = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return stopping_ || job_pending_ ||
             (round_fn_ != nullptr && round_id_ != seen_round && next_task_ < round_count_);
    });
    if (job_pending_) {
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      job_pending_ = false;
      job_running_ = true;
      lock.unlock();
      bool failed = false;
      try {
        job();
      } catch (...) {
        failed = true;
      }
      job = nullptr;
      lock.lock();
      job_running_ = false;
      job_failed_ = job_failed_ || failed;
      settled_.notify_all();
      continue;
    }
    if (round_fn_ != nullptr && round_id_ != seen_round && next_task_ < round_count_) {
      seen_round = round_id_;
      ++busy_workers_;
      lock.unlock();
      runTasks(slot);
      lock.lock();
      --busy_workers_;
      settled_.notify_all();
      continue;
    }
    if (stopping_) return;
  }
}

} // namespace fennic
