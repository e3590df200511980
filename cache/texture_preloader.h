// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the open folder's 256- and 512-pixel cache levels decoded in memory, so that the viewer
// can show a photo the moment it opens. Reads only levels the thumbnail cache already holds;
// every member may be called from any thread, the loading runs on the preloader's own worker.
#pragma once

#include "cache/multi_resolution_cache.h"
#include "platform/system_state.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::cache {

// What the preloader asks of the thumbnail cache, as an interface so that tests can hand it a
// cache whose answers they control.
class PreloaderCacheOperations {
public:
  virtual ~PreloaderCacheOperations() = default;
  // The level's image from the disk cache, or null when it is not cached.
  virtual ImagePtr loadCachedLevelNow(const std::string& path, Resolution level) = 0;
  virtual void addObserver(const std::string& name, MultiResolutionCache::Observer observer) = 0;
};

class TexturePreloader {
public:
  struct Progress {
    int32_t ready256 = 0;
    int32_t ready512 = 0;
    int32_t total = 0;
    bool active = false;

    bool operator==(const Progress&) const = default;
  };

  struct Config {
    // Not owned; null: nothing is ever preloaded.
    MultiResolutionCache* cache = nullptr;
    // Runs a task on the UI thread; empty runs it at once on the calling thread.
    std::function<void(std::function<void()>)> post;
    std::function<void(Progress)> onProgress;
    std::function<void()> onMemoryPressure;
    // Percent of physical memory in use from which the store is emptied; 0 or less: no checks.
    int32_t memoryLoadThreshold = 90;
    // The load must fall this many points below the threshold before pressure is handled again.
    int32_t memoryLoadHysteresis = 5;
    double memoryCheckInterval = 2.0; // seconds
    // Takes the place of `cache` when set (tests).
    PreloaderCacheOperations* cacheOperations = nullptr;
    // The memory load; empty means pm::platform::memoryStatus.
    std::function<pm::platform::MemoryStatus()> memoryStatus;
    // Steady seconds of the memory checks, the eviction messages and the timings; empty means
    // monotonicSeconds.
    std::function<double()> now;
  };

  class Impl;

  explicit TexturePreloader(Config config);
  // Calls stop.
  ~TexturePreloader();
  TexturePreloader(const TexturePreloader&) = delete;
  TexturePreloader& operator=(const TexturePreloader&) = delete;

  // Starts a pass over the folder's images, or keeps the one that runs for the same folder.
  void preloadFolder(const std::vector<std::string>& paths, const std::string& folder);
  // Ends the current folder and empties the store.
  void reset();
  void noteVisibleRange(int32_t visibleCount, int32_t centreIndex);
  // The warm image of the path at 256 pixels, or at 512 for any other size; null when not warm.
  ImagePtr warmImage(const std::string& path, int32_t pixelSize);
  void forget(const std::string& path);
  // Ends the worker: a running load finishes, the pass stops, the thread is joined (unless
  // called on the worker itself). Later passes are not run. Idempotent.
  void stop();

  const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace pm::cache
