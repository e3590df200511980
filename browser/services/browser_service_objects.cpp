// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/browser_service_objects.h"

#include <memory>
#include <mutex>

#include "browser/services/browser_notices.h"
#include "browser/services/browser_services.h"
#include "browser/services/browser_undo.h"
#include "browser/services/space_map_indexer.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/stand_ins.h"
#include "model/folder_manager.h"
#include "model/image_file.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

namespace pm::browser {

namespace service_objects_detail {

// Never destroyed, so the slots can be asked for during static initialisation and up to the very
// end of the program.
std::mutex& slotsLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Empty members get their stand-in: it logs its name once and answers nothing. Some are asked
// once per cached photo, so a later call only tests the name's flag.
BrowserSlots withStandIns(BrowserSlots slots) {
  auto standIn = [](auto& slot, std::string_view name) {
    if (!slot) pm::standin::fill(slot, "app", name);
  };
  standIn(slots.releaseGpuContext, "pm::develop::releaseGpuContext");
  standIn(slots.setOrientationProvider, "pm::develop::setOrientationProvider");
  standIn(slots.installCameraProfileSupport, "pm::editor::installCameraProfileSupport");
  standIn(slots.installOpenFX, "pm::editor::installOpenFX");
  standIn(slots.effectiveCameraProfile, "pm::editor::effectiveCameraProfile");
  standIn(slots.cameraProfileKey, "pm::editor::cameraProfileKey");
  standIn(slots.startSearch, "pm::search::service::start");
  standIn(slots.searchIndexer, "pm::search::service::indexer");
  standIn(slots.startVision, "pm::search::vision::start");
  standIn(slots.stopSearch, "pm::search::service::stop");
  standIn(slots.noteMetadataChanged, "pm::search::SearchIndexer::noteMetadataChanged");
  standIn(slots.editorOpenPhoto, "pm::editor::openPath");
  return slots;
}

BrowserSlots& installedSlots() {
  static BrowserSlots* slots = new BrowserSlots(withStandIns({}));
  return *slots;
}

// A cache recipe as the offline shadow compares them: the recipe key of an edited develop
// state, nothing for the identity.
pm::offline::XMPTransformState shadowStateOf(const pm::cache::XMPTransformState& state) {
  pm::offline::XMPTransformState out;
  // transform stays unset for an unedited state, so the shadow can tell "no edits" from any recipe
  // key.
  if (state.isEdited()) out.transform = state.recipeKey();
  return out;
}

} // namespace service_objects_detail

void installBrowserSlots(BrowserSlots slots) {
  std::lock_guard<std::mutex> lock(service_objects_detail::slotsLock());
  service_objects_detail::installedSlots() = service_objects_detail::withStandIns(std::move(slots));
}

// The reference is to the one table that lives as long as the program, so it stays valid, and a
// later installation shows through it. The lock covers only this call, not the caller's use of the
// slots, so installing belongs before start.
const BrowserSlots& browserSlots() {
  std::lock_guard<std::mutex> lock(service_objects_detail::slotsLock());
  return service_objects_detail::installedSlots();
}

namespace service_objects_detail {
void listEmptyBrowserSlots(pm::standin::Names& out) {
  const BrowserSlots& t = browserSlots();
  pm::standin::addStandingIn(out, t.releaseGpuContext, t.setOrientationProvider,
                             t.installCameraProfileSupport, t.installOpenFX, t.effectiveCameraProfile,
                             t.cameraProfileKey, t.startSearch, t.searchIndexer, t.startVision, t.stopSearch,
                             t.noteMetadataChanged, t.editorOpenPhoto);
}

// The variable exists for its initialiser, which registers the table during static initialisation;
// nothing reads the value.
[[maybe_unused]] const bool browserSlotsCensus =
    pm::standin::registerTable("browser services' slots", listEmptyBrowserSlots);
} // namespace service_objects_detail

// An installed probe decides alone and the metadata is not consulted. Without one, the photo's own
// metadata is used, then its sidecar's; a photo with neither counts as unedited.
bool isEditedPhoto(const pm::model::ImageFile& image) {
  std::function<bool(const pm::model::ImageFile&)> probe;
  {
    Services& s = services();
    std::lock_guard<std::mutex> lock(s.editedProbeLock);
    // Copied under the lock and called outside it, so a slow probe does not hold up
    // setEditedProbe, and a probe may even replace itself.
    probe = s.editedProbe;
  }
  if (probe) return probe(image);
  std::shared_ptr<const pm::xmp::XMPMetadata> metadata = image.xmp;
  if (!metadata) {
    // Created when the first photo without metadata of its own is asked about, then kept for all
    // later ones.
    static pm::xmp::XMPSidecarManager* sidecars = new pm::xmp::XMPSidecarManager();
    metadata = sidecars->metadataFor(image.path);
  }
  if (!metadata) return false;
  // Orientation 1 means upright and is no edit: a value of 6 answers true here, while 1 or none
  // leaves the answer to the develop settings.
  if (metadata->orientation && *metadata->orientation != 1) return true;
  return metadata->cameraRaw && metadata->cameraRaw->hasSettings;
}

void installServiceObjects() {
  static std::once_flag once;
  // A second thread that arrives during the first call waits until both objects are installed, so
  // no caller returns with only one in place.
  std::call_once(once, [] {
    pm::services::install(new BrowserServiceObject());
    installBrowserServices(new ControllerServicesObject());
  });
}

// ---- the shell's Browser service

void BrowserServiceObject::start() {
  detail::start();
}
void BrowserServiceObject::stop() {
  detail::stop();
}
bool BrowserServiceObject::isRunning() {
  return detail::isRunning();
}
// May come before start: detail::openPath keeps the path until the model is ready.
void BrowserServiceObject::openWhenReady(const std::string& path) {
  detail::openPath(path);
}
// Takes the route of a dropped path, which does nothing unless the services run with a folder
// model. A path that must survive until start goes through openWhenReady.
void BrowserServiceObject::openPath(const std::string& path) {
  openDroppedPath(path);
}
pm::model::FolderManagerBase* BrowserServiceObject::folderManager() {
  return services().folderManager;
}
bool BrowserServiceObject::canUndo() {
  return detail::canUndo();
}
bool BrowserServiceObject::canRedo() {
  return detail::canRedo();
}
std::string BrowserServiceObject::undoTitle() {
  return detail::undoTitle();
}
std::string BrowserServiceObject::redoTitle() {
  return detail::redoTitle();
}
void BrowserServiceObject::setBackingScale(double scale) {
  detail::setBackingScale(scale);
}

// ---- the controllers' browser services

void ControllerServicesObject::addObserver(ChangeObserver observer) {
  detail::addObserver(std::move(observer));
}
uint64_t ControllerServicesObject::addPathObserver(ChangePathObserver observer) {
  const int id = detail::addPathObserver(std::move(observer));
  // Tested before the cast, because a negative int would turn into a huge unsigned id: -1 would
  // become 18446744073709551615. 0 means that nothing was registered.
  return id > 0 ? static_cast<uint64_t>(id) : 0;
}
void ControllerServicesObject::noteScrollOffset(double offset) {
  detail::noteScrollOffset(offset);
}
// Turns the flag and out parameter into an optional, so a restored offset of 0 (the top) stays
// distinct from none.
std::optional<double> ControllerServicesObject::takeRestoredScrollOffset() {
  double offset = 0;
  if (detail::takeRestoredScrollOffset(offset)) return offset;
  return std::nullopt;
}
bool ControllerServicesObject::isShadowedPath(const std::string& path) {
  return detail::isShadowedPath(path);
}
// Does the same as noteCreatedFiles below; a change to one of them belongs in both. The same holds
// for scheduleSpaceMapRescan and noteFolderEdited.
void ControllerServicesObject::recordCreation(const std::vector<std::string>& paths,
                                              const std::string& title) {
  detail::noteCreatedFiles(paths, title);
}
void ControllerServicesObject::setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe) {
  detail::setEditedProbe(std::move(probe));
}
void ControllerServicesObject::scheduleSpaceMapRescan(const std::string& folder) {
  inspector::spacemap::noteFolderEdited(folder);
}
bool ControllerServicesObject::undo() {
  return detail::undo();
}
bool ControllerServicesObject::redo() {
  return detail::redo();
}
void ControllerServicesObject::noteCreatedFiles(const std::vector<std::string>& paths,
                                                const std::string& title) {
  detail::noteCreatedFiles(paths, title);
}
void ControllerServicesObject::noteTrashed(const std::string& path) {
  detail::noteTrashed(path);
}
void ControllerServicesObject::noteFolderEdited(const std::string& folder) {
  inspector::spacemap::noteFolderEdited(folder);
}

