// SPDX-License-Identifier: GPL-3.0-or-later
// Work queues: serial and concurrent queues on the process's shared worker threads, the global
// queue and the synchronous call.
#include "foundation/dispatch.h"

#include "foundation/dispatch_detail.h"
#include "foundation/log.h"
#include "foundation/signal_stack.h"
#include "foundation/thread_name.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vxdispatch {

namespace {

// Process-wide state here is constant-initialised (no start-up code runs for it, so nothing
// depends on the order in which translation units are initialised); the global queue and the
// loop pool are made on first use.

// Each worker thread's queue; set once by the worker before it takes its first task.
thread_local Queue* tCurrentQueue = nullptr;

// Injected thread-start failures still to deliver (tests only).
std::atomic<int> gFailThreadStarts{0};

bool consumeInjectedFailure() {
  int n = gFailThreadStarts.load();
  while (n > 0)
    if (gFailThreadStarts.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

} // namespace

namespace detail {

std::string startDetachedThread(std::function<void()> body) {
  try {
    if (consumeInjectedFailure()) throw std::system_error(EAGAIN, std::generic_category());
    std::thread([body = std::move(body)] {
      pm::ensureAlternateSignalStack();
      body();
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return e.what();
  }
}

namespace {

struct ThreadStart {
  std::function<void()> body;
  bool lowPriority = false;
};

// Niceness of a low-priority thread: below the program's other work, above idle-only work.
constexpr int kLowPriorityNice = 5;

void* runThreadStart(void* context) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(context));
  pm::ensureAlternateSignalStack();
  if (start->lowPriority) {
    // Linux keeps the nice value per thread: this lowers only the new thread.
    const id_t self = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno != 0 || current < kLowPriorityNice) setpriority(PRIO_PROCESS, self, kLowPriorityNice);
  }
  start->body();
  return nullptr;
}

} // namespace

namespace {

std::string startThread(std::function<void()> body, size_t stackBytes, bool lowPriority,
                        pthread_t* joinable) {
  if (consumeInjectedFailure()) return std::generic_category().message(EAGAIN);
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body), lowPriority});
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) return std::generic_category().message(error);
  error =
      pthread_attr_setdetachstate(&attributes, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
  if (error == 0 && stackBytes > 0) error = pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, runThreadStart, start.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::generic_category().message(error);
  start.release(); // the new thread owns it now
  if (joinable) *joinable = thread;
  return {};
}

} // namespace

std::string startDetachedThread(std::function<void()> body, size_t stackBytes, bool lowPriority) {
  return startThread(std::move(body), stackBytes, lowPriority, nullptr);
}

std::string startJoinableThread(std::function<void()> body, size_t stackBytes, bool lowPriority,
                                pthread_t* handle) {
  return startThread(std::move(body), stackBytes, lowPriority, handle);
}

void logApp(const std::string& message) {
  pm::log::write("app", message);
}

void runGuarded(std::string_view where, const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    logApp(std::string(where) + ": a task threw an exception: " + e.what());
  } catch (...) {
    logApp(std::string(where) + ": a task threw an exception of unknown type");
  }
}

} // namespace detail

void failNextThreadStarts(int count) {
  gFailThreadStarts.store(count > 0 ? count : 0);
}

unsigned hardwareThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

namespace {

// The shared worker threads. Made on first use and never destroyed: threads that wait in it may
// outlive every other object of the process.
struct SharedThreads {
  std::mutex mutex;
  std::condition_variable wakeup;
  std::deque<Task> jobs;
  uint64_t threads = 0;
  uint64_t idle = 0; // threads not running a job: waiting for one, or started and about to take one
  std::chrono::milliseconds idleTime{5000};
};

SharedThreads& sharedThreads() {
  static SharedThreads* const shared = new SharedThreads;
  return *shared;
}

// The nice value of the program's main thread: the priority every shared thread runs at.
int normalNice() {
  static const int nice = [] {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, id_t(getpid()));
    return errno == 0 ? value : 0;
  }();
  return nice;
}

// A new thread takes the nice value of the thread that started it, which may be one of the
// program's low-priority workers, and a job may lower its thread's priority for its own work (the
// cache's low-priority queues do); a shared thread runs every queue's work, so it goes back to the
// program's normal priority at its start and after each job. Where the system refuses (raising a
// priority needs a right the program may not have), false: the thread runs no further job and
// ends, so that no queue's work is left at a low priority it never asked for.
bool atNormalPriority() {
  const id_t self = id_t(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, self);
  if (errno != 0) return true; // nothing known to mend
  const int normal = normalNice();
  return current == normal || setpriority(PRIO_PROCESS, self, normal) == 0;
}

void sharedThreadLoop() {
  SharedThreads& shared = sharedThreads();
  pm::nameThisThread("worker");
  bool keep = atNormalPriority();
  bool ranOne = false;
  for (;;) {
    Task job;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      if (ranOne && !keep) {
        --shared.threads;
        return;
      }
      // Counted idle from its start, and again from the end of each job, until it takes one.
      if (ranOne) ++shared.idle;
      ranOne = true;
      // The idle time is read again on each wake-up, so a shorter one set meanwhile counts.
      const auto since = std::chrono::steady_clock::now();
      while (shared.jobs.empty()) {
        const auto until = since + shared.idleTime;
        if (std::chrono::steady_clock::now() >= until) break;
        shared.wakeup.wait_until(lock, until);
      }
      const bool found = !shared.jobs.empty();
      --shared.idle;
      if (!found) {
        // Nothing to do for the idle time: this thread ends (the next job starts another).
        --shared.threads;
        return;
      }
      job = std::move(shared.jobs.front());
      shared.jobs.pop_front();
    }
    job();
    job = nullptr; // its captures go before the thread waits again
    pm::nameThisThread("worker"); // a job names the thread after its queue while it runs
    keep = atNormalPriority();
  }
}

} // namespace

