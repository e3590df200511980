// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's thumbnail requests: the services table, the pool of four threads, the photo job
// with its embedded-preview race, the cache's answer and the folder previews.
#include "browser/viewer/grid_thumbnails.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/panel_services.h"
#include "cache/folder_preview_cache.h"
#include "cache/multi_resolution_cache.h"
#include "cache/render_recipe.h"
#include "decode/embedded_preview.h"
#include "decode/media_facts.h"
#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/stand_ins.h"
#include "foundation/thread_name.h"
#include "model/orientation_service.h"
#include "xmp/xmp_metadata.h"

#include <chrono>
#include <system_error>

namespace pm::browser {

namespace grid_thumbnails_detail {

// Gets thumbnails to the grid from a cache, with embedded previews and placeholders to fill the
// gaps. requestGridThumbnail sends folders to the folder preview service and other items to a pool
// of at most four borrowed threads. A photo's job asks the cache first and, for a raw file, may
// show the embedded preview until the cache answers; a shared delivery record keeps the preview
// from replacing that answer. The outside work goes through a process-wide table of services,
// which should be filled before requests begin because it has no lock.
double realSteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Gives every slot a function, so callers use the table without testing for empty slots.
GridThumbnailServices defaults() {
  GridThumbnailServices s;
  // The cache slots' stand-ins run per cell on the pool's threads: a later call only tests a flag.
  using pm::standin::fill;
  fill(s.loadIntoMemory, "app", "pm::cache::MultiResolutionCache::loadIntoMemory",
       [](const std::string&, int32_t, GridThumbnailServices::Completion completion) {
         if (completion) completion(nullptr, std::nullopt);
       });
  s.failedRecently = [](const std::string&) { return false; };
  s.cachedLevelPath = [](const std::string&, int32_t) { return std::string(); };
  fill(s.folderPreview, "app", "pm::cache::FolderPreviewCache::getPreview",
       [](const std::string&, std::function<void(GridImage)> completion) {
         if (completion) completion(nullptr);
       });
  // True by default, so the empty answer of the default folder preview does not start the
  // two-second retry.
  s.folderPreviewGivenUp = [](const std::string&) { return true; };
  s.mediaFacts = [](const std::string& path) -> std::optional<GridThumbnailServices::MediaFacts> {
    const std::optional<pm::decode::MediaFacts> facts = pm::decode::mediaFacts(path);
    if (!facts) return std::nullopt;
    return GridThumbnailServices::MediaFacts{facts->duration, facts->hasArtwork};
  };
  s.embeddedPreview = [](const std::string& path, int64_t px, vxlib::imageio::Image& out) {
    // The camera's preview knows nothing of the sidecar's rotation: a photo the sidecar turns or
    // mirrors waits for its cached level rather than showing the wrong way round first.
    if (!pm::model::SidecarOrientationService::shared().orientationDelta(path).isIdentity()) return false;
    // Clamped to 1..1,048,576 before narrowing; a request of 3,000,000,000 would not fit in
    // int32_t.
    return pm::decode::embeddedPreview(path, int32_t(std::clamp<int64_t>(px, 1, 1 << 20)), out);
  };
  s.themeFolderIcon = [] { return GridImage(); };
  s.setMediaDuration = [](JWGridSurface* grid, double seconds, const std::string& path) {
    // A surface of another type, or a null one, gives a null view and the duration is not shown.
    if (auto* view = dynamic_cast<PMNanoGridView*>(grid)) view->setMediaDuration_forURL(seconds, path);
  };
  s.steadySeconds = realSteadySeconds;
  return s;
}

GridThumbnailServices& table() {
  static GridThumbnailServices* services = new GridThumbnailServices(defaults()); // lives for the process
  return *services;
}

void listEmptyThumbnailSlots(pm::standin::Names& out) {
  const GridThumbnailServices& t = table();
  pm::standin::addStandingIn(out, t.loadIntoMemory, t.folderPreview);
}

// Exists for its initialiser, which registers the table during static initialisation; the value
// itself is not read.
[[maybe_unused]] const bool gridThumbnailsCensus =
    pm::standin::registerTable("grid thumbnails", listEmptyThumbnailSlots);

std::function<bool()>& startFault() {
  static auto* fault = new std::function<bool()>; // lives for the process
  return *fault;
}

void postToUi(std::function<void()> work) {
  const PanelServices& p = panelServices();
  if (p.runOnUiThread) p.runOnUiThread(std::move(work));
}

std::string millisecondsText(double seconds) {
  return std::to_string(int64_t(seconds * 1000.0));
}

} // namespace grid_thumbnails_detail

GridThumbnailServices& gridThumbnailServices() {
  return grid_thumbnails_detail::table();
}

// Replaces only the slots that arrive filled, so a caller can install part of a table and leave
// the rest as it was.
void installGridThumbnailServices(GridThumbnailServices s) {
  GridThumbnailServices& t = grid_thumbnails_detail::table();
  auto take = [](auto& slot, auto& value) {
    if (value) slot = std::move(value);
  };
  take(t.loadIntoMemory, s.loadIntoMemory);
  take(t.failedRecently, s.failedRecently);
  take(t.cachedLevelPath, s.cachedLevelPath);
  take(t.folderPreview, s.folderPreview);
  take(t.folderPreviewGivenUp, s.folderPreviewGivenUp);
  take(t.mediaFacts, s.mediaFacts);
  take(t.embeddedPreview, s.embeddedPreview);
  take(t.themeFolderIcon, s.themeFolderIcon);
  take(t.setMediaDuration, s.setMediaDuration);
  take(t.steadySeconds, s.steadySeconds);
}

void resetGridThumbnailServices() {
  grid_thumbnails_detail::table() = grid_thumbnails_detail::defaults();
}

// A null argument leaves its slots untouched. The functions keep the raw pointers, so both caches
// must outlive every request that can still reach them.
void useGridThumbnailCache(pm::cache::MultiResolutionCache* cache, pm::cache::FolderPreviewCache* folders) {
  GridThumbnailServices s;
  if (cache) {
    s.loadIntoMemory = [cache](const std::string& path, int32_t level,
                               GridThumbnailServices::Completion done) {
      cache->loadIntoMemory(path, pm::cache::Resolution(level), pm::cache::Lane::visible, 0,
                            pm::cache::MultiResolutionCache::ImageKeyCompletion(std::move(done)));
    };
    s.failedRecently = [cache](const std::string& path) { return cache->failedRecently(path); };
    s.cachedLevelPath = [cache](const std::string& path, int32_t level) {
      return cache->cachedLevelPath(path, pm::cache::Resolution(level));
    };
  }
  if (folders) {
    s.folderPreview = [folders](const std::string& folder, std::function<void(GridImage)> done) {
      folders->getPreview(folder, true, std::move(done));
    };
    s.folderPreviewGivenUp = [folders](const std::string& folder) { return folders->isGivenUp(folder); };
  }
  installGridThumbnailServices(std::move(s));
}

// Rounds up to the next cached size: 256 gives 256, 257 gives 512, 513 gives 1024. Anything above
// 1024 gets 2048, even a request for 3000.
int32_t thumbnailLevelFor(int64_t px) {
  if (px < 257) return 256;
  if (px <= 512) return 512;
  if (px <= 1024) return 1024;
  return 2048;
}

// ---------------------------------------------------------------- the pool

ThumbnailPool::~ThumbnailPool() {
  stop();
}

void ThumbnailPool::setStartFaultForTesting(std::function<bool()> fault) {
  grid_thumbnails_detail::startFault() = std::move(fault);
}

// Call with mutex_ held. Jobs are compared with the threads still starting, not with all threads,
// since busy ones cannot take a new job soon: three queued jobs with none starting borrow three
// threads, and one job queued behind a busy thread borrows another, up to kThreads.
void ThumbnailPool::lendThreadsLocked() {
  while (threads_ < kThreads && int(jobs_.size()) > starting_) {
    std::string error;
    const auto& fault = grid_thumbnails_detail::startFault();
    if (fault && fault()) {
      error = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    } else {
      // Counted before the start and taken back if it fails; otherwise stop would wait for a
      // thread that never ran. The new thread cannot disturb the counts meanwhile, as runJobs
      // needs the mutex held here.
      ++threads_;
      ++starting_;
      error = vxdispatch::runOnSharedThread([this] { runJobs(); });
      if (!error.empty()) {
        --threads_;
        --starting_;
      }
    }
    if (!error.empty()) {
      pm::log::write("app", "GRID: a thumbnail thread could not start (" + error +
                                "); it is tried again at the next request");
      // The jobs stay queued: running threads may still take them, and the next post tries again
      // to borrow a thread.
      return;
    }
  }
}

void ThumbnailPool::post(std::function<void()> job) {
  if (!job) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopped_) return;
  jobs_.push_back(std::move(job));
  lendThreadsLocked();
}