// ---- adapters

std::optional<double> ModelGovernor::backgroundPause() {
  // The governor is held by reference, as the cache objects of the adapters below are: each must
  // outlive its adapter.
  return governor_.backgroundPause();
}
bool ModelGovernor::tryBeginBackgroundTask(const std::string& taskName) {
  return governor_.tryBeginBackgroundTask(taskName);
}
void ModelGovernor::endBackgroundTask() {
  governor_.endBackgroundTask();
}

void ModelFileMonitor::addClient(const std::string& name,
                                 std::function<void(const std::string& path)> callback) {
  monitor_.addClient(name, std::move(callback));
}
void ModelFileMonitor::removeClient(const std::string& name) {
  monitor_.removeClient(name);
}
// The model names no folder, only a reason, so the request becomes a rescan of everything the
// monitor follows.
void ModelFileMonitor::rescan(std::string_view reason) {
  monitor_.rescanAll(reason);
}

// Stamp and facts are read by the folder model's own functions and not from cache_; only the two
// questions about recorded writes below go to the cache.
std::optional<int64_t> ModelFileStatusCache::folderStamp(const std::string& folder) {
  return pm::model::readFolderStamp(folder);
}
pm::model::FolderFacts ModelFileStatusCache::folderFacts(const std::string& folder) {
  return pm::model::readFolderFacts(folder);
}
bool ModelFileStatusCache::explainsFolderChange(const std::string& folder, int64_t oldStamp,
                                                int64_t newStamp) {
  return cache_.explainsFolderChange(folder, oldStamp, newStamp);
}
// Translates the model's listing into the cache's baseline: the folder's modification time becomes
// folderTime and the moment of the listing baselineTime. The cache's answer is passed back
// unchanged.
int ModelFileStatusCache::classifyChanges(
    const pm::model::ScanStamp& listing, const std::optional<std::vector<pm::model::ChangedEntry>>& changes) {
  pm::cache::FolderBaseline baseline;
  baseline.folderPath = listing.folderPath;
  baseline.folderTime = listing.folderModifiedNs;
  baseline.baselineTime = listing.takenAt;
  baseline.valid = true;
  std::optional<std::vector<pm::cache::FolderChangeEntry>> entries;
  // No list and an empty list stay distinct: without changes entries remains unset, while an empty
  // list gives an empty vector.
  if (changes) {
    entries.emplace();
    // The flag becomes the cache's number: a.jpg with modified set is passed on as 2, and as 1
    // otherwise.
    for (const pm::model::ChangedEntry& change : *changes)
      entries->push_back(pm::cache::FolderChangeEntry{change.name, change.modified ? 2 : 1});
  }
  return cache_.classifyFolderChange(baseline, entries);
}

bool ShadowThumbnailCache::isIdle() {
  return cache_.isIdle();
}
void ShadowThumbnailCache::moveCachedSource(const std::string& oldPath, const std::string& newPath) {
  cache_.rekeyCache(oldPath, newPath);
}
// Uses the same conversion as cachedTransformStates, so the current state can be compared directly
// with the cached ones.
pm::offline::XMPTransformState ShadowThumbnailCache::currentTransformState(const std::string& path) {
  return service_objects_detail::shadowStateOf(cache_.currentTransformState(path));
}
std::vector<pm::offline::ThumbnailCache::CachedRecipe>
ShadowThumbnailCache::cachedTransformStates(const std::string& path) {
  std::vector<CachedRecipe> out;
  // Each cached state keeps the suffix the cache gave it. An unedited state is listed too, with
  // its transform unset.
  for (const auto& [suffix, state] : cache_.cachedDevelopStates(path))
    out.push_back(CachedRecipe{suffix, service_objects_detail::shadowStateOf(state)});
  return out;
}

} // namespace pm::browser
