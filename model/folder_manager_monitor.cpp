// SPDX-License-Identifier: GPL-3.0-or-later
// Following the open folder on disk: its directory watch, the pending changes and the decision
// taken after a quiet period (nothing, re-read changed sidecars, a deferred rescan, or a rescan
// now), and the recheck of the folder when the user returns to the program.
//
// The watcher's callback only copies the event and posts it; everything else runs on the UI
// thread, apart from the recheck's listing on the utility queue.
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/directory_watcher.h"
#include "xmp/sidecar_lookup.h"

#include <algorithm>

namespace pm::model {

namespace folder_monitor_detail {

// A decision waits for this long a quiet period after the latest event...
constexpr double kQuietPeriod = 0.5;
// ...but a burst that has lasted this long is decided at its next event.
constexpr double kLongestBurst = 2.0;
// Past this many pending entries only the folder's stamp is compared.
constexpr size_t kMaxPendingChanges = 4096;
// Returns to the program closer together than this recheck once.
constexpr double kRecheckSpacing = 1.5;
// The thumbnails of this many photos around the selection are checked after a recheck.
constexpr size_t kRecheckThumbnails = 500;
// A deferred rescan: this long after the latest request, at most kDeferLongest after the
// first, never sooner than kRescanSpacing after the last scan of the folder started.
constexpr double kDeferQuiet = 2.0;
constexpr double kDeferLongest = 10.0;
constexpr double kRescanSpacing = 10.0;

bool isSidecarName(const std::string& name) {
  const std::string ext = pm::path::lowercaseExtension(name);
  return ext == "xmp" || ext == "acr";
}

} // namespace folder_monitor_detail

FileStatusCache& FolderManager::fileStatusCache() const {
  return deps_.fileStatusCache ? *deps_.fileStatusCache : standInFileStatusCache();
}

void FolderManager::startMonitoring(const std::string& path) {
  pm::platform::DirectoryWatcher* watcher = deps_.directoryWatcher;
  if (!watcher) return;
  if (watchToken_ != 0) {
    watcher->unwatch(watchToken_);
    watchToken_ = 0;
  }
  pm::platform::DirectoryWatchOptions options;
  options.recursive = false;
  options.fileNames = options.directoryNames = options.lastWrite = options.size = true;
  std::weak_ptr<int> alive = aliveToken_;
  Poster poster = deps_.postMain;
  std::string error;
  // The id is not known until watch returns; the callback gets it with every event.
  watchToken_ = watcher->watch(
      path, options,
      [this, alive, poster](uint64_t token, const pm::platform::DirectoryChange& change) {
        postWhileAlive(poster, alive, [this, token, copy = change] { handleDirectoryChange(token, copy); });
      },
      &error);
  if (watchToken_ == 0) log("watcher: " + path + " non si puo' sorvegliare (" + error + ")");
}

void FolderManager::stopMonitoring() {
  if (watchToken_ != 0 && deps_.directoryWatcher) deps_.directoryWatcher->unwatch(watchToken_);
  watchToken_ = 0;
  pendingChanges_.clear();
  changesOverflowed_ = false;
  directoryRescanWork_.cancel();
  ownWriteRescanWork_.cancel();
  lastScanStamp_.reset();
}

void FolderManager::handleDirectoryChange(uint64_t token, const pm::platform::DirectoryChange& change) {
  using Kind = pm::platform::DirectoryChange::Kind;
  if (token == 0 || token != watchToken_) return;
  switch (change.kind) {
  case Kind::Entries:
    if (!changesOverflowed_) {
      for (const pm::platform::DirectoryChange::Entry& e : change.entries)
        pendingChanges_.push_back(
            ChangedEntry{e.name, e.action == pm::platform::DirectoryChange::Action::Modified});
      if (pendingChanges_.size() > folder_monitor_detail::kMaxPendingChanges) {
        pendingChanges_.clear();
        changesOverflowed_ = true;
      }
    }
    // The search index follows the open folder too (it may lie outside the library).
    if (currentFolder_) {
      for (const pm::platform::DirectoryChange::Entry& e : change.entries)
        noteLibraryPath(pm::path::join(*currentFolder_, e.name));
      scheduleLibraryHandOff();
    }
    break;
  case Kind::Overflow:
    pendingChanges_.clear();
    changesOverflowed_ = true;
    break;
  case Kind::Error:
    watchToken_ = 0;
    pendingChanges_.clear();
    changesOverflowed_ = true;
    log("watcher: la sorveglianza della cartella aperta e' finita (" + change.error + ")");
    break;
  }
  scheduleDirectoryRescan();
}

void FolderManager::scheduleDirectoryRescan() {
  const double now = monotonicSeconds();
  if (!directoryRescanWork_.isPending()) {
    firstChangeAt_ = now;
  } else if (now - firstChangeAt_ >= folder_monitor_detail::kLongestBurst) {
    directoryRescanWork_.cancel();
    runDirectoryRescan();
    return;
  }
  delayTimer_->schedule(directoryRescanWork_, folder_monitor_detail::kQuietPeriod,
                        [this] { runDirectoryRescan(); });
}

void FolderManager::runDirectoryRescan() {
  if (!currentFolder_) {
    rescanNow();
    return;
  }
  const std::string folder = *currentFolder_;
  if (!lastScanStamp_ || lastScanStamp_->folderKey != pm::path::key(folder)) {
    rescanNow();
    return;
  }
  std::optional<std::vector<ChangedEntry>> names;
  if (!changesOverflowed_) names = pendingChanges_;
  const int result = fileStatusCache().classifyChanges(*lastScanStamp_, names);
  const bool allSidecars =
      !pendingChanges_.empty() &&
      std::all_of(pendingChanges_.begin(), pendingChanges_.end(),
                  [](const ChangedEntry& c) { return folder_monitor_detail::isSidecarName(c.name); });
  switch (result) {
  case 0:
    log("watcher: " + pm::path::lastComponent(folder) + " invariata dall'ultima scansione - niente");
    pendingChanges_.clear();
    return;
  case 1:
    scheduleOwnWriteRescan();
    return;
  case 2:
    if (allSidecars) {
      std::vector<std::string> photos;
      const std::vector<ChangedEntry> changes = std::move(pendingChanges_);
      pendingChanges_.clear();
      for (const ChangedEntry& c : changes) {
        const std::string path = pm::path::join(folder, c.name);
        sidecarFileChanged(path);
        if (const auto owner = sidecarMap_.find(pm::path::key(path)); owner != sidecarMap_.end())
          photos.push_back(owner->second);
      }
      rereadXMPFromDisk(std::move(photos));
    } else {
      rescanNow();
    }
    return;
  default:
    if (allSidecars && listingExplainedByKnownWrites(folder))
      scheduleOwnWriteRescan();
    else
      rescanNow();
    return;
  }
}

void FolderManager::scheduleOwnWriteRescan() {
  const double now = monotonicSeconds();
  if (!ownWriteRescanWork_.isPending()) ownWriteFirstDeferral_ = now;
  double notBefore = 0;
  if (currentFolder_ && pm::path::key(*currentFolder_) == lastScanKey_)
    notBefore = lastScanStartedAt_ + folder_monitor_detail::kRescanSpacing;
  const double due =
      std::max(notBefore, std::min(ownWriteFirstDeferral_ + folder_monitor_detail::kDeferLongest,
                                   now + folder_monitor_detail::kDeferQuiet));
  delayTimer_->schedule(ownWriteRescanWork_, std::max(0.0, due - now),
                        [this] { scanCurrentDirectory(false); });
}

bool FolderManager::listingExplainedByKnownWrites(const std::string& folder) {
  if (!lastScanStamp_ || lastScanStamp_->folderKey != pm::path::key(folder)) return false;
  FileStatusCache& cache = fileStatusCache();
  if (!changesOverflowed_ && !pendingChanges_.empty() &&
      cache.classifyChanges(*lastScanStamp_, pendingChanges_) == 1)
    return true;
  const std::optional<int64_t> stamp = cache.folderStamp(folder);
  if (!stamp || *stamp == lastScanStamp_->folderModifiedNs) return false;
  return cache.explainsFolderChange(folder, lastScanStamp_->folderModifiedNs, *stamp) ||
         pm::xmp::folderChangeExplained(folder, lastScanStamp_->folderModifiedNs, *stamp);
}

void FolderManager::recheckCurrentFolder() {
  if (!currentFolder_) return;
  const double now = monotonicSeconds();
  if (lastRecheckAt_ > 0 && now - lastRecheckAt_ <= folder_monitor_detail::kRecheckSpacing) return;
  lastRecheckAt_ = now;
  const std::string folder = *currentFolder_;
  {
    std::lock_guard<std::mutex> lock(scanMutex_);
    if (scansInFlight_.count(pm::path::key(folder))) return;
  }
  FileStatusCache* cache = &fileStatusCache();
  utilityQueue_->post([this, folder, cache] {
    const FolderFacts facts = cache->folderFacts(folder);
    postMain([this, folder, facts] {
      if (!currentFolder_ || !pm::path::samePath(*currentFolder_, folder)) return;
      if (facts.valid && recordedFacts_.valid && facts.entryCount == recordedFacts_.entryCount &&
          facts.nameHash == recordedFacts_.nameHash && facts.sidecarCount == recordedFacts_.sidecarCount &&
          facts.newestSidecarNs == recordedFacts_.newestSidecarNs)
        return;
      recordedFacts_ = facts;
      rescanNow();
      if (!images_.empty() && deps_.cacheHooks)
        deps_.cacheHooks->checkAndInvalidateIfNeeded(
            imagesAround(images_, selection_->selectedImage(), folder_monitor_detail::kRecheckThumbnails));
    });
  });
}

void FolderManager::returnedToApp() {
  recheckFavorites("ritorno sull'app");
  recheckCurrentFolder();
}

} // namespace pm::model
