// SPDX-License-Identifier: GPL-3.0-or-later
// Work queues: named serial queues, the process-wide concurrent queue "global", the
// synchronous call, the parallel indexed loop and a counting semaphore.
//
// Threading: every function here may be called from any thread. Queues are made on first use and
// live until the process ends (there is no way to close a queue or cancel a task); their tasks run
// on the process's shared worker threads. No exception leaves a task: a task that throws is caught
// on its thread, logged under "app" with its queue's name, and the queue goes on.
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

// A named queue of tasks run on the process's shared worker threads (below): a serial queue runs
// its tasks one at a time, in push order, on one shared thread at a time; a concurrent one runs up
// to the hardware thread count side by side. A push lends the queue a shared thread when its
// tasks have none yet; the thread goes back to the shared ones when the queue has run out of
// tasks, so a queue at rest holds no thread and a quiet queue costs none. Held through shared
// pointers; a queue with tasks running or waiting to run is kept alive by them. A thread running
// a queue's tasks is named after the queue.
class Queue : public std::enable_shared_from_this<Queue> {
public:
  Queue(std::string name, bool serial);
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Appends a task and makes sure a thread will run it. Returns false (after logging) when the
  // queue has no thread and none could be started: the task then stays queued and the next
  // push tries again to start one. Never runs the task on the calling thread.
  bool push(Task task);

  // As push, but when no thread could be started the task is taken back out of the queue
  // (it never runs) and false is returned. The synchronous call uses it so that it never
  // waits for a task that no thread will run.
  bool pushOrWithdraw(Task task);

  const std::string& name() const { return name_; }
  bool isSerial() const { return serial_; }
  // Shared threads running this queue's tasks now, and those of them lent but not yet running
  // one (for tests and diagnostics).
  uint64_t workerCount() const;
  uint64_t idleWorkerCount() const;
  // The most threads this queue may have at once: 1 for a serial queue, else the hardware threads.
  uint64_t workerLimit() const;
  // The tasks waiting for a thread (for tests and diagnostics).
  uint64_t queuedCount() const;

private:
  bool pushLocked(Task&& task, bool withdrawOnFailure);
  bool startWorkerIfNeeded(); // called with mutex_ held; false when a start failed
  void runTasks();            // on a shared thread: the queue's tasks until there are none

  const std::string name_;
  const bool serial_;
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  uint64_t workerCount_ = 0;
  uint64_t idleWorkers_ = 0; // threads lent to this queue that have not taken a task yet (mutex_)
};

// The process's shared worker threads, on which every queue runs (the model's serial queues as
// well as these): a job goes to a thread waiting for one, or to a new thread when none waits, so
// the program holds as many threads as it runs jobs at once, not one for each queue it has made.
// A thread that has waited for the idle time without a job ends. A job runs on a thread with the
// default stack at the program's normal priority; it may lower its thread's priority for its own
// work (the thread is put back afterwards, or ends where it cannot be). It must catch what it
// throws.
// Returns an empty text once the job is handed over, else the reason no thread could take it (the
// system's refusal to start one, or an injected failure); the job is then destroyed unrun.
std::string runOnSharedThread(Task job);
// The shared threads there are now, and those of them waiting for a job (for tests and diagnostics).
uint64_t sharedThreadCount();
uint64_t idleSharedThreadCount();
// How long a shared thread waits for a job before it ends; 5 s unless set (for tests).
void setSharedThreadIdleTime(std::chrono::milliseconds idle);

// The queue whose task the calling thread is running, or null on threads that are not running one.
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
  // The threads blocked in wait now (for tests).
  int32_t waiters();

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t count_;
  int32_t waiters_ = 0;
};

// All bits set: wait without a deadline.
inline constexpr uint64_t kWaitForever = ~uint64_t{0};

// Now on the monotonic clock that Semaphore deadlines use, in nanoseconds.
uint64_t monotonicNowNs();

// Number of hardware threads the system reports, at least 1.
unsigned hardwareThreads();

// Threads that one parallel loop of the program (dispatch_apply, inLoopArena) runs on at most:
// the pool's workers and the caller, as many as the cores the process may run on.
unsigned loopThreads();

using dispatch_queue_t = std::shared_ptr<Queue>;

// Makes a queue named by label (serial unless attribute is kQueueConcurrent). No thread is
// taken until the first push. Callers make each named queue once and keep its handle.
dispatch_queue_t dispatch_queue_create(const char* label, int32_t attribute = kQueueSerial);

// The process-wide concurrent queue "global"; both arguments are ignored. Every call returns
// a handle to the same queue.
dispatch_queue_t dispatch_get_global_queue(long identifier = 0, unsigned long flags = 0);

// Appends the task and returns at once. A null queue or an empty task does nothing.
void dispatch_async(const dispatch_queue_t& queue, Task task);

// Runs the task and returns when it has finished. On a serial queue, from any thread but one
// running the queue's tasks, the task runs after everything queued before it, on the thread
// running them; on a concurrent queue, or from a task of the same serial queue, it runs at once
// on the calling thread. A null queue or an empty task returns at once. When the queue has no
// thread and none can be started, the task does not run and the call returns after logging.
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

// Runs loop on the calling thread inside the one oneTBB arena where every parallel loop of the
// program runs (dispatch_apply's, and the kernels' own oneTBB loops through this), isolated as
// dispatch_apply's wait is: while loop waits for its helpers the thread runs only its work. The
// arena lives as long as the process, with the pool's workers (a thread fewer than the hardware
// has) and room for many calling threads at once. (With each caller in an arena of its own, a
// folder's fill, fifteen cache workers looping at once, held two sets of oneTBB's workers.) An
// exception loop throws reaches the caller.
void inLoopArena(const std::function<void()>& loop);

// Fault injection for tests: the next `count` worker thread starts, and asks for a shared
// thread, fail as if the system refused a new thread (EAGAIN).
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
