// SPDX-License-Identifier: GPL-3.0-or-later
// The precaching scheduler of the open folder: decides which photo's cache levels are asked of
// the thumbnail cache, in which order and at what pace. Every member may be called from any
// thread; the work itself runs on the scheduler's own timed and background threads.
#pragma once

#include "cache/thumbnail_scheduler_cache.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::cache {

class Governor;

class ThumbnailScheduler {
public:
  struct Config {
    // The cache to feed; null disables the scheduler.
    SchedulerCacheOperations* cache = nullptr;
    // Null means Governor::shared().
    Governor* governor = nullptr;
    std::function<double()> cellSize;     // points
    std::function<double()> backingScale; // pixels per point
    std::function<bool(const std::string& path)> shouldSkip;
    bool attachOnStart = true;
    // Steady seconds of the pacing clocks and the progress lines; empty means monotonicSeconds.
    std::function<double()> now;
    // Whether the system's battery saver is on; empty means the platform's power status.
    std::function<bool()> batterySaver;
  };

  class Impl;

  explicit ThumbnailScheduler(Config config);
  ~ThumbnailScheduler();
  ThumbnailScheduler(const ThumbnailScheduler&) = delete;
  ThumbnailScheduler& operator=(const ThumbnailScheduler&) = delete;

  void prefetchFolder(const std::string& folder, std::vector<std::string> paths);
  void noteVisible(const std::string& path);
  void noteSelected(const std::string& path);
  void noteFolderOpening(const std::string& folder);
  void endFolderOpening(const std::string& folder);
  // The folder was closed: its photos' queued courtesy work goes.
  void noteFolderLeft(const std::string& folder);
  void dropOutsideLibrary(const std::string& root);
  // Queues the first `maximum` images of folder for their grid level on the side, once per folder.
  void prewarmFolderContents(const std::string& folder, int maximum);
  void abandonWalk();
  // Drops the queued work and ends the task threads (a task under way finishes first); nothing is
  // queued afterwards. For the browser's stop: no task is left to run while the process ends.
  void stop();
  void noteGridActivity();
  std::optional<double> backgroundPause();
  int pendingCount();
  std::vector<std::string> upcomingPhotos();
  std::optional<int> currentFolderLevel();
  // The cache level that fills one grid cell: 256, 512, 1024 or 2048.
  int gridLevel();
  void setBackingScale(double scale);

  const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace pm::cache
