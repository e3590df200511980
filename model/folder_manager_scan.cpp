// SPDX-License-Identifier: GPL-3.0-or-later
// Scanning the open folder on the scan queue and publishing the listing on the UI thread: one
// scan per folder in flight, a second request folded into one more scan, stale results dropped
// by folder generation.
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/grid_item_index.h"
#include "platform/volume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm::model {

namespace folder_scan_detail {

// Whole milliseconds between two monotonic times, rounded half up.
long long roundedMs(double from, double to) {
  return static_cast<long long>(std::trunc((to - from) * 1000 + 0.5));
}

std::string folderName(const std::string& path) {
  return pm::path::lastComponent(path);
}

// At most this many photo paths go to the image monitoring, to the entry burst and around the
// selection to the texture preloader: enough for the first screens of a big folder.
constexpr size_t kMonitoredImages = 2000;
constexpr size_t kBurstImages = 4;
constexpr size_t kWarmAround = 96;
// A folder unchanged since its last scan is not listed again sooner than this.
constexpr double kRescanSpacing = 10.0;

} // namespace folder_scan_detail

struct FolderManager::ScanResult {
  PublishLists lists;
  size_t count = 0;
  ScanTally tally;
  ScanSidecars sidecars;
  std::optional<ScanStamp> stamp;
  bool listed = false;
  double queuedAt = 0;
  double listStartedAt = 0;
  double listFinishedAt = 0;
};

// Pure: any thread may call it. The publish hands these to the model and its hooks in its own order.
FolderManager::PublishLists FolderManager::preparePublishLists(std::vector<BrowserItem> list,
                                                               const std::string& folder) {
  PublishLists lists;
  lists.images = imagesOf(list);
  auto displayed = std::make_shared<const std::vector<BrowserItem>>(list);
  // Without the hidden second images of pairs the preload list is the displayed one: shared, not
  // copied (a copy of a large folder's items is megabytes, made while the old lists still live).
  const bool anyHidden = std::any_of(list.begin(), list.end(), [](const BrowserItem& item) {
    const ImageFile* f = item.imageIf();
    return f && f->hidden;
  });
  lists.preload = anyHidden
                      ? std::make_shared<const std::vector<BrowserItem>>(FolderScan::publishableItems(list))
                      : displayed;
  lists.photoPaths.reserve(lists.preload->size());
  lists.stubs.reserve(lists.preload->size());
  for (const BrowserItem& item : *lists.preload) {
    const ImageFile* f = item.imageIf();
    if (!f) continue;
    lists.photoPaths.push_back(f->path);
    lists.stubs.push_back({f->path, folder, f->modificationTime, f->fileSize.value_or(0)});
    if (!f->fileSize) lists.preloadAllSized = false;
  }
  lists.xmpFillPaths = xmpFillPaths(list);
  // As the lookups index them: the first of a shared key keeps it.
  lists.itemIndex.reserve(lists.photoPaths.size());
  for (size_t i = 0; i < list.size(); ++i)
    if (const ImageFile* f = list[i].imageIf()) lists.itemIndex.emplace(f->key, i);
  lists.displayedIndex = lists.itemIndex;
  lists.imageKeys = keysOf(lists.images);
  lists.imageIndex.reserve(lists.images.size());
  for (size_t i = 0; i < lists.images.size(); ++i) lists.imageIndex.emplace(lists.images[i].key, i);
  lists.gridIndex = std::make_shared<const GridItemIndex>(buildGridItemIndex(*displayed));
  lists.displayed = std::move(displayed);
  lists.items = std::move(list);
  return lists;
}

void FolderManager::rescanNow() {
  scanCurrentDirectory(true);
}

FolderScanContext FolderManager::scanContext(int generation) const {
  FolderScanContext context;
  if (deps_.makeLister) context.listDirectory = deps_.makeLister();
  context.sidecarManager = sidecars_.get();
  context.readSidecarBasic = sidecarBasicReader_;
  const std::atomic<int>* counter = &folderGeneration_;
  context.isCancelled = [counter, generation] { return counter->load() != generation; };
  return context;
}

