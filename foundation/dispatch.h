// SPDX-License-Identifier: GPL-3.0-or-later
// Work queues: named serial queues, the process-wide concurrent queue "global", the
// synchronous call, the parallel indexed loop and a counting semaphore.
//
// Threading: every function here may be called from any thread. Queues and their worker
// threads are made on first use and live until the process ends (there is no way to close a
// queue or cancel a task). No exception leaves a task: a task that throws is caught on its
// worker, logged under "app" with its queue's name, and the queue goes on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vxdispatch {

using Task = std::function<void()>;

// Attribute values of dispatch_queue_create. Anything but kQueueConcurrent makes a serial queue.
inline constexpr int32_t kQueueSerial = 0;
inline constexpr int32_t kQueueConcurrent = 2;

// A named queue of tasks run by worker threads of its own: at most one worker for a serial
// queue (tasks run one at a time, in push order, always on the same thread), up to the
// hardware thread count for a concurrent one. A concurrent queue starts a worker only for a
// task that no waiting worker will take, and its workers end after the idle time without work
// (the next push starts them again). Held through shared pointers; workers keep their queue
// alive, and a queue with workers is never destroyed. Workers are named after the queue.
class Queue : public std::enable_shared_from_this<Queue> {
public:
  Queue(std::string name, bool serial);
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends a task and makes sure a worker will run it. Returns false (after logging) when the
  // queue has no worker and none could be started: the task then stays queued and the next
  // push tries again to start one. Never runs the task on the calling thread.
  bool push(Task task);

  // As push, but when no worker could be started the task is taken back out of the queue
  // (it never runs) and false is returned. The synchronous call uses it so that it never
  // waits for a task that no thread will run.
  bool pushOrWithdraw(Task task);

  const std::string& name() const { return name_; }
  bool isSerial() const { return serial_; }
  // Worker threads it has now, and those of them not running a task: waiting for one, or
  // started and about to take one (for tests and diagnostics).
  uint64_t workerCount() const;
  uint64_t idleWorkerCount() const;
  // How long a concurrent queue's worker waits for work before it ends; 5 s unless set.
  void setIdleTime(std::chrono::milliseconds idle);
  // The most workers this queue may have: 1 for a serial queue, else the hardware threads.
  uint64_t workerLimit() const;

private:
  bool pushLocked(Task&& task, bool withdrawOnFailure);
  bool startWorkerIfNeeded(); // called with mutex_ held; false when a start failed
  void workerLoop();

  const std::string name_;
  const bool serial_;
  mutable std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<Task> tasks_;
  uint64_t workerCount_ = 0;
  uint64_t idleWorkers_ = 0; // workers not running a task (mutex_)
  std::chrono::milliseconds idleTime_{5000};
};

// The queue whose worker runs the calling thread, or null on threads that are not workers.
Queue* currentQueue();

// Counting semaphore. wait() takes an absolute deadline in nanoseconds of the monotonic clock
// (monotonicNowNs), or kWaitForever.
class Semaphore {
public:
  explicit Semaphore(int32_t initialCount = 0) : count_(initialCount) {}
  // 0 once the count was positive and has been decremented; 1 when the deadline passed first
  // (the count is then unchanged).
  int wait(uint64_t deadlineNs);
  // Increments the count and wakes one waiter; answers 0.
  int signal();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t count_;
};

// All bits set: wait without a deadline.
inline constexpr uint64_t kWaitForever = ~uint64_t{0};

// Now on the monotonic clock that Semaphore deadlines use, in nanoseconds.
uint64_t monotonicNowNs();

// Number of hardware threads the system reports, at least 1.
unsigned hardwareThreads();

using dispatch_queue_t = std::shared_ptr<Queue>;

// Makes a queue named by label (serial unless attribute is kQueueConcurrent). No worker is
// started until the first push. Callers make each named queue once and keep its handle.
dispatch_queue_t dispatch_queue_create(const char* label, int32_t attribute = kQueueSerial);

// The process-wide concurrent queue "global"; both arguments are ignored. Every call returns
// a handle to the same queue.
dispatch_queue_t dispatch_get_global_queue(long identifier = 0, unsigned long flags = 0);

// Appends the task and returns at once. A null queue or an empty task does nothing.
void dispatch_async(const dispatch_queue_t& queue, Task task);

// Runs the task and returns when it has finished. On a serial queue, from any thread but the
// queue's own worker, the task runs on the worker after everything queued before it; on a
// concurrent queue, or from the serial queue's own worker, it runs at once on the calling
// thread. A null queue or an empty task returns at once. When the queue has no worker and
// none can be started, the task does not run and the call returns after logging.
void dispatch_sync(const dispatch_queue_t& queue, const Task& task);

// Calls work(i) once for every i in [0, count), in parallel, and returns when all calls have
// finished. Runs on the process's one pool of kernel threads (oneTBB's, which the develop's
// kernels use too) together with the calling thread, which claims indices too, so nested loops
// always finish and a loop no other thread can help finishes on the caller. While it waits, the
// calling thread runs only calls of this loop (and of loops nested in them), never other work
// of the pool. The queue argument is not used. count 1 runs on the calling thread; count 0
// returns at once.
void dispatch_apply(size_t count, const dispatch_queue_t& queue, const std::function<void(size_t)>& work);
void dispatch_apply_f(size_t count, const dispatch_queue_t& queue, void* context,
                      void (*work)(void*, size_t));

// Fault injection for tests: the next `count` worker thread starts fail as if the system
// refused a new thread (EAGAIN).
void failNextThreadStarts(int count);

} // namespace vxdispatch

// The dispatch functions are also reachable unqualified, as their users write them.
using vxdispatch::dispatch_apply;
using vxdispatch::dispatch_apply_f;
using vxdispatch::dispatch_async;
using vxdispatch::dispatch_get_global_queue;
using vxdispatch::dispatch_queue_create;
using vxdispatch::dispatch_queue_t;
using vxdispatch::dispatch_sync;
