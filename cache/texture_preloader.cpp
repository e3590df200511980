// SPDX-License-Identifier: GPL-3.0-or-later
// The texture preloader's worker: preload passes over the open folder, memory checks, progress.
#include "cache/texture_preloader_impl.h"

#include "cache/background_stand_ins.h"
#include "cache/post_or_run.h"
#include "foundation/log.h"
#include "foundation/path.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace pm::cache {

namespace texture_preloader_detail {

// A pass rests before every eighth load of a range, so the disk and a core stay free for the
// foreground.
constexpr int32_t kRestEvery = 8;
constexpr auto kRest = std::chrono::milliseconds(250);
constexpr int32_t kProgressEvery = 20;
// The floor keeps the worker from spinning when the memory check interval is zero or very small.
constexpr double kShortestIdleWait = 0.25; // seconds

class CacheAdapter : public PreloaderCacheOperations {
public:
  explicit CacheAdapter(MultiResolutionCache& cache) : cache_(cache) {}
  ImagePtr loadCachedLevelNow(const std::string& path, Resolution level) override {
    return cache_.loadCachedLevelNow(path, level);
  }
  void addObserver(const std::string& name, MultiResolutionCache::Observer observer) override {
    cache_.addObserver(name, std::move(observer));
  }

private:
  MultiResolutionCache& cache_;
};

} // namespace texture_preloader_detail

// A negative hysteresis becomes 0. Otherwise the release level would lie above the threshold, and
// pressure could be raised and released on alternate checks at a steady load.
TexturePreloader::Impl::Impl(Config config)
    : post(std::move(config.post)), memoryLoadThreshold(config.memoryLoadThreshold),
      memoryLoadHysteresis(std::max(config.memoryLoadHysteresis, 0)),
      memoryCheckInterval(config.memoryCheckInterval), memoryStatus(std::move(config.memoryStatus)),
      clock(std::move(config.now)), onProgress(std::move(config.onProgress)),
      onMemoryPressure(std::move(config.onMemoryPressure)) {
  // The interface object wins over the real cache. With neither, `cache` stays null and a pass
  // counts each image as not cached.
  if (config.cacheOperations) {
    cache = config.cacheOperations;
  } else if (config.cache) {
    ownedAdapter = std::make_unique<texture_preloader_detail::CacheAdapter>(*config.cache);
    cache = ownedAdapter.get();
  }
}

double TexturePreloader::Impl::now() const {
  return clock ? clock() : monotonicSeconds();
}

// --- folder passes --------------------------------------------------------------------------

void TexturePreloader::Impl::preloadFolder(const std::vector<std::string>& paths, const std::string& folder) {
  const std::string key = pm::path::key(folder);
  const std::string name = pm::path::lastComponent(pm::path::normalized(folder));
  bool keepWarm = false;
  bool running = false;
  int32_t id = 0;
  {
    std::lock_guard lock(passMutex);
    // Three cases: a running pass of this folder is left alone and the new path list is ignored;
    // an ended pass of this folder starts again with its warm images kept; another folder takes a
    // new number and starts from an empty store.
    if (hasFolder && currentFolderKey == key) {
      running = passRunning;
      keepWarm = true; // the same folder after its pass ended
    }
    if (!running) {
      id = ++passId;
      // Set before the job is handed over, so a second call for the same folder in between already
      // counts as a rescan.
      passRunning = true;
      hasFolder = true;
      currentFolderKey = key;
    }
  }
  if (running) {
    pm::log::write("PRELOADER", "rescan of " + name + " - pass already running, not restarting");
    return;
  }
  // Wakes a worker resting in the old pass, which then finds its number outdated and gives up.
  passChanged.notify_all();
  if (!keepWarm) clearAll();
  pm::log::write("PRELOADER", "Warming RAM for folder: " + name +
                                  " - images: " + std::to_string(paths.size()) +
                                  " (cached levels only - generation is the scheduler's job)");
  PreloadJob job{paths, name, id, now()};
  bool published = false;
  {
    std::lock_guard lock(passMutex);
    // The lock was released for the clearing, so another call may have taken a newer number. If
    // this call got 5 and another has since got 6, job 5 is discarded and cannot replace job 6.
    if (passId == id) {
      // The total covers the whole folder, while the 512 level loads only a window of it, so
      // ready512 can end below total.
      progress = Progress{0, 0, static_cast<int32_t>(paths.size()), true};
      pendingJob = std::move(job);
      published = true;
    }
  }
  if (published) {
    passChanged.notify_all();
    publishProgress();
  }
}

