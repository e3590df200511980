// SPDX-License-Identifier: GPL-3.0-or-later
// Serial queues, the delay timer and the clock of the folder model.
#include "model/work_queues.h"

#include "foundation/dispatch.h"
#include "foundation/guarded_work.h"
#include "foundation/log.h"
#include "foundation/signal_stack.h"
#include "foundation/thread_name.h"
#include "foundation/stand_ins.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>

namespace pm::model {

namespace work_queues_detail {

// Runs work later or elsewhere for the folder model. SerialQueue runs its jobs one at a time in
// posting order, borrowing a shared thread while it has any; DelayTimer keeps a thread of its own
// that hands due work to an executor or runs it itself. Both change their lists under a mutex but
// run and destroy jobs without it, so a job may post or schedule again. Timers read time through a
// replaceable clock, with this one as the default. stop drops waiting work and waits for what is
// running.
class RealClock final : public Clock {
public:
  double monotonicSeconds() const override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
  }
  double wallSeconds() const override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
  }
  void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) override {
    // Long waits are cut into a day at most: nothing here waits that long, and the cut keeps
    // the duration arithmetic far from overflow.
    const double bounded = std::min(std::max(seconds, 0.0), 86400.0);
    // At most 8.64e13 nanoseconds, which fits int64_t. The wait may end early through a notify or
    // a spurious wakeup, so timerLoop works out the remaining time again after it.
    cv.wait_for(lock, std::chrono::nanoseconds(static_cast<int64_t>(bounded * 1e9)));
  }
};

std::atomic<Clock*> installedClock{nullptr};
std::atomic<SerialQueueWaitHook> waitHook{nullptr};

// Runs one job, keeping any exception on this thread.
void runGuarded(const std::function<void()>& work, const std::string& owner) {
  // An exception that left runJobs would skip the lines that clear running_ and workerAlive_, and
  // stop would then wait forever.
  try {
    work();
  } catch (const std::exception& e) {
    pm::log::write("app", owner + ": a job threw an exception: " + e.what());
  } catch (...) {
    pm::log::write("app", owner + ": a job threw an exception of unknown type");
  }
}

} // namespace work_queues_detail

void Clock::addTimer(DelayTimer*) {}
void Clock::removeTimer(DelayTimer*) {}

Clock& realClock() {
  static work_queues_detail::RealClock* const real = new work_queues_detail::RealClock();
  return *real;
}

Clock& clock() {
  Clock* c = work_queues_detail::installedClock.load(std::memory_order_acquire);
  return c ? *c : realClock();
}

void setClock(Clock* c) {
  // The clock is not owned, and null brings back the real one. A DelayTimer keeps the clock it
  // picked at construction, so a later change does not reach it and that clock must outlive it.
  work_queues_detail::installedClock.store(c, std::memory_order_release);
}

double monotonicSeconds() {
  return clock().monotonicSeconds();
}

double wallSeconds() {
  return clock().wallSeconds();
}

// SerialQueue

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {}

SerialQueue::~SerialQueue() {
  stop();
}

void SerialQueue::post(std::function<void()> work) {
  if (!work) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  fifo_.push_back(std::move(work));
  // The living worker checks the list again under this mutex before it ends, so it will find the
  // new job.
  if (workerAlive_) return;
  workerAlive_ = true;
  started_ = true;
  // The new worker blocks on the mutex until post returns. On failure the job stays in the list,
  // and clearing workerAlive_ lets the next post try again.
  const std::string error = vxdispatch::runOnSharedThread([this] { runJobs(); });
  if (error.empty()) return;
  workerAlive_ = false;
  pm::log::write("app", "queue " + name_ + ": could not start a worker thread (" + error +
                            "); its jobs wait for the next post");
}

void SerialQueue::runJobs() {
  pm::nameThisThread(name_);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_ && !fifo_.empty()) {
    std::function<void()> job = std::move(fifo_.front());
    fifo_.pop_front();
    // Set under the same lock as the pop and cleared after the last job, so waitUntilIdle never
    // sees an empty list while a job is still running.
    running_ = true;
    lock.unlock();
    work_queues_detail::runGuarded(job, "queue " + name_);
    job = nullptr; // destroyed without the lock, like the job itself
    lock.lock();
  }
  // Out of jobs (or stopped): the thread goes back to the shared ones; the next post takes one
  // again. Nothing of the queue is touched after the lock is let go: stop and the destructor may
  // go on the moment it is.
  running_ = false;
  workerAlive_ = false;
  idle_.notify_all();
}

void SerialQueue::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Swapped out so that the jobs are destroyed without the mutex; a captured object's destructor
    // may call this queue.
    dropped.swap(fifo_);
  }
  idle_.notify_all();
  dropped.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  // The hook runs with the mutex held, so it must not call back into this queue.
  if (const SerialQueueWaitHook hook = work_queues_detail::waitHook.load(); hook && running_)
    hook(SerialQueueWait::stop, name_);
  // Waits for the running job too, so stop and the destructor must not be called from a job of
  // this queue.
  idle_.wait(lock, [this] { return !workerAlive_; });
}

void setSerialQueueWaitHook(SerialQueueWaitHook hook) {
  work_queues_detail::waitHook.store(hook);
}

void SerialQueue::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (const SerialQueueWaitHook hook = work_queues_detail::waitHook.load();
      hook && !stopping_ && (!fifo_.empty() || running_))
    hook(SerialQueueWait::idle, name_);
  idle_.wait(lock, [this] { return stopping_ || (fifo_.empty() && !running_); });
}

bool SerialQueue::hasStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

bool SerialQueue::hasWorker() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workerAlive_;
}