// The body of each borrowed thread: it takes jobs in order until none are left or the pool stops,
// and holds the lock except while a job runs.
void ThumbnailPool::runJobs() {
  pm::nameThisThread("grid.thumbnails");
  std::unique_lock<std::mutex> lock(mutex_);
  --starting_;
  while (!stopped_ && !jobs_.empty()) {
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    job();
    // Destroys the job and what it captured while the lock is still free, so no captured object's
    // destructor runs under the pool's mutex.
    job = nullptr;
    lock.lock();
    --busy_;
  }
  // Nothing queued: the thread goes back to the shared ones. Nothing of the pool is touched once
  // the lock is let go (stop may return and the pool go the moment it is).
  --threads_;
  idle_.notify_all();
}

// Drops the queued jobs and returns once the last borrowed thread has left runJobs. It must not be
// called from a job of the pool, which would wait for itself. A second call, such as the
// destructor's, finds no threads and returns at once.
void ThumbnailPool::stop() {
  std::deque<std::function<void()>> dropped;
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_ = true;
  dropped.swap(jobs_);
  // Wakes callers of waitUntilIdle, which accept a stopped pool as idle.
  idle_.notify_all();
  idle_.wait(lock, [this] { return threads_ == 0; });
  lock.unlock(); // the dropped jobs are destroyed without the lock
}