void TexturePreloader::Impl::reset() {
  {
    std::lock_guard lock(passMutex);
    // The new number alone ends a running pass: it no longer matches its job, so the pass stops at
    // its next check and can no longer raise the progress counts.
    ++passId;
    passRunning = false;
    hasFolder = false;
    currentFolderKey.clear();
    pendingJob.reset();
  }
  passChanged.notify_all();
  clearAll();
  {
    std::lock_guard lock(passMutex);
    progress.active = false;
  }
  publishProgress();
}

// The answer holds only for the moment of the call. A pass asks again before each image, so a load
// already under way runs to its end.
bool TexturePreloader::Impl::passIsCurrent(int32_t id) {
  std::lock_guard lock(passMutex);
  return passId == id && !stopping;
}

// The worker's loop: it sleeps until a job, a stop or the next memory check is due, and runs at
// most one pass per turn. The lock is let go before the pass, so callers can replace or cancel it
// meanwhile.
void TexturePreloader::Impl::workerMain() {
  pm::platform::setWorkerPriority(2);
  // An interval of 2.0 gives a wait of 2.0 seconds; an interval of 0 gives 0.25.
  const double wait = std::max(memoryCheckInterval, texture_preloader_detail::kShortestIdleWait);
  for (;;) {
    std::optional<PreloadJob> job;
    {
      std::unique_lock lock(passMutex);
      const auto ready = [&] { return stopping || pendingJob.has_value(); };
      if (memoryLoadThreshold <= 0)
        passChanged.wait(lock, ready);
      else
        passChanged.wait_for(lock, std::chrono::duration<double>(wait), ready);
      if (stopping) return;
      job.swap(pendingJob);
    }
    memoryCheck();
    // The memory check ran without the lock, so the job may have been superseded since it was
    // taken.
    if (job && passIsCurrent(job->passId)) runPass(*job);
  }
}

