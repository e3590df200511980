// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduler's set-up, task threads, grid level, public operations and pacing.
#include "cache/thumbnail_scheduler_impl.h"

#include "cache/background_stand_ins.h"
#include "cache/governor.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <chrono>
#include <cmath>

namespace pm::cache {

namespace thumbnail_scheduler_detail {

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void runTimedQueue(const std::shared_ptr<ThumbnailScheduler::Impl::TimedQueue>& queue) {
  std::unique_lock lock(queue->mutex);
  for (;;) {
    if (queue->stopping) return;
    if (queue->heap.empty()) {
      queue->wake.wait(lock);
      continue;
    }
    const int64_t due = queue->heap.top().due;
    if (due > steadyNanos()) {
      queue->wake.wait_for(lock, std::chrono::nanoseconds(due - steadyNanos()));
      continue;
    }
    auto task = std::move(const_cast<ThumbnailScheduler::Impl::TimedTask&>(queue->heap.top()).task);
    queue->heap.pop();
    queue->running = true;
    lock.unlock();
    task();
    task = nullptr; // may release the scheduler; done before the lock is taken again
    lock.lock();
    queue->running = false;
  }
}

void runBackgroundQueue(const std::shared_ptr<ThumbnailScheduler::Impl::BackgroundQueue>& queue) {
  std::unique_lock lock(queue->mutex);
  for (;;) {
    if (queue->stopping) return;
    if (queue->tasks.empty()) {
      queue->wake.wait(lock);
      continue;
    }
    auto task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    queue->running = true;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    queue->running = false;
  }
}

// Ends a task thread: the thread that releases the scheduler from one of its own tasks cannot
// join itself, so it is left to return by itself (its loop holds the queue, not the scheduler).
void finishThread(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

} // namespace thumbnail_scheduler_detail

ThumbnailScheduler::Impl::Impl(Config cfg) : config(std::move(cfg)) {
  cache = config.cache;
  governor = config.governor ? config.governor : &Governor::shared();
}

ThumbnailScheduler::Impl::~Impl() {
  stop();
}

void ThumbnailScheduler::Impl::stop() {
  stopped = true;
  std::priority_queue<TimedTask, std::vector<TimedTask>, TimedLater> droppedTimed;
  std::deque<std::function<void()>> droppedBackground;
  {
    std::lock_guard lock(timedQueue->mutex);
    timedQueue->stopping = true;
    std::swap(droppedTimed, timedQueue->heap);
    timedQueue->wake.notify_all();
  }
  {
    std::lock_guard lock(backgroundQueue->mutex);
    backgroundQueue->stopping = true;
    std::swap(droppedBackground, backgroundQueue->tasks);
    backgroundQueue->wake.notify_all();
  }
  // Dropped outside the queue locks: a task's captures may take them when destroyed.
  droppedTimed = {};
  droppedBackground.clear();
  std::thread timed;
  std::thread background;
  {
    std::lock_guard lock(threadMutex);
    timed = std::move(timedThread);
    background = std::move(backgroundThread);
  }
  thumbnail_scheduler_detail::finishThread(timed);
  thumbnail_scheduler_detail::finishThread(background);
}

void ThumbnailScheduler::Impl::start() {
  if (!cache) {
    pm::log::write("scheduler", "ThumbnailScheduler: Config::cache is null - the scheduler is disabled");
    return;
  }
  {
    std::lock_guard lock(threadMutex);
    timedThread = std::thread([queue = timedQueue] { thumbnail_scheduler_detail::runTimedQueue(queue); });
    backgroundThread =
        std::thread([queue = backgroundQueue] { thumbnail_scheduler_detail::runBackgroundQueue(queue); });
  }
  if (config.attachOnStart) attach();
}

double ThumbnailScheduler::Impl::now() const {
  return config.now ? config.now() : monotonicSeconds();
}

void ThumbnailScheduler::Impl::runAfter(double seconds, std::function<void()> task) {
  int64_t due = thumbnail_scheduler_detail::steadyNanos();
  if (seconds > 0) due += static_cast<int64_t>(seconds * 1e9);
  // The task may release the scheduler on the queue's own thread and end it at once: keep the
  // queue alive here and wake it while still holding its lock.
  const auto queue = timedQueue;
  std::lock_guard lock(queue->mutex);
  if (queue->stopping) return;
  queue->heap.push(TimedTask{due, queue->nextSeq++, std::move(task)});
  queue->wake.notify_one();
}

void ThumbnailScheduler::Impl::runInBackground(std::function<void()> task) {
  const auto queue = backgroundQueue; // as in runAfter
  std::lock_guard lock(queue->mutex);
  if (queue->stopping) return;
  queue->tasks.push_back(std::move(task));
  queue->wake.notify_one();
}

bool ThumbnailScheduler::Impl::quietForTesting() const {
  {
    std::lock_guard lock(timedQueue->mutex);
    if (timedQueue->running || (!timedQueue->heap.empty() &&
                                timedQueue->heap.top().due <= thumbnail_scheduler_detail::steadyNanos()))
      return false;
  }
  std::lock_guard lock(backgroundQueue->mutex);
  return !backgroundQueue->running && backgroundQueue->tasks.empty();
}

void ThumbnailScheduler::Impl::queuePump(double seconds) {
  runAfter(seconds, [weak = self] {
    if (auto impl = weak.lock()) impl->pump();
  });
}

void ThumbnailScheduler::Impl::kick() {
  bool queue = false;
  {
    std::lock_guard lock(stateMutex);
    const bool work = (current && current->remaining > 0) || !courtesy.empty();
    if (!pumpArmed && work) pumpArmed = queue = true;
  }
  if (queue) queuePump();
}

int ThumbnailScheduler::Impl::gridLevel() {
  double cell = config.cellSize ? config.cellSize() : 280.0;
  if (!(cell > 0) || !std::isfinite(cell)) cell = 280.0;
  double usedScale = 0;
  const double asked = config.backingScale ? config.backingScale() : 0.0;
  {
    std::lock_guard lock(scaleMutex);
    if (config.backingScale && asked > 0 && std::isfinite(asked)) scale = asked;
    usedScale = scale;
  }
  const double pixels = std::round(cell * usedScale);
  if (pixels <= 256) return 256;
  if (pixels <= 512) return 512;
  if (pixels <= 1024) return 1024;
  return 2048;
}

void ThumbnailScheduler::Impl::setBackingScale(double value) {
  if (!(value > 0) || !std::isfinite(value)) return;
  std::lock_guard lock(scaleMutex);
  scale = value;
}

// --- pacing ---------------------------------------------------------------------------------

void ThumbnailScheduler::Impl::noteGridActivity() {
  governor->noteInteraction();
  const double t = now();
  std::lock_guard lock(clockMutex);
  quietUntil = std::max(quietUntil, t + 2.0);
}

void ThumbnailScheduler::Impl::holdFor(double seconds) {
  if (std::isnan(seconds)) return;
  const double d = std::clamp(seconds, 0.25, 3.0);
  const double t = now();
  std::lock_guard lock(clockMutex);
  quietUntil = std::max(quietUntil, t + d);
}

void ThumbnailScheduler::Impl::holdForEditor() {
  const double t = now();
  std::lock_guard lock(clockMutex);
  holdUntil = std::max(holdUntil, t + 4.0);
}

std::optional<double> ThumbnailScheduler::Impl::foregroundPause(bool idleTest) {
  const double t = now();
  {
    std::lock_guard lock(clockMutex);
    if (t < quietUntil) return std::max(quietUntil - t, 0.75);
    if (t < holdUntil) return std::max(holdUntil - t, 0.75);
  }
  if (idleTest && !cache->isIdle()) return 0.75;
  return std::nullopt;
}

std::optional<double> ThumbnailScheduler::Impl::holdPause() {
  const double t = now();
  std::lock_guard lock(clockMutex);
  if (t < holdUntil) return std::max(holdUntil - t, 0.75);
  return std::nullopt;
}

bool ThumbnailScheduler::Impl::isBusy() {
  const double t = now();
  std::lock_guard lock(stateMutex);
  if (opening && t < opening->deadline) return true;
  if (current) return !current->secondPass && (current->remaining > 0 || inFlight > 0);
  return inFlight > 0;
}

void ThumbnailScheduler::Impl::attach() {
  {
    std::lock_guard lock(attachMutex);
    if (attached) return;
    attached = true;
  }
  std::weak_ptr<Impl> weak = self;
  SchedulerCacheOperations::PacingHooks hooks;
  // A scheduler that is stopped may still be held for a moment by a completion on a cache
  // thread; it answers as if it were gone.
  const auto live = [weak]() -> std::shared_ptr<Impl> {
    auto impl = weak.lock();
    return impl && !impl->stopped ? impl : nullptr;
  };
  hooks.levelGenerated = [live](double seconds) {
    if (auto impl = live()) impl->holdFor(seconds);
  };
  hooks.editorRefreshDeferred = [live] {
    if (auto impl = live()) impl->holdForEditor();
  };
  hooks.memoryUnderPressure = [] { return false; };
  hooks.gridLevel = [live] {
    if (auto impl = live()) return static_cast<Resolution>(impl->gridLevel());
    return Resolution::r1024;
  };
  cache->installPacingHooks(std::move(hooks));
  // The governor holds other background work back while the open folder's first pass runs or
  // the cache has work for the current photo or folder.
  governor->installPredicates(
      [live] {
        auto impl = live();
        return impl && impl->isBusy();
      },
      [live] {
        auto impl = live();
        return impl && impl->cache->hasForegroundWork();
      },
      [live] {
        auto impl = live();
        return !impl || impl->cache->isIdle();
      });
}

// --- public operations ----------------------------------------------------------------------

ThumbnailScheduler::ThumbnailScheduler(Config config) : impl_(std::make_shared<Impl>(std::move(config))) {
  impl_->self = impl_;
  impl_->start();
}

// The cache and the governor are borrowed: once this returns no task of the scheduler runs, even
// while a completion on a cache thread still holds the state for a moment.
ThumbnailScheduler::~ThumbnailScheduler() {
  impl_->stop();
}

void ThumbnailScheduler::stop() {
  impl_->stop();
}

void ThumbnailScheduler::prefetchFolder(const std::string& folder, std::vector<std::string> paths) {
  if (!impl_->cache) return;
  const int level = impl_->gridLevel();
  impl_->runSoon([weak = impl_->self, folder, paths = std::move(paths), level]() mutable {
    if (auto impl = weak.lock()) impl->installWalk(folder, std::move(paths), level);
  });
}

void ThumbnailScheduler::abandonWalk() {
  if (impl_->cache) impl_->abandonWalk();
}

void ThumbnailScheduler::noteGridActivity() {
  impl_->noteGridActivity();
}

std::optional<double> ThumbnailScheduler::backgroundPause() {
  if (const auto pause = impl_->governor->backgroundPause()) return pause;
  if (!impl_->cache) return std::nullopt;
  return impl_->foregroundPause(true);
}

int ThumbnailScheduler::gridLevel() {
  return impl_->gridLevel();
}

void ThumbnailScheduler::setBackingScale(double scale) {
  impl_->setBackingScale(scale);
}

} // namespace pm::cache
