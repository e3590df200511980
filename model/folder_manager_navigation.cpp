// SPDX-License-Identifier: GPL-3.0-or-later
// Which folder the browser shows: opening and closing folders, the back and forward history,
// going up within the favourites, the viewer's folder crossing; the two displays that stand in
// for a scan (a disconnected folder from the offline shadow, a single file); the remembered
// last folder; and the model's services that are not kept yet (logged stand-ins).
#include "foundation/json.h"
#include "foundation/path.h"
#include "model/folder_crossing.h"
#include "model/folder_manager.h"
#include "platform/directory_watcher.h"
#include "platform/volume.h"
#include "xmp/sidecar_manager.h"

namespace pm::model {

namespace folder_navigation_detail {

std::optional<std::string> normalizedOrNone(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return pm::path::normalized(*path);
}

} // namespace folder_navigation_detail

void FolderManager::navigateTo(const std::string& path, const std::optional<std::string>& selection) {
  openFolder(path, selection, true);
}

// The other ways of showing a folder here (navigateTo, back, forward, up, the viewer) end in this
// method. It resets the search and folder state, then takes one of three branches: a volume that
// is away, a single file, or a folder that is scanned and watched.
void FolderManager::openFolder(const std::string& path, const std::optional<std::string>& selection,
                               bool recordHistory) {
  const std::string p = pm::path::normalized(path);
  // An empty path leaves before any state has changed, so the open folder stays as it is.
  if (p.empty()) return;
  const std::optional<std::string> sel = folder_navigation_detail::normalizedOrNone(selection);
  ++folderGeneration_;
  selectionBeforeSearch_.reset();
  leaveSearchAndCatalog();
  pendingKeep_ = HeldSelection{};
  followMovedFolder(p);
  folderMissing_ = false;
  // Reopening the same folder keeps its filters; moving to another clears them. The comparison
  // needs the old currentFolder_, so it must run before setCurrentFolder.
  if (!currentFolder_ || !pm::path::samePath(*currentFolder_, p)) {
    filterState_->clearAll();
    filterState_->resetRows();
  }

  // This branch neither scans nor watches, and it does not call saveLastDirectory, so the folder
  // remembered for the next start stays the one before.
  if (pm::platform::isSecondaryVolumeUnavailable(p)) {
    if (recordHistory) pushHistory();
    volumeOnline_ = false;
    setCurrentFolder(p);
    pendingSelection_ = sel;
    notify(kChangeFolder);
    stopMonitoring();
    if (!showFromShadow(p)) {
      clearGridItems();
      log("disco non collegato: " + p + " - nessuna scansione, ultima cartella intatta");
    }
    return;
  }
  volumeOnline_ = true;
  FolderManagerCacheHooks* hooks = deps_.cacheHooks;

  // A path that does not exist fails the first test and goes on to the scan below; only an
  // existing non-folder is shown as a single file.
  if (pm::path::exists(p) && !pm::path::isDirectory(p)) {
    if (recordHistory) pushHistory();
    setCurrentFolder(p);
    // No selection is left pending, because showSingleFile selects the photo itself.
    pendingSelection_.reset();
    notify(kChangeFolder);
    saveLastDirectory(p);
    stopMonitoring();
    if (hooks) {
      hooks->noteCurrentFolder(pm::path::parent(p));
      hooks->cancelPrefetch();
    }
    showSingleFile(p);
    return;
  }

  openClickedAt_ = monotonicSeconds();
  // pushHistory records currentFolder_, so it has to come before setCurrentFolder replaces it.
  if (recordHistory) pushHistory();
  setCurrentFolder(p);
  pendingSelection_ = sel;
  notify(kChangeFolder);
  saveLastDirectory(p);
  // Ends the old watch and drops its pending changes, waiting rescans and scan stamp, so they are
  // not applied to the new folder. Called after startMonitoring it would end the new watch
  // instead.
  stopMonitoring();
  if (hooks) {
    hooks->noteCurrentFolder(p);
    hooks->folderOpened(p);
    hooks->cancelPrefetch();
    // When a folder was open and history is recorded, the second argument is the folder just left.
    // After goBack it is the entry before the target: with history A, B and C open, going back
    // opens B and passes A.
    hooks->folderChanged(p, backHistory_.empty() ? std::nullopt
                                                 : std::optional<std::string>(backHistory_.back()));
  }
  rescanNow();
  startMonitoring(p);
  if (hooks) hooks->pregenerateFolderPreviews(p);
}

void FolderManager::setCurrentFolder(const std::optional<std::string>& folder) {
  currentFolder_ = folder;
  setCatalogFocus(folder);
  notify(kChangeAvailability | kChangeHistory);
}

// A new step makes the forward list meaningless, so it is cleared even when no folder was open to
// record.
void FolderManager::pushHistory() {
  if (currentFolder_) backHistory_.push_back(*currentFolder_);
  forwardHistory_.clear();
}

// Moves one entry between the two lists: with back A, B and C open, it leaves back A and forward
// C, and opens B. The folder left is passed as the selection, so going back from a subfolder to
// its parent points at that subfolder.
void FolderManager::goBack() {
  if (backHistory_.empty()) return;
  // Copied because pop_back destroys the entry.
  const std::string target = backHistory_.back();
  backHistory_.pop_back();
  std::optional<std::string> selection;
  if (currentFolder_) {
    forwardHistory_.push_back(*currentFolder_);
    selection = currentFolder_;
  }
  // History is not recorded here: pushHistory would clear the forward entry just added.
  openFolder(target, selection, false);
}

void FolderManager::goForward() {
  if (forwardHistory_.empty()) return;
  const std::string target = forwardHistory_.back();
  forwardHistory_.pop_back();
  if (currentFolder_) backHistory_.push_back(*currentFolder_);
  openFolder(target, target, false);
}

// The parent, not the open folder, is tested against the favourites, so climbing stops where the
// next level would leave them. A volume root has no level above.
bool FolderManager::canGoUp() {
  if (!currentFolder_) return false;
  if (pm::path::isVolumeRoot(*currentFolder_)) return false;
  const std::string parent = pm::path::parent(*currentFolder_);
  if (parent.empty() || pm::path::samePath(parent, *currentFolder_)) return false;
  return isInFavorites(parent);
}

void FolderManager::goUp() {
  if (!canGoUp()) return;
  const std::string from = *currentFolder_;
  openFolder(pm::path::parent(from), from, true);
}

void FolderManager::clearGridItems() {
  setItems({});
  setImages({});
  setDisplayedItems({}, false);
}

// Takes the model back to having no folder open, and also forgets the remembered folder, so the
// next start has none to reopen. The back and forward lists are kept; the reason serves only the
// log.
void FolderManager::closeFolder(const std::string& reason) {
  // Kept because the cache hooks and the log line need the path, the latter after currentFolder_
  // has been reset.
  const std::optional<std::string> old = currentFolder_;
  ++folderGeneration_;
  ++fillGeneration_;
  selectionBeforeSearch_.reset();
  leaveSearchAndCatalog();
  // Also cancels the waiting rescans, so none of them fires once the folder is closed.
  stopMonitoring();
  sortWarmer_->cancel();
  if (FolderManagerCacheHooks* hooks = deps_.cacheHooks) {
    hooks->noteCurrentFolder(std::nullopt);
    hooks->cancelPrefetch();
    if (old) {
      hooks->folderLeft(*old);
      hooks->dropFolderWork(*old);
    }
    hooks->cancelFolderPreviews();
    hooks->resetWarmImages();
  }
  shadowShownFolder_.reset();
  pendingSelection_.reset();
  volumeOnline_ = true;
  folderMissing_ = false;
  currentFolder_.reset();
  setCatalogFocus(std::nullopt);
  notify(kChangeAvailability | kChangeHistory);
  setItems({});
  setImages({});
  setDisplayedItems({}, false);
  setBusy(false);
  scanTally_ = ScanTally{};
  notify(kChangeScanPublished | kChangeFolder);
  filterState_->updateFilters({}, false, filterFactsContext());
  applyFiltersAsync();
  selection_->setMultiSelection({});
  selection_->clear();
  forgetLastDirectory();
  noteRefresh();
  log("centro vuoto: chiusa " + old.value_or("-") + " - " + reason);
}

void FolderManager::openFolderFromViewer(const std::string& path, bool lastImage) {
  openFolder(path, std::nullopt, true);
  // Read after openFolder returns, so the time spent opening does not count against
  // startedRecently, which must be given the same wall clock.
  const double now = wallSeconds();
  folderJump_ = FolderJumpSelection::make(path, lastImage, now);
}

bool FolderManager::viewerCrossedRecently() const {
  return folderJump_.startedRecently(wallSeconds());
}

std::optional<std::string> FolderManager::viewerCrossingRoot() const {
  return viewerCrossingStart(viewerContinuesToNextFolder(*prefs_), showSubfolders_, volumeOnline_,
                             listedFolder());
}

std::unordered_set<std::string> FolderManager::viewerCrossingParents(const std::string& folder) const {
  return crossingParentKeys(folder, [this](const std::string& p) { return isInFavorites(p); });
}

// --- displays that stand in for a scan

bool FolderManager::showFromShadow(const std::string& folder) {
  // Both refusals come before the grid is touched; openFolder then empties it itself.
  if (!deps_.offlineShadow) return false;
  const std::optional<OfflineListing> record = deps_.offlineShadow->offlineListing(folder);
  if (!record) return false;
  std::vector<BrowserItem> list;
  list.reserve(record->subfolders.size() + record->files.size());
  for (const std::string& sub : record->subfolders) list.emplace_back(std::string_view(sub));
  int withSidecar = 0;
  for (const OfflineListing::File& f : record->files) {
    if (f.hasSidecar) ++withSidecar;
    // The file cannot be read while its volume is away, so size and metadata stay unset and the
    // sidecar flag comes from the record. fillXMPMetadata is asked for the metadata further down.
    list.emplace_back(
        ImageFile(f.path, nextImageSerial(), f.mtime, std::nullopt, f.hasSidecar, nullptr, std::nullopt));
  }
  list = sortItems(std::move(list), sortOrder_, sortMetadataSource());
  shadowShownFolder_ = pm::path::key(folder);
  setItems(list);
  setImages(imagesOf(list));
  setDisplayedItems(list, false);
  setBusy(false);
  noteRefresh();
  // No scan runs to count anything, so the tally is built from the record.
  scanTally_ = ScanTally{};
  scanTally_.images = static_cast<int>(record->files.size());
  scanTally_.folders = static_cast<int>(record->subfolders.size());
  scanTally_.sidecars = withSidecar;
  notify(kChangeScanPublished);
  recountFilters(true);
  applyFiltersAsync();
  fillXMPMetadata(list, folder);
  if (deps_.cacheHooks) {
    std::vector<std::string> paths;
    for (const ImageFile& f : images_) paths.push_back(f.path);
    deps_.cacheHooks->warmImagesAround(paths, folder);
  }
  log("offline: " + pm::path::lastComponent(folder) + " mostrata dall'ombra - " +
      std::to_string(record->subfolders.size()) + " cartelle, " + std::to_string(images_.size()) + " foto");
  return true;
}

void FolderManager::showSingleFile(const std::string& path) {
  const std::optional<pm::path::FileStatus> status = pm::path::statusTimes(path);
  // When the status or its time cannot be read, the present moment stands in for the modification
  // time.
  const double mtime = status && status->modificationTime ? *status->modificationTime : wallSeconds();
  std::optional<int64_t> size;
  if (status) size = status->size;
  ImageFile file(path, nextImageSerial(), mtime, size, false, nullptr, std::nullopt);
  file.xmp = sidecars_->metadataFor(file.path);
  // The flag follows from the metadata lookup: a lookup that returns nothing counts as no sidecar.
  file.hasSidecar = file.xmp != nullptr;
  const std::string photo = file.path;
  std::vector<BrowserItem> list;
  list.emplace_back(file);
  setItems(list);
  setImages({file});
  setDisplayedItems(list, false);
  setBusy(false);
  noteRefresh();
  if (deps_.cacheHooks) {
    deps_.cacheHooks->startMonitoringImages({photo});
    deps_.cacheHooks->warmImagesAround({photo}, pm::path::parent(photo));
  }
  selection_->selectImage(photo);
  applyFiltersAsync();
}

// --- last folder

void FolderManager::saveLastDirectory(const std::string& path) {
  // Writes the object form that readLastDirectory reads; without an identity the record holds the
  // path alone.
  vxjson::JsonValue record = vxjson::JsonValue::object();
  record.set("path", vxjson::JsonValue::fromString(path));
  if (deps_.makeIdentity)
    if (std::optional<std::string> identity = deps_.makeIdentity(path))
      record.set("bookmark", vxjson::JsonValue::fromString(*identity));
  prefs_->setString(kLastDirectoryKey, vxjson::serialize(record));
}

void FolderManager::forgetLastDirectory() {
  prefs_->remove(kLastDirectoryKey);
}

} // namespace pm::model