size_t SerialQueue::queuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fifo_.size();
}

// DelayedWork

void DelayedWork::cancel() {
  // The queued closure shares this flag. Cancelling leaves the entry in the timer, still counted
  // by pendingCount, and it does nothing when due. The flag is a plain bool, so cancel must not
  // run at the same time as the closure.
  if (token_) {
    *token_ = false;
    token_.reset();
  }
}

// DelayTimer

DelayTimer::DelayTimer(Executor executor, std::string name, Clock* clockToUse)
    : executor_(std::move(executor)), name_(std::move(name)), clock_(clockToUse ? clockToUse : &clock()) {
  clock_->addTimer(this);
}

DelayTimer::~DelayTimer() {
  stop();
}

void DelayTimer::schedule(DelayedWork& handle, double delaySeconds, std::function<void()> work) {
  // A handle has one pending job at most: scheduling again cancels the earlier one, and empty work
  // just cancels.
  handle.cancel();
  if (!work) return;
  auto token = std::make_shared<bool>(true);
  handle.token_ = token;
  enqueue(delaySeconds, [token, job = std::move(work)] {
    if (!*token) return;
    *token = false; // cleared first, so that the job may schedule its own handle again
    job();
  });
}

void DelayTimer::after(double delaySeconds, std::function<void()> work) {
  if (!work) return;
  enqueue(delaySeconds, std::move(work));
}

void DelayTimer::enqueue(double delaySeconds, std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    const double delay = (delaySeconds > 0) ? delaySeconds : 0.0; // NaN compares false
    entries_.push_back(Entry{clock_->monotonicSeconds() + delay, nextSequence_++, std::move(work)});
    if (!started_) {
      thread_ = std::thread([this] { timerLoop(); });
      started_ = true;
    }
  }
  wake_.notify_one();
}

bool DelayTimer::anyDueLocked(double now) const {
  for (const Entry& e : entries_)
    if (e.due - now <= 0) return true;
  return false;
}

void DelayTimer::timerLoop() {
  pm::ensureAlternateSignalStack();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (entries_.empty()) {
      settled_.notify_all();
      wake_.wait(lock);
      continue;
    }
    // Earliest due time first, then posting order: of two entries due at 5.0 with sequences 3 and
    // 4, 3 goes first, but one due at 4.0 precedes both.
    size_t best = 0;
    for (size_t i = 1; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      const Entry& b = entries_[best];
      if (e.due < b.due || (e.due == b.due && e.sequence < b.sequence)) best = i;
    }
    const double remaining = entries_[best].due - clock_->monotonicSeconds();
    if (remaining > 0) {
      settled_.notify_all();
      clock_->waitFor(wake_, lock, remaining);
      continue;
    }
    std::function<void()> work = std::move(entries_[best].work);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(best));
    // The entry has left the list but is not done, so this flag keeps waitUntilNothingDue waiting.
    // With an executor it covers the hand-over, not a job the executor runs later.
    handingOut_ = true;
    lock.unlock();
    if (executor_) {
      work_queues_detail::runGuarded([&] { executor_(std::move(work)); }, "timer " + name_);
    } else {
      work_queues_detail::runGuarded(work, "timer " + name_);
    }
    work = nullptr;
    lock.lock();
    handingOut_ = false;
  }
  settled_.notify_all();
}

void DelayTimer::stop() {
  std::vector<Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    dropped.swap(entries_);
  }
  // Called without the mutex, because a clock may call clockAdvanced, which takes it, while
  // holding a lock of its own.
  clock_->removeTimer(this);
  wake_.notify_all();
  settled_.notify_all();
  dropped.clear();
  // A thread cannot join itself, so stop must not be called from work that runs on the timer's
  // thread.
  if (thread_.joinable()) thread_.join();
}

size_t DelayTimer::pendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void DelayTimer::waitUntilNothingDue() {
  std::unique_lock<std::mutex> lock(mutex_);
  // No thread means nothing was ever enqueued, and nobody would signal settled_.
  if (!started_) return;
  settled_.wait(lock,
                [this] { return stopping_ || (!handingOut_ && !anyDueLocked(clock_->monotonicSeconds())); });
}

void DelayTimer::clockAdvanced() {
  // Taking the mutex orders this wake after the timer's last look at the clock, so it is not lost.
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

// Hand-off

void postVia(const std::function<void(std::function<void()>)>& poster, std::function<void()> work) {
  if (!work) return;
  if (poster) {
    poster(std::move(work));
  } else {
    work();
  }
}

std::function<void()> whileAlive(std::weak_ptr<int> alive, std::function<void()> work) {
  return GuardedWork{std::move(alive), std::move(work)};
}

void postWhileAlive(const std::function<void(std::function<void()>)>& poster, std::weak_ptr<int> alive,
                    std::function<void()> work) {
  if (!work) return;
  postVia(poster, whileAlive(std::move(alive), std::move(work)));
}

void logStandIn(std::string_view function, std::string_view detail) {
  pm::standin::announce("app", function, detail);
}

namespace work_queues_detail {

SerialQueue& releaseQueue() {
  static SerialQueue* const queue = new SerialQueue("pm.release"); // lives for the process
  return *queue;
}

} // namespace work_queues_detail

void releaseInBackground(std::shared_ptr<const void> object) {
  if (!object) return;
  // If this is the last reference, a costly destructor runs on the release queue and not on the
  // caller's thread. A caller that keeps its own copy may still end up destroying the object
  // itself.
  work_queues_detail::releaseQueue().post([object = std::move(object)]() mutable { object.reset(); });
}

void waitForBackgroundReleases() {
  work_queues_detail::releaseQueue().waitUntilIdle();
}

} // namespace pm::model