void ThumbnailPool::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // No threads counts as idle even with jobs queued: after a failed start nothing would run them,
  // and the wait might never end.
  idle_.wait(lock, [this] { return stopped_ || threads_ == 0 || (busy_ == 0 && jobs_.empty()); });
}

int ThumbnailPool::runningThreads() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return threads_;
}

ThumbnailPool& thumbnailPool() {
  static ThumbnailPool* pool = new ThumbnailPool; // stopped at shutdown, never freed
  return *pool;
}

void stopGridThumbnailPool() {
  thumbnailPool().stop();
}

// ---------------------------------------------------------------- requests

void requestGridThumbnail(GridCoordinator& coordinator, const JWGridItem& item, int64_t px) {
  const PanelServices& p = panelServices();
  if (!(p.isRunning && p.isRunning()) || item.path.empty()) return;
  JWGridSurface* grid = coordinator.grid();
  if (item.isFolder) {
    requestFolderThumbnail(grid, item.path, px);
    return;
  }
  // In a large folder the photo's metadata may not have been read yet, so its thumbnail request
  // also starts the sidecar load. Photos already read or already loaded are left out.
  if (coordinator.largeFolder() && !coordinator.loadedXMP.count(item.path)) {
    const pm::model::ImageFile* photo = coordinator.imageFileForId(item.url);
    if (photo && !photo->xmp) coordinator.scheduleXMPLoad(item.path, item.url);
  }
  requestImageThumbnail(grid, item.path, px);
}

void requestFolderThumbnail(JWGridSurface* grid, const std::string& path, int64_t px) {
  // The preview is looked up by the normalized path, but the grid is answered with the path it
  // asked with, which is how it knows the cell.
  const std::string folder = pm::path::normalized(path);
  gridThumbnailServices().folderPreview(folder, [grid, path, folder, px](GridImage image) {
    if (image) {
      if (grid) grid->setThumbnail_forURL_pixelSize(std::move(image), path, px);
      return;
    }
    if (gridThumbnailServices().folderPreviewGivenUp(folder)) return; // the folder icon stays
    const PanelServices& p = panelServices();
    if (p.runOnUiThreadAfter)
      p.runOnUiThreadAfter(2.0, [grid, path] {
        if (grid) grid->forgetThumbnailsForURL(path);
      });
  });
}

void requestImageThumbnail(JWGridSurface* grid, const std::string& path, int64_t px) {
  thumbnailPool().post([grid, path, px] { runImageThumbnailJob(grid, path, px); });
}