void TexturePreloader::Impl::stop() {
  {
    std::lock_guard lock(passMutex);
    stopping = true;
    pendingJob.reset();
  }
  passChanged.notify_all();
  std::thread thread;
  {
    std::lock_guard lock(workerMutex);
    // Moving the thread out under the lock gives it to one caller; a later or simultaneous call
    // finds nothing joinable and returns, without waiting for the first caller's join.
    thread = std::move(worker);
  }
  if (!thread.joinable()) return;
  // A callback run on the worker (no poster) may end the preloader: that thread returns by itself.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

// --- memory ---------------------------------------------------------------------------------

void TexturePreloader::Impl::memoryCheck() {
  if (memoryLoadThreshold <= 0) return;
  const double t = now();
  // The flag lets the first check through whatever the clock reads.
  if (memoryChecked && t - lastMemoryCheckAt < memoryCheckInterval) return;
  memoryChecked = true;
  lastMemoryCheckAt = t;
  const pm::platform::MemoryStatus status = memoryStatus ? memoryStatus() : pm::platform::memoryStatus();
  // A failed reading leaves the pressure state as it was, and the next attempt waits for the full
  // interval.
  if (!status.valid) return;
  const int64_t load = status.loadPercent;
  if (underPressure) {
    // With threshold 90 and hysteresis 5, pressure starts at 90 and ends at 84 or less; a load of
    // 85 to 89 keeps the current state.
    if (load < static_cast<int64_t>(memoryLoadThreshold) - memoryLoadHysteresis) underPressure = false;
  } else if (load >= memoryLoadThreshold) {
    // The store is emptied once per pressure episode. The running pass is not ended, so it goes on
    // loading the images after this point.
    underPressure = true;
    handleMemoryPressure();
  }
}

void TexturePreloader::Impl::handleMemoryPressure() {
  pm::log::write("PRELOADER", "memory pressure - dropping every warm image");
  clearAll();
  std::function<void()> callback;
  {
    std::lock_guard lock(callbackMutex);
    callback = onMemoryPressure;
  }
  if (!callback) return;
  // The task may run after the preloader is gone; the weak pointer then turns it into a no-op.
  pm::model::postOrRun(post, [weak = self, callback] {
    if (weak.lock()) callback();
  });
}

// --- one pass -------------------------------------------------------------------------------

std::pair<int32_t, int32_t> TexturePreloader::Impl::window512(int32_t n, int32_t centre, int32_t visible) {
  // The window keeps its full width by shifting at the folder's edges. For n = 1000 and a cap of
  // 60, centre 500 gives {470, 530}, centre 10 gives {0, 60} and centre 990 gives {940, 1000}.
  const int32_t cap = cap512(visible);
  if (n <= cap) return {0, n};
  const int32_t c = std::clamp(centre, 0, n - 1);
  const int32_t end = std::min(n, std::max(0, c - cap / 2) + cap);
  return {end - cap, end};
}

void TexturePreloader::Impl::runPass(const PreloadJob& job) {
  const int32_t n = static_cast<int32_t>(job.paths.size());
  std::vector<std::string> keys;
  keys.reserve(job.paths.size());
  std::unordered_map<std::string, int32_t> order;
  for (int32_t i = 0; i < n; ++i) {
    keys.push_back(pm::path::key(job.paths[static_cast<size_t>(i)]));
    // If two paths share a key, the later position wins.
    order[keys.back()] = i;
  }
  {
    std::lock_guard lock(storeMutex);
    folderOrder = std::move(order);
  }
  if (!preloadLevel(job, keys, 0, n, 256, "256px")) return;
  int32_t visible = 0;
  int32_t centre = 0;
  {
    // Read after the 256 level is done, so scrolling during that phase still moves the window;
    // scrolling after this point does not.
    std::lock_guard lock(storeMutex);
    visible = maxVisible;
    centre = visibleCentre;
  }
  const auto [first, last] = window512(n, centre, visible);
  if (!preloadLevel(job, keys, first, last, 512, "512px")) return;
  bool ended = false;
  {
    std::lock_guard lock(passMutex);
    // If a newer pass or a reset has taken over, these flags belong to it and must not be cleared
    // here.
    if (passId == job.passId) {
      passRunning = false;
      progress.active = false;
      ended = true;
    }
  }
  if (ended) publishProgress();
}

bool TexturePreloader::Impl::preloadLevel(const PreloadJob& job, const std::vector<std::string>& keys,
                                          int32_t first, int32_t last, int32_t size, const char* label) {
  // The result is false only when the pass was superseded or stopped; images that are not cached
  // do not make it false.
  int32_t loaded = 0;
  int32_t skipped = 0;
  int32_t notCached = 0;
  const std::string tag = label;
  const auto bump = [&] {
    {
      std::lock_guard lock(passMutex);
      // The number is checked under the same lock as the count, so an outdated pass cannot add to
      // its successor's progress.
      if (passId == job.passId) (size == 256 ? progress.ready256 : progress.ready512) += 1;
    }
    publishProgress();
  };
  for (int32_t p = first; p < last; ++p) {
    const int32_t i = p - first;
    if (!passIsCurrent(job.passId)) {
      pm::log::write("PRELOADER", tag + " pass dropped after " + std::to_string(loaded) + " image(s)");
      return false;
    }
    memoryCheck();
    const std::string& key = keys[static_cast<size_t>(p)];
    bool warm = false;
    {
      std::lock_guard lock(storeMutex);
      warm = (size == 256 ? warm256 : warm512).count(key) > 0;
    }
    if (warm) {
      // Images already warm count as ready too, so a repeated pass over the same folder still
      // reports them.
      ++skipped;
      bump();
      continue;
    }
    // Positions 8, 16 and so on within the range rest here; a warm image at such a position has
    // already moved on without resting. The wait releases the lock and ends early on a new pass or
    // a stop.
    if (i > 0 && i % texture_preloader_detail::kRestEvery == 0) {
      std::unique_lock lock(passMutex);
      passChanged.wait_for(lock, texture_preloader_detail::kRest,
                           [&] { return passId != job.passId || stopping; });
    }
    uint64_t seqAtStart = 0;
    {
      std::lock_guard lock(storeMutex);
      // Taken before the load and handed to storeWarm. Read afterwards, it would hide changes made
      // while the image was loading.
      seqAtStart = touchSeq;
    }
    ImagePtr image;
    if (cache)
      image = cache->loadCachedLevelNow(job.paths[static_cast<size_t>(p)], static_cast<Resolution>(size));
    // Such an image is not tried again in this pass and does not raise the ready count.
    if (!image || image->width < 1 || image->height < 1 || image->pixels.empty()) {
      ++notCached;
      continue;
    }
    storeWarm(std::move(image), key, size, seqAtStart);
    ++loaded; // counted also when the store refused it as stale
    bump();
    if ((i + 1) % texture_preloader_detail::kProgressEvery == 0)
      pm::log::write("PRELOADER", "   " + tag + " Progress: " + std::to_string(i + 1) + "/" +
                                      std::to_string(last - first));
  }
  char elapsed[32];
  // Measured from the creation of the job, so the 512 figure also includes the 256 level and the
  // rests.
  std::snprintf(elapsed, sizeof elapsed, "%.2f", now() - job.startedAt);
  size_t resident = 0;
  {
    std::lock_guard lock(storeMutex);
    resident = (size == 256 ? warm256 : warm512).size();
  }
  pm::log::write("PRELOADER", tag + " complete in " + elapsed + "s - Success: " + std::to_string(loaded) +
                                  ", Skipped: " + std::to_string(skipped) +
                                  ", Not yet cached: " + std::to_string(notCached) + " - " +
                                  std::to_string(resident) + " image(s) in RAM");
  return true;
}

void TexturePreloader::Impl::publishProgress() {
  std::function<void(Progress)> callback;
  {
    std::lock_guard lock(callbackMutex);
    callback = onProgress;
  }
  if (!callback) return;
  // The UI sees the progress of the moment the task runs.
  pm::model::postOrRun(post, [weak = self, callback] {
    auto impl = weak.lock();
    if (!impl) return;
    Progress current;
    {
      std::lock_guard lock(impl->passMutex);
      current = impl->progress;
    }
    // Called with no lock held, on a copy of the progress, so the callback may itself call the
    // preloader.
    callback(current);
  });
}

// --- the public object ----------------------------------------------------------------------

TexturePreloader::TexturePreloader(Config config) : impl_(std::make_shared<Impl>(std::move(config))) {
  // Set before the worker starts, because posted callbacks reach the object through this weak
  // pointer; it can only be filled once the shared pointer exists.
  impl_->self = impl_;
  if (impl_->cache) {
    // The cache keeps the observer, so it holds only a weak pointer and does not keep the
    // preloader's state alive.
    std::weak_ptr<Impl> weak = impl_;
    const auto forgetSource = [weak](const std::string& path) {
      if (auto impl = weak.lock()) impl->forget(path);
    };
    impl_->cache->addObserver("TexturePreloader", {nullptr, forgetSource, forgetSource});
  } else {
    pm::log::write("PRELOADER", "no MultiResolutionCache configured - nothing will ever be preloaded");
  }
  std::lock_guard lock(impl_->workerMutex);
  // The thread owns a share of the state, so the state outlives the public object until workerMain
  // returns, even when the thread was detached. That share is given up only after stop has ended
  // the loop.
  impl_->worker = std::thread([impl = impl_] { impl->workerMain(); });
}

TexturePreloader::~TexturePreloader() {
  stop();
}

void TexturePreloader::preloadFolder(const std::vector<std::string>& paths, const std::string& folder) {
  impl_->preloadFolder(paths, folder);
}

void TexturePreloader::reset() {
  impl_->reset();
}

void TexturePreloader::noteVisibleRange(int32_t visibleCount, int32_t centreIndex) {
  impl_->noteVisibleRange(visibleCount, centreIndex);
}

ImagePtr TexturePreloader::warmImage(const std::string& path, int32_t pixelSize) {
  return impl_->warmImage(path, pixelSize);
}

void TexturePreloader::forget(const std::string& path) {
  impl_->forget(path);
}

void TexturePreloader::stop() {
  impl_->stop();
}

} // namespace pm::cache
