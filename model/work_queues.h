// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's work queues: named serial queues, a delay timer with cancellable handles,
// the hand-off to the UI thread, and the one clock (monotonic and wall) they all read.
//
// Threading: SerialQueue and DelayTimer may be used from any thread (post, schedule, after,
// stop); stop and the destructors must not run on the queue's or timer's own thread. A
// DelayedWork handle belongs to the one thread that schedules it (the UI thread here). No lock
// is held while a job, a due function or an executor runs. A job or due function that throws
// is caught on its thread, logged (category "app") with the queue's or timer's name, and the
// next one runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pm::model {

class DelayTimer;

// The time base of the folder model: a monotonic clock for due times and spacing, and the wall
// clock (seconds since 1970) for records that outlive the process. The real clock is installed
// by default; tests install a clock whose time moves only when they advance it.
class Clock {
public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock (any origin).
  virtual double monotonicSeconds() const = 0;
  // Seconds since 1970-01-01 UTC.
  virtual double wallSeconds() const = 0;
  // Waits on cv (lock held by the caller, released while waiting) for at most `seconds` of this
  // clock's time; may return early (a notify or a spurious wake-up).
  virtual void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) = 0;
  // A timer that waits against this clock registers itself, so that a clock whose time jumps
  // can wake it (DelayTimer::clockAdvanced). The real clock keeps no list.
  virtual void addTimer(DelayTimer* timer);
  virtual void removeTimer(DelayTimer* timer);
};

// The steady and system clocks of the machine.
Clock& realClock();
// The installed clock (the real one unless a test installed another). Process-wide.
Clock& clock();
// Installs a clock for the whole process; null restores the real clock. Timers keep the clock
// they were made with, so install before creating what should use it.
void setClock(Clock* clock);

// The installed clock's monotonic time in seconds: the time base of every due time here and of
// the folder model's own time stamps.
double monotonicSeconds();
// The installed clock's wall time in seconds since 1970.
double wallSeconds();

// A named first-in first-out queue of functions run one at a time, on the process's shared
// worker threads (vxdispatch::runOnSharedThread): a post lends the queue a shared thread when it
// has none, and the thread goes back once the queue has run out of jobs, so queues at rest hold
// no threads; the order of jobs and one-at-a-time are kept across. The thread running a queue's
// jobs is named after the queue. Neither copyable nor movable.
class SerialQueue {
public:
  explicit SerialQueue(std::string name);
  ~SerialQueue(); // stop(), then the FIFO and the name are released

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Appends the work and lends the queue a thread when it has none; an empty function is
  // ignored; after stop the work is dropped without running (and no thread is taken). Also
  // callable from a job of this queue. When no thread can be had, the work waits for the next
  // post (logged).
  void post(std::function<void()> work);
  // Stops for good: drops what is still queued and waits for the job in progress, after which
  // no job of the queue runs or will. Idempotent. Not from a job of this queue.
  void stop();
  // Blocks until the FIFO is empty and no job runs (returns at once once stopped). For tests
  // and the command-line driver; not from a job of this queue.
  void waitUntilIdle();

  const std::string& name() const { return name_; }
  // Whether a thread has ever been taken (for tests).
  bool hasStarted() const;
  // Whether a thread runs the queue's jobs now (it goes back once they are done; for tests).
  bool hasWorker() const;
  // The jobs waiting behind the one that runs (for tests).
  size_t queuedCount() const;

private:
  void runJobs(); // on a shared thread: the queue's jobs until there are none

  std::string name_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> fifo_;
  bool stopping_ = false;
  bool started_ = false;
  bool workerAlive_ = false; // a thread runs the jobs or is about to; cleared as it lets go
  // Beyond the queue's own record: whether a job runs, and the waiters of waitUntilIdle and stop.
  bool running_ = false;
  std::condition_variable idle_;
};

// Tests: called with the queue's name when stop() finds a job running and begins to wait for it,
// or waitUntilIdle() finds work left and begins to wait for it, on the waiting thread with the
// queue's lock held (it must not call the queue); null removes it. Process-wide.
enum class SerialQueueWait { stop, idle };
using SerialQueueWaitHook = void (*)(SerialQueueWait wait, const std::string& queueName);
void setSerialQueueWaitHook(SerialQueueWaitHook hook);