namespace grid_thumbnails_detail {

// What the cache's completion needs of the request.
struct CompletionCapture {
  JWGridSurface* grid = nullptr;
  std::string path, name;
  int64_t px = 0;
  int32_t level = 256;
  bool audio = false;
  // Shared between the cache's completion and the job that may show an embedded preview; its mutex
  // and flag decide which of them may still deliver.
  std::shared_ptr<ThumbnailDelivery> delivery;
  double t0 = 0;
};

// Runs when the cache answers, with or without an image. Without one, an audio file gets its
// placeholder, and a vector document, a preview-only raw or a recently failed file gets the
// extension badge. For anything else the grid is handed a null image.
void deliverCacheAnswer(const CompletionCapture& c, GridImage image, std::optional<std::string> key) {
  GridThumbnailServices& s = gridThumbnailServices();
  const double elapsed = s.steadySeconds() - c.t0;
  if (elapsed * 1000.0 > 100.0)
    pm::log::write("app", "GRID: " + c.name + " @" + std::to_string(c.px) + "px delivered in " +
                              millisecondsText(elapsed) + " ms");
  // Noted before a placeholder can take the image's place, because a key describes only a picture
  // that came from the cache.
  const bool cachesOwn = image != nullptr;
  if (!image && c.audio) image = audioPlaceholder(c.path, c.px);
  if (!image && (pm::filetypes::isVectorDocument(c.path) || pm::filetypes::isPreviewOnlyRaw(c.path) ||
                 s.failedRecently(c.path)))
    image = documentPlaceholder(c.path, c.px);
  if (!image) pm::log::write("app", "GRID: nil thumbnail for " + c.name + " @" + std::to_string(c.px) + "px");
  // Held until the grid has the image, so an embedded preview either arrives before it or sees the
  // flag and stays away.
  std::lock_guard<std::mutex> guard(c.delivery->mutex);
  c.delivery->delivered.exchange(true);
  if (!cachesOwn) key.reset();
  bool isCurrent = false;
  // The image is current only when its key equals the one recorded in the cached level file; with
  // no key or no file it is marked as not current.
  if (key) {
    const std::string file = s.cachedLevelPath(c.path, c.level);
    if (!file.empty()) isCurrent = pm::cache::recipeKeyOfLevelFile(file) == *key;
  }
  if (c.grid)
    c.grid->setThumbnail_forURL_pixelSize_transform_isCurrentState(std::move(image), c.path, c.px, key,
                                                                   isCurrent);
}

} // namespace grid_thumbnails_detail

// Runs on a pool thread. Media files report their duration first, and audio without a cover ends
// there with a placeholder. Everything else goes to the cache, and raw files try the embedded
// preview as well.
void runImageThumbnailJob(JWGridSurface* grid, const std::string& path, int64_t px) {
  using namespace grid_thumbnails_detail;
  GridThumbnailServices& s = gridThumbnailServices();
  const std::string name = pm::path::lastComponent(path);
  const bool audio = pm::filetypes::isAudioFile(path);
  if (pm::filetypes::isMediaFile(path)) {
    if (const std::optional<GridThumbnailServices::MediaFacts> facts = s.mediaFacts(path)) {
      const double duration = facts->duration;
      // The table is looked up again on the UI thread, so the work holds only copies and the grid
      // pointer.
      postToUi([grid, duration, path] { gridThumbnailServices().setMediaDuration(grid, duration, path); });
      if (audio && !facts->hasCover) {
        if (grid) grid->setThumbnail_forURL_pixelSize(audioPlaceholder(path, px), path, px);
        return;
      }
    }
  }
  CompletionCapture capture;
  capture.grid = grid;
  capture.path = path;
  capture.name = name;
  capture.px = px;
  capture.level = thumbnailLevelFor(px);
  capture.audio = audio;
  capture.delivery = std::make_shared<ThumbnailDelivery>();
  capture.t0 = s.steadySeconds();
  const std::shared_ptr<ThumbnailDelivery> delivery = capture.delivery;
  s.loadIntoMemory(path, capture.level, [capture](GridImage image, std::optional<std::string> key) {
    deliverCacheAnswer(capture, std::move(image), std::move(key));
  });
  // If the cache has already answered, decoding the embedded preview would be wasted work.
  if (!pm::filetypes::isRawFile(path) || delivery->delivered.load()) return;
  const double t1 = s.steadySeconds();
  vxlib::imageio::Image preview;
  if (!s.embeddedPreview(path, px, preview)) return; // the cache's answer follows
  pm::log::write("app", "PREVIEW embedded " + millisecondsText(s.steadySeconds() - t1) + " ms - " + name +
                            " @" + std::to_string(px) + "px");
  auto image = std::make_shared<const vxlib::imageio::Image>(std::move(preview));
  std::lock_guard<std::mutex> guard(delivery->mutex);
  // Tested again under the lock, because the cache may have answered while the preview was being
  // decoded; without this the preview would cover the finished thumbnail.
  if (!delivery->delivered.load() && grid) grid->setThumbnail_forURL_pixelSize(std::move(image), path, px);
}

} // namespace pm::browser
