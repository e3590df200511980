// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's thumbnail requests and deliveries: folder cells get the folder preview cache's
// composite, photo cells are served on a pool of four threads from the thumbnail cache (a RAW
// file's embedded preview first, a shared delivery record deciding which answer is final), audio
// files and documents get drawn placeholders, and the grid gets its folder icon.
//
// Threads: the request runs on the UI thread, the photo job on a pool thread, the cache's
// answer on the cache's thread; the grid's delivery operations are safe from any thread, and the
// rest goes back to the UI thread through the panels' posts.
#pragma once

#include "browser/grid/grid_view.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pm::cache {
class MultiResolutionCache;
class FolderPreviewCache;
} // namespace pm::cache

namespace pm::browser {

class GridCoordinator;

// What the thumbnails ask of the caches and the decoders. The cache slots are stand-ins (they
// log "stand-in: " once and answer nothing) until useGridThumbnailCache fills them; tests put
// fakes in their place. Install before the first request: pool threads read the table unlocked.
struct GridThumbnailServices {
  using Completion = std::function<void(GridImage image, std::optional<std::string> renderKey)>;
  struct MediaFacts {
    double duration = 0;
    bool hasCover = false;
  };
  // One level (256, 512, 1024 or 2048) of a photo on the visible lane at priority 0; the
  // completion runs once, at once or later on a cache thread.
  std::function<void(const std::string& path, int32_t level, Completion completion)> loadIntoMemory;
  std::function<bool(const std::string& path)> failedRecently;
  // The level file of the photo's current develop state; empty when there is none.
  std::function<std::string(const std::string& path, int32_t level)> cachedLevelPath;
  // The folder's composite (null: none yet, or given up); called back once.
  std::function<void(const std::string& folder, std::function<void(GridImage)> completion)> folderPreview;
  std::function<bool(const std::string& folder)> folderPreviewGivenUp;
  // The facts of a video or audio file; none when they cannot be read.
  std::function<std::optional<MediaFacts>(const std::string& path)> mediaFacts;
  // The RAW file's embedded preview near px.
  std::function<bool(const std::string& path, int64_t px, vxlib::imageio::Image& out)> embeddedPreview;
  // The icon theme's folder icon at 256 pixels; null (or an empty slot) when there is none.
  std::function<GridImage()> themeFolderIcon;
  // A media cell's duration, on the UI thread (the grid view's own operation by default).
  std::function<void(JWGridSurface* grid, double seconds, const std::string& path)> setMediaDuration;
  // Seconds of a steady clock.
  std::function<double()> steadySeconds;
};

GridThumbnailServices& gridThumbnailServices();
// Replaces every non-empty slot; empty slots keep what is there.
void installGridThumbnailServices(GridThumbnailServices services);
// Puts the defaults back (tests).
void resetGridThumbnailServices();
// Fills the cache slots from the program's thumbnail cache and folder preview cache (not owned;
// they live for the process).
void useGridThumbnailCache(pm::cache::MultiResolutionCache* cache, pm::cache::FolderPreviewCache* folders);

// The cached level for a requested size: the smallest of 256, 512, 1024 and 2048 not below it
// (2048 above 1024).
int32_t thumbnailLevelFor(int64_t px);

// A pool of at most kThreads jobs at once, with one first-in first-out job queue, run on the
// process's shared worker threads (vxdispatch::runOnSharedThread): a post lends the pool a thread
// while fewer than kThreads work for it, and each goes back once no job is queued. A thread that
// cannot be had is logged and asked for again at the next post; jobs wait meanwhile.
class ThumbnailPool {
public:
  static constexpr int kThreads = 4;
  ThumbnailPool() = default;
  ~ThumbnailPool(); // stop()
  ThumbnailPool(const ThumbnailPool&) = delete;
  ThumbnailPool& operator=(const ThumbnailPool&) = delete;

  // Appends the job and makes sure a thread will run it; after stop the job is dropped.
  void post(std::function<void()> job);
  // Stops for good: queued jobs are dropped, running ones finish; no job runs afterwards.
  // Not from a job of this pool.
  void stop();
  // Blocks until no job is queued or running, or none can run for want of a thread (tests and
  // benches; not from a job).
  void waitUntilIdle();
  // The threads working for the pool now.
  int runningThreads() const;

  // Tests: while the function answers true, asking for a thread fails as if the system refused.
  static void setStartFaultForTesting(std::function<bool()> fault);

private:
  void lendThreadsLocked(); // lock held: threads for the queued jobs, up to kThreads
  void runJobs();           // on a shared thread: jobs until none is queued

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  int threads_ = 0;  // threads lent to the pool now
  int starting_ = 0; // of those, lent and not yet running a job
  int busy_ = 0;
  bool stopped_ = false;
};

// The grid's pool, made on first use; stopGridThumbnailPool stops it at shutdown.
ThumbnailPool& thumbnailPool();
void stopGridThumbnailPool();

// One photo request's record of whether the cache has answered: the embedded preview is given
// to the grid only while it has not.
struct ThumbnailDelivery {
  std::mutex mutex;
  std::atomic<bool> delivered{false};
};

// Delegate slot 1 of the coordinator (UI thread).
void requestGridThumbnail(GridCoordinator& coordinator, const JWGridItem& item, int64_t px);
void requestFolderThumbnail(JWGridSurface* grid, const std::string& path, int64_t px);
// Queues the photo job on the pool.
void requestImageThumbnail(JWGridSurface* grid, const std::string& path, int64_t px);
// The photo job itself (a pool thread; tests may call it directly).
void runImageThumbnailJob(JWGridSurface* grid, const std::string& path, int64_t px);

// Placeholders, drawn once per (kind, extension or label, size) and shared; null when the canvas
// cannot be made.
GridImage audioPlaceholder(const std::string& path, int64_t px);
GridImage documentPlaceholder(const std::string& path, int64_t px);
// The shared placeholder of a key, drawn (outside the lock) on a miss; a null drawing is not kept.
// The drawings kept stay under a budget: the whole map is emptied when a new one would pass it.
GridImage cachedPlaceholder(const std::string& key, const std::function<GridImage()>& draw);
// Enough for every placeholder of a few grid sizes (a 1024-pixel one takes 4 MiB).
constexpr size_t kPlaceholderBudgetBytes = size_t(64) << 20;
// The pixel bytes of the placeholders kept now.
size_t placeholderBytes();

// The folder icon: the icon theme's "folder" at 256 pixels, else the program's "folder.fill"
// artwork; made on the first call. installFolderIcon gives it to the coordinator's grid.
GridImage systemFolderIcon();
// An icon drawn without any alpha gets alpha 255 where it has colour and 0 elsewhere; an icon
// with alpha is left as drawn.
GridImage folderIconWithAlpha(GridImage icon);
void installFolderIcon(GridCoordinator& coordinator);

} // namespace pm::browser
