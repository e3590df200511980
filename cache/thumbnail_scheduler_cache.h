// SPDX-License-Identifier: GPL-3.0-or-later
// What the thumbnail scheduler asks of the thumbnail cache, as an interface so that tests can
// drive the scheduler with a cache whose completions they control.
#pragma once

#include "cache/cache_types.h"
#include "foundation/imageio/image.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pm::cache {

class SchedulerCacheOperations {
public:
  using BatchDone = std::function<void(const std::map<Resolution, std::string>&)>;
  using BatchLevelReady = std::function<void(Resolution, std::shared_ptr<const vxlib::imageio::Image>)>;

  // The callbacks the scheduler lends the cache; any may be empty.
  struct PacingHooks {
    std::function<void(double seconds)> levelGenerated;
    std::function<void()> editorRefreshDeferred;
    std::function<bool()> memoryUnderPressure;
    std::function<Resolution()> gridLevel;
  };

  virtual ~SchedulerCacheOperations() = default;
  virtual bool failedRecently(const std::string& path) = 0;
  virtual bool hasUsableLevel(const std::string& path, Resolution level) = 0;
  // All of the levels are usable; the cache answers it with one look at the photo.
  virtual bool hasUsableLevels(const std::string& path, const std::vector<Resolution>& levels) {
    for (Resolution level : levels)
      if (!hasUsableLevel(path, level)) return false;
    return true;
  }
  // The completion is called exactly once, whatever the outcome.
  virtual void generateAllCachesInBatch(const std::string& path, const std::vector<Resolution>& levels,
                                        Lane lane, int priority, bool force, BatchLevelReady levelReady,
                                        BatchDone completion) = 0;
  virtual void generateCache(const std::string& path, Resolution level, Lane lane, int priority, bool force,
                             std::function<void(CacheResult)> completion, int attempt) = 0;
  virtual void cancelPrefetchWork() = 0;
  virtual void cancelQueuedWork(const std::string& root) = 0;
  virtual bool isIdle() = 0;
  // Queued work concerns the photo or folder the cache was told is current.
  virtual bool hasForegroundWork() = 0;
  // Installs the four pacing callbacks, keeping the cache's other hooks.
  virtual void installPacingHooks(PacingHooks hooks) = 0;
};

} // namespace pm::cache