std::string runOnSharedThread(Task job) {
  if (!job) return {};
  SharedThreads& shared = sharedThreads();
  Task refused; // destroyed after the lock is let go: its captures may push elsewhere
  std::string error;
  // An injected failure refuses the job even when a thread waits: to the tests, asking for a
  // thread is what fails, as it did when every queue started threads of its own.
  if (consumeInjectedFailure()) {
    refused = std::move(job);
    return std::generic_category().message(EAGAIN);
  }
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.jobs.push_back(std::move(job));
    // A thread waiting for a job takes it: a new one is only for the jobs beyond them.
    if (shared.jobs.size() > shared.idle) {
      ++shared.threads;
      ++shared.idle; // a new thread takes a job before the next one needs another
      error = detail::startDetachedThread(sharedThreadLoop);
      if (!error.empty()) {
        --shared.threads;
        --shared.idle;
        // Appended under this same lock, so it is still the last one.
        refused = std::move(shared.jobs.back());
        shared.jobs.pop_back();
      }
    }
  }
  if (error.empty()) shared.wakeup.notify_one();
  return error;
}

uint64_t sharedThreadCount() {
  SharedThreads& shared = sharedThreads();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.threads;
}

uint64_t idleSharedThreadCount() {
  SharedThreads& shared = sharedThreads();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.idle;
}

void setSharedThreadIdleTime(std::chrono::milliseconds idle) {
  SharedThreads& shared = sharedThreads();
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.idleTime = idle;
  }
  shared.wakeup.notify_all(); // waiting threads measure their wait again
}

Queue::Queue(std::string name, bool serial) : name_(std::move(name)), serial_(serial) {}

uint64_t Queue::workerLimit() const {
  return serial_ ? 1 : hardwareThreads();
}

uint64_t Queue::workerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workerCount_;
}

uint64_t Queue::queuedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

uint64_t Queue::idleWorkerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idleWorkers_;
}

Queue* currentQueue() {
  return tCurrentQueue;
}

bool Queue::push(Task task) {
  return pushLocked(std::move(task), false);
}

bool Queue::pushOrWithdraw(Task task) {
  return pushLocked(std::move(task), true);
}

bool Queue::pushLocked(Task&& task, bool withdrawOnFailure) {
  Task withdrawn; // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  const bool ok = startWorkerIfNeeded();
  // The task was appended under this same lock, so it is still the last one.
  if (!ok && withdrawOnFailure) {
    withdrawn = std::move(tasks_.back());
    tasks_.pop_back();
  }
  return ok;
}

bool Queue::startWorkerIfNeeded() {
  // A thread lent to this queue and about to take a task takes this one: a new one is only for
  // the tasks beyond them.
  if (tasks_.size() <= idleWorkers_) return true;
  if (workerCount_ >= workerLimit()) return true;
  ++workerCount_;
  ++idleWorkers_;
  // The job holds the queue alive when it is owned by a shared pointer.
  std::shared_ptr<Queue> keep = weak_from_this().lock();
  std::string error = runOnSharedThread([this, keep] { runTasks(); });
  if (error.empty()) return true;
  // Take the count back so that the next push tries again to start a worker.
  --workerCount_;
  --idleWorkers_;
  detail::logApp("queue \"" + name_ + "\": could not start a worker thread: " + error);
  return workerCount_ > 0;
}

void Queue::runTasks() {
  tCurrentQueue = this;
  pm::nameThisThread(name_);
  const std::string where = "queue \"" + name_ + "\"";
  std::unique_lock<std::mutex> lock(mutex_);
  --idleWorkers_;
  while (!tasks_.empty()) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    if (!serial_ && !tasks_.empty()) startWorkerIfNeeded();
    lock.unlock();
    detail::runGuarded(where, task);
    task = nullptr; // its captures go without the lock, like the task itself
    lock.lock();
  }
  // Out of tasks: the thread goes back to the shared ones (the next push lends one again).
  --workerCount_;
  lock.unlock();
  tCurrentQueue = nullptr;
}

dispatch_queue_t dispatch_queue_create(const char* label, int32_t attribute) {
  return std::make_shared<Queue>(label ? label : "", attribute != kQueueConcurrent);
}

dispatch_queue_t dispatch_get_global_queue(long /*identifier*/, unsigned long /*flags*/) {
  // Made on first use under the run time's one-time initialisation; the handle is never
  // released, so the queue and its workers outlive every caller.
  static const dispatch_queue_t* global = new dispatch_queue_t(std::make_shared<Queue>("global", false));
  return *global;
}

void dispatch_async(const dispatch_queue_t& queue, Task task) {
  if (!queue || !task) return;
  queue->push(std::move(task));
}

void dispatch_sync(const dispatch_queue_t& queue, const Task& task) {
  if (!queue || !task) return;
  Queue* q = queue.get();
  const std::string where = "queue \"" + q->name() + "\"";
  if (!q->isSerial() || tCurrentQueue == q) {
    detail::runGuarded(where, task);
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool pushed = q->pushOrWithdraw([&] {
    detail::runGuarded(where, task);
    // Notify under the lock: the waiter cannot return (and destroy these) before we let go.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_one();
  });
  if (!pushed) {
    detail::logApp("dispatch_sync on " + where + ": no worker thread could be started; the task was not run");
    return;
  }
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [&] { return done; });
}

} // namespace vxdispatch