void FolderManager::scanCurrentDirectory(bool mayDefer) {
  if (!currentFolder_) {
    setItems({});
    return;
  }
  const std::string path = *currentFolder_;
  const std::string key = pm::path::key(path);

  if (mayDefer && listingExplainedByKnownWrites(path)) {
    bool inFlight = false;
    {
      std::lock_guard<std::mutex> lock(scanMutex_);
      inFlight = scansInFlight_.count(key) > 0;
    }
    const bool recent =
        lastScanKey_ == key && monotonicSeconds() - lastScanStartedAt_ < folder_scan_detail::kRescanSpacing;
    if (inFlight || recent) {
      scheduleOwnWriteRescan();
      return;
    }
  }
  ownWriteRescanWork_.cancel();

  if (pm::platform::isSecondaryVolumeUnavailable(path)) {
    volumeOnline_ = false;
    notify(kChangeAvailability);
    stopMonitoring();
    if (!showFromShadow(path)) clearGridItems();
    return;
  }
  volumeOnline_ = true;

  if (!pm::path::exists(path)) {
    followMovedFolder(path); // meanwhile the folder counts as missing
    folderMissing_ = true;
    notify(kChangeAvailability);
    stopMonitoring();
    clearGridItems();
    log("cartella non trovata: " + path + " - niente scansione");
    return;
  }
  if (folderMissing_) {
    folderMissing_ = false;
    notify(kChangeAvailability);
  }
  if (shadowShownFolder_) {
    const std::string shown = *shadowShownFolder_;
    shadowShownFolder_.reset();
    if (!pm::path::samePath(shown, path)) clearGridItems();
  }
  if (!pm::path::isDirectory(path)) {
    showSingleFile(path);
    return;
  }

  int serial = 0;
  int generation = 0;
  {
    std::lock_guard<std::mutex> lock(scanMutex_);
    if (scansInFlight_.count(key)) {
      rescanRequested_.insert(key);
      return;
    }
    scansInFlight_.insert(key);
    serial = ++scanSerial_;
    generation = folderGeneration_.load();
  }
  lastScanKey_ = key;
  lastScanStartedAt_ = monotonicSeconds();
  pendingChanges_.clear();
  changesOverflowed_ = false;
  setBusy(true);

  const GridSortOrder order = sortOrder_;
  const bool subfolders = showSubfolders_;
  const double queuedAt = monotonicSeconds();
  const double clickedAt = openClickedAt_;
  openClickedAt_ = 0;
  scanQueue_->post([this, path, generation, serial, order, subfolders, queuedAt, clickedAt] {
    runScanJob(path, generation, serial, order, subfolders, queuedAt, clickedAt);
  });
}

// On the scan thread: reads only its arguments, the context and thread-safe services.
void FolderManager::runScanJob(const std::string& path, int generation, int serial, GridSortOrder order,
                               bool subfolders, double queuedAt, double clickedAt) {
  auto result = std::make_shared<ScanResult>();
  result->queuedAt = queuedAt;
  result->listStartedAt = monotonicSeconds();
  result->stamp = makeScanStamp(path);
  const FolderScanContext context = scanContext(generation);
  bool listed = false;
  std::vector<BrowserItem> items =
      subfolders ? FolderScan::scanTree(path, context, result->tally, result->sidecars, &listed)
                 : FolderScan::scanFolder(path, context, result->tally, result->sidecars, &listed);
  result->listed = listed;
  items = sortItems(std::move(items), order, sortMetadataSource());
  result->count = items.size();
  // A scan cancelled meanwhile is only discarded by the publish: its lists are not built.
  if (!context.isCancelled())
    result->lists = preparePublishLists(std::move(items), path);
  else
    result->lists.items = std::move(items);
  result->listFinishedAt = monotonicSeconds();

  postMain([this, path, generation, serial, clickedAt, result]() mutable {
    const double handedOverAt = monotonicSeconds();
    const int current = folderGeneration_.load();
    const size_t count = result->count;
    publishScan(path, generation, serial, result->lists, std::move(result->tally),
                std::move(result->sidecars), std::move(result->stamp), result->listed);
    // What the publish left of the lists (all of them when it was discarded) is freed off the UI
    // thread.
    if (current != generation) {
      releaseInBackground(std::move(result));
      return;
    }
    std::string line =
        "OPEN " + folder_scan_detail::folderName(path) + ": " + std::to_string(count) +
        " elementi - attesa coda " +
        std::to_string(folder_scan_detail::roundedMs(result->queuedAt, result->listStartedAt)) +
        " ms, elenco " +
        std::to_string(folder_scan_detail::roundedMs(result->listStartedAt, result->listFinishedAt)) + " ms";
    if (clickedAt > 0)
      line += " - " + std::to_string(folder_scan_detail::roundedMs(clickedAt, handedOverAt)) + " ms dal clic";
    log(line);
    releaseInBackground(std::move(result));
  });
}