// The handle of one scheduled function: cancel() stops it from running; scheduling the same
// handle again replaces it. Touched only on the thread that schedules it.
class DelayedWork {
public:
  DelayedWork() = default;
  ~DelayedWork() = default; // releasing the handle does not cancel (the owner cancels first)
  DelayedWork(const DelayedWork&) = delete;
  DelayedWork& operator=(const DelayedWork&) = delete;

  // Sets the token false and releases it: work waiting anywhere (in the timer or already handed
  // to the executor) then does nothing when it is reached.
  void cancel();
  // Whether work is scheduled on this handle and has neither run nor been cancelled.
  bool isPending() const { return token_ && *token_; }

private:
  friend class DelayTimer;
  std::shared_ptr<bool> token_;
};

// Functions run once after a delay in seconds, in order of due time (ties: scheduling order),
// handed to the executor (or run on the timer's own thread when it has none).
class DelayTimer {
public:
  using Executor = std::function<void(std::function<void()>)>;
  // `name` names the timer in the log line of a throwing function. The timer waits against
  // the clock installed at construction, unless one is given.
  explicit DelayTimer(Executor executor, std::string name = "delay-timer", Clock* clock = nullptr);
  ~DelayTimer(); // stop()
  DelayTimer(const DelayTimer&) = delete;
  DelayTimer& operator=(const DelayTimer&) = delete;

  // Cancels what the handle had pending; then, unless work is empty, runs it once after the
  // delay (negative or not-a-number delays count as 0). The work may reschedule its own handle.
  void schedule(DelayedWork& handle, double delaySeconds, std::function<void()> work);
  // Runs the work once after the delay; no handle; an empty function is ignored.
  void after(double delaySeconds, std::function<void()> work);
  // Stops for good: entries not yet due are dropped, the thread is joined. Idempotent.
  void stop();

  // Entries filed and not yet handed out (for tests and the command-line driver).
  size_t pendingCount() const;
  // Blocks until no entry is due at the clock's current time and no due function is being
  // handed out (returns at once when stopped or when the thread never started).
  void waitUntilNothingDue();
  // Wakes the timer thread so that it reads the clock again (called by a clock whose time
  // jumped; harmless at any time).
  void clockAdvanced();
  const std::string& name() const { return name_; }

private:
  struct Entry {
    double due = 0;
    uint64_t sequence = 0;
    std::function<void()> work;
  };
  void enqueue(double delaySeconds, std::function<void()> work);
  void timerLoop();
  bool anyDueLocked(double now) const;

  Executor executor_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> entries_;
  uint64_t nextSequence_ = 0;
  bool stopping_ = false;
  bool started_ = false;
  std::thread thread_;
  // Beyond the timer's own record: its name, its clock, the hand-out in progress and the
  // waiters of waitUntilNothingDue.
  std::string name_;
  Clock* clock_ = nullptr;
  bool handingOut_ = false;
  std::condition_variable settled_;
};

// Calls the poster with the work moved in, or runs the work at once on the calling thread when
// the poster is empty. An empty work is ignored.
void postVia(const std::function<void(std::function<void()>)>& poster, std::function<void()> work);

// Wraps work so that it runs only while `alive` can still be locked when the wrapper is called
// (the FolderManager's alive token); the strong reference is dropped again before the work runs.
std::function<void()> whileAlive(std::weak_ptr<int> alive, std::function<void()> work);

// postVia with the work wrapped by whileAlive: FolderManager::postMain in one call.
void postWhileAlive(const std::function<void(std::function<void()>)>& poster, std::weak_ptr<int> alive,
                    std::function<void()> work);

// Lets go of the object on a background thread of its own: when this was the last reference, the
// object is destroyed there. For large lists the UI thread replaces, so that freeing them costs
// the frame nothing. Any thread; an empty pointer is ignored.
void releaseInBackground(std::shared_ptr<const void> object);
// Blocks until every object handed to releaseInBackground so far has been let go (for tests and
// the command-line driver). Not from the release thread itself.
void waitForBackgroundReleases();

// The stand-in log line of a service not built yet: "stand-in: " + function (category "app"), the
// first time the function is named in the process (the detail goes with that line only).
void logStandIn(std::string_view function, std::string_view detail = {});

} // namespace pm::model