void FolderManager::publishScan(const std::string& path, int generation, int serial, PublishLists& lists,
                                ScanTally tally, ScanSidecars sidecars, std::optional<ScanStamp> stamp,
                                bool listed) {
  const std::string key = pm::path::key(path);
  const std::string name = folder_scan_detail::folderName(path);

  if (generation != folderGeneration_.load()) {
    const bool onScreen = currentFolder_ && pm::path::samePath(*currentFolder_, path);
    bool stillScanning = false;
    {
      std::lock_guard<std::mutex> lock(scanMutex_);
      scansInFlight_.erase(key);
      rescanRequested_.erase(key);
      stillScanning = currentFolder_ && scansInFlight_.count(pm::path::key(*currentFolder_)) > 0;
    }
    if (onScreen) {
      log("scan #" + std::to_string(serial) + " di " + name +
          " scartata ma la cartella e' di nuovo a schermo: si riscandisce");
      scanCurrentDirectory(true);
    } else {
      if (!stillScanning) setBusy(false);
      log("scan #" + std::to_string(serial) + " di " + name + " scartata");
    }
    return;
  }

  if (!listed) log("la cartella " + path + " non si e' potuta elencare: la griglia resta vuota");
  scanTally_ = std::move(tally);
  notify(kChangeScanPublished);
  sidecarMap_ = sidecars.sidecarOwners;
  const bool sameFolder = lastScanStamp_ && lastScanStamp_->folderKey == key;
  lastScanStamp_ = std::move(stamp);
  const size_t oldCount = items_.size();

  // A rescan that lists just what is shown (a return to the program, a watcher's false alarm)
  // publishes nothing: the grid, the filters, the metadata filled in meanwhile and the caches'
  // work stay as they are. Own edits or sidecars still to be read take the full publish.
  const bool unchanged = sameFolder && listed && ownEdits_.empty() && sidecars.deferredReads.empty() &&
                         listingUnchanged(lists.items, items_);
  std::vector<std::string> confirmedPaths;
  bool imagesInstalled = false;
  if (!unchanged) {
    // Own edits laid over the listing change its photos: the lists made from it are made again.
    if (overlayOwnXMPEdits(lists.items, key, confirmedPaths) || !lists.displayed)
      lists = preparePublishLists(std::move(lists.items), path);
    // The lists replaced here are freed off the UI thread.
    std::vector<BrowserItem> oldItems = std::move(items_);
    installItems(std::move(lists.items), lists.itemIndex);
    // The displayed list was copied from the items: it serves as their shared copy.
    sharedItems_ = lists.displayed;
    std::vector<ImageFile> oldImages;
    if (!filterResult_ && !hasActiveFilters()) {
      oldImages = std::move(images_);
      installImages(std::move(lists.images), lists.imageIndex, lists.imageKeys);
      imagesInstalled = true;
      const bool factsSort = sortOrder_.key == 4 || sortOrder_.key == 5;
      const bool keepDisplay = sameFolder && (factsSort || !filterState_->activeSelection().isEmpty());
      if (!keepDisplay) installDisplayedList(lists.displayed, lists.gridIndex, lists.displayedIndex);
    }
    releaseInBackground(std::make_shared<const std::vector<BrowserItem>>(std::move(oldItems)));
    releaseInBackground(std::make_shared<const std::vector<ImageFile>>(std::move(oldImages)));
  }
  const std::vector<ImageFile>& images = imagesInstalled || unchanged ? images_ : lists.images;
  setBusy(false);

  const double now = wallSeconds();
  reapplyMovedSelection(path);
  if (pendingReveal_.onScanPublished(path, images, now, *selection_) == 3) {
    const std::string photo = pendingReveal_.image.value_or(std::string());
    postMain([this, photo] { pendingReveal_.applyForPath(photo, *selection_); });
  }
  folderJump_.onScanPublished(path, images, now, *selection_);
  selection_->applyHeldSelection(now);
  noteRefresh();
  log("CONTEGGIO " + name + ": " + scanTally_.summary());
  if (unchanged) {
    log("scansione di " + name + " invariata: niente da pubblicare");
    resolveSidecarFacts({}, generation, path, sidecars); // no reads: the facts line only
    finishScanOf(key, path);
    return;
  }

  // The listing without the second images of pairs is what the preloads, the search index and
  // the shadow are given.
  preloadMetadataOf(lists.photoPaths, lists.preloadAllSized);
  const std::vector<std::string>& photoPaths = lists.photoPaths;
  if (deps_.searchHooks) deps_.searchHooks->prioritize(path, lists.stubs);
  rebuildCatalog(false, std::nullopt);
  catalogDirectoryMayHaveChanged(path, "scansione");
  if (deps_.cacheHooks) deps_.cacheHooks->folderListed(path);
  // A failed listing says nothing about the folder: the shadow keeps what it remembered.
  if (deps_.offlineShadow && !showSubfolders_ && listed)
    deps_.offlineShadow->recordShared(path, lists.preload);
  if (FolderManagerCacheHooks* hooks = deps_.cacheHooks) {
    if (isFavorite(path)) hooks->refreshFavoriteThumbnail(path, true);
    std::vector<std::string> monitored(photoPaths.begin(),
                                       photoPaths.begin() +
                                           std::min(photoPaths.size(), folder_scan_detail::kMonitoredImages));
    if (!monitored.empty()) hooks->startMonitoringImages(monitored);
    if (photoPaths.empty()) {
      hooks->folderHasNoPhotos(path);
    } else {
      hooks->entryBurst(std::vector<std::string>(
          photoPaths.begin(),
          photoPaths.begin() + std::min(photoPaths.size(), folder_scan_detail::kBurstImages)));
      // The paths' last use here: the scheduler takes them over.
      hooks->prefetchFolder(path, std::move(lists.photoPaths));
    }
    if (currentFolder_)
      hooks->warmImagesAround(
          imagesAround(images_, selection_->selectedImage(), folder_scan_detail::kWarmAround),
          *currentFolder_);
  }
  if (!sameFolder || items_.size() != oldCount) recountFilters(true, lists.displayed);
  applyFiltersAsync();
  fillXMPMetadataOf(std::move(lists.xmpFillPaths), path);
  resolveSidecarFacts(sidecars.deferredReads, generation, path, sidecars);
  rereadXMPFromDisk(confirmedPaths);
  finishScanOf(key, path);
}

void FolderManager::finishScanOf(const std::string& key, const std::string& path) {
  bool again = false;
  {
    std::lock_guard<std::mutex> lock(scanMutex_);
    scansInFlight_.erase(key);
    again = rescanRequested_.erase(key) > 0;
  }
  if (again && currentFolder_ && pm::path::samePath(*currentFolder_, path)) scanCurrentDirectory(true);
}

} // namespace pm::model
