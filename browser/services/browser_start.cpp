// SPDX-License-Identifier: GPL-3.0-or-later
// Start and stop of the browser services: the services are created in a fixed order, wired to
// one another through their configuration records and callbacks, and the process-wide hooks of
// the sidecar, decoding, develop and editor code are installed; stop takes it all down again
// and frees nothing.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

#include "browser/services/browser_notices.h"
#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "browser/services/browser_undo.h"
#include "browser/services/cache_hooks.h"
#include "browser/services/space_map_indexer.h"
#include "cache/favorite_thumbnail_store.h"
#include "cache/file_monitor.h"
#include "cache/file_status_cache.h"
#include "cache/folder_preview_cache.h"
#include "cache/governor.h"
#include "cache/multi_resolution_cache.h"
#include "cache/texture_preloader.h"
#include "cache/thumbnail_scheduler.h"
#include "decode/gain_map_expand.h"
#include "decode/lut_library.h"
#include "decode/raw_engine.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/profile_folder_registry.h"
#include "foundation/settings_file.h"
#include "model/calendar.h"
#include "model/catalog_store.h"
#include "model/folder_manager.h"
#include "model/image_metadata_slot.h"
#include "model/orientation_service.h"
#include "model/selection_memory.h"
#include "model/work_queues.h"
#include "platform/directory_lister.h"
#include "platform/directory_watcher.h"
#include "platform/offline/offline_disk_shadow.h"
#include "platform/system_state.h"
#include "platform/volume.h"
#include "raw/icc_profile_list.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

namespace pm::browser {

namespace browser_start_detail {

void logModelLine(const std::string& text) {
  pm::log::write("model", text);
}

// A number preference of the settings file, else the fallback.
double numberPreference(std::string_view key, double fallback) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value) || value.kind != vxjson::JsonValue::Kind::Number) return fallback;
  return value.number;
}

std::string textPreference(std::string_view key) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value) || value.kind != vxjson::JsonValue::Kind::String) return {};
  return value.string;
}

// How far the modification times of a folder's volume can be trusted, as the file-status cache
// classes volumes.
class VolumeTimeTrust : public pm::model::FolderTimeTrust {
public:
  int volumeClass(const std::string& folder) override {
    return pm::cache::FileStatusCache::volumeClass(pm::platform::volumeRoot(folder));
  }
};

// The photos the folder model lists, readable from any thread (the develop core asks for
// orientations from its own threads); refreshed on the UI thread when the images change. The
// model hands out its key set, kept while only the images' metadata changes.
class ListedPhotos {
public:
  // UI thread.
  void replace(std::shared_ptr<const pm::model::FolderManager::KeySet> keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_ = std::move(keys);
  }
  bool holds(std::string_view path) {
    std::shared_ptr<const pm::model::FolderManager::KeySet> keys;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      keys = keys_;
    }
    return keys && keys->count(pm::path::key(path)) > 0;
  }

private:
  std::mutex mutex_;
  std::shared_ptr<const pm::model::FolderManager::KeySet> keys_;
};

// What start makes besides the record's own services: adapters and the orientation answer.
// Made once, never freed, like the services.
struct StartExtras {
  std::unique_ptr<ModelGovernor> governor;
  std::unique_ptr<ModelFileMonitor> fileMonitor;
  std::unique_ptr<ShadowThumbnailCache> shadowCache;
  std::unique_ptr<ModelFileStatusCache> fileStatus;
  VolumeTimeTrust timeTrust;
  ListedPhotos listed;
  std::unique_ptr<pm::model::FolderModelOrientation> orientation;
};

StartExtras& extras() {
  static StartExtras* made = new StartExtras();
  return *made;
}

bool stopping() {
  return services().stopping.load();
}

// The roaming data folder, the local data folder and the cache folder, normalised: the model
// leaves these out of its listings.
bool isDataFolder(const std::string& path) {
  const std::string key = pm::path::key(pm::path::normalized(path));
  for (const std::string& root : services().dataRoots) {
    const std::string rootKey = pm::path::key(root);
    if (rootKey.empty()) continue;
    if (key == rootKey) return true;
    if (key.size() > rootKey.size() && key.compare(0, rootKey.size(), rootKey) == 0 &&
        (rootKey.back() == '/' || key[rootKey.size()] == '/'))
      return true;
  }
  return false;
}

// The UI-thread part of a rating or label write: the model hears of it, then the search index
// and the listeners.
std::optional<pm::model::SidecarWriteInfo> writeInfoOf(const pm::xmp::SidecarWriteNotice& notice) {
  if (!notice.sidecarModifiedNs || !notice.sidecarSize) return std::nullopt;
  pm::model::SidecarWriteInfo info;
  info.sidecarPath = notice.sidecarPath;
  info.stamp.modifiedNs = *notice.sidecarModifiedNs;
  info.stamp.size = static_cast<uint64_t>(*notice.sidecarSize);
  return info;
}

void installSidecarWriteObservers() {
  pm::xmp::setRatingListener([](const pm::xmp::SidecarWriteNotice& notice, int32_t rating) {
    if (stopping()) return;
    Services& s = services();
    if (s.cache) s.cache->noteInternalWrite(notice.photoPath);
    pm::runOnUiThread([notice, rating] {
      if (stopping() || !services().folderManager) return;
      services().folderManager->noteRatingChanged(notice.photoPath, rating, writeInfoOf(notice));
      browserSlots().noteMetadataChanged(notice.photoPath);
      notifyObservers(23, notice.photoPath);
    });
  });
  pm::xmp::setLabelListener([](const pm::xmp::SidecarWriteNotice& notice, const std::string& label) {
    if (stopping()) return;
    Services& s = services();
    if (s.cache) s.cache->noteInternalWrite(notice.photoPath);
    pm::runOnUiThread([notice, label] {
      if (stopping() || !services().folderManager) return;
      std::optional<std::string> value;
      if (!label.empty()) value = label;
      services().folderManager->noteColorLabelChanged(notice.photoPath, value, writeInfoOf(notice));
      browserSlots().noteMetadataChanged(notice.photoPath);
      notifyObservers(24, notice.photoPath);
    });
  });
}

} // namespace browser_start_detail

namespace detail {

void start() {
  namespace d = browser_start_detail;
  Services& s = services();
  // A second start does nothing.
  if (s.started) return;
  s.started = true;
  d::StartExtras& extras = d::extras();
  const BrowserSlots& slots = browserSlots();

  // The UI poster.
  const std::function<void(std::function<void()>)> post = [](std::function<void()> work) {
    pm::runOnUiThread(std::move(work));
  };

  // The three serial queues (each starts its thread on its first post).
  s.utilityQueue = new pm::model::SerialQueue("plovermark.browser.utility");
  s.backgroundQueue = new pm::model::SerialQueue("plovermark.browser.background");
  s.filterCountsQueue = new pm::model::SerialQueue("plovermark.browser.filter-counts");

  // The data folders the model leaves out; the cache root lies outside both here.
  const std::string roaming = pm::path::normalized(pm::folders::roamingDataRoot());
  const std::string local = pm::path::normalized(pm::folders::localDataRoot());
  const std::string cacheFolder = pm::path::normalized(pm::folders::cache());
  s.dataRoots = {roaming, local, cacheFolder};

  // Process-wide hooks.
  pm::xmp::setFileNameResolver([](const std::string& path) { return pm::platform::storedFileName(path); });
  pm::decode::installLUTResolver();
  pm::decode::installGainMapExpander();
  pm::model::setIccProfileFolderProvider([] { return pm::model::linuxIccProfileFolders(); });
  pm::model::SidecarOrientationService::shared().setExifOrientationReader(
      [](const std::string& path) -> std::optional<int> {
        const auto record = pm::model::slotReadImageMetadata(path);
        if (!record || record->orientation < 1 || record->orientation > 8) return std::nullopt;
        return record->orientation;
      });
  pm::xmp::setOperationListener(
      [](const std::string& operation, const std::string& path, const std::string& detail) {
        std::string line = operation + " " + path;
        if (!detail.empty()) line += " \xE2\x80\x94 " + detail;
        pm::log::write("xmp", line);
      });

  // RAW decoding.
  pm::decode::RawEngineSetup engines;
  engines.enginePreference = d::textPreference("RawDecoderEngine");
  engines.rawDecodeCacheFolder = pm::folders::rawDecodeCache();
  engines.gpuDevelopByDefault = true;
  pm::decode::startRawEngines(engines);

  // The process-wide governor, directory watcher and file monitor.
  s.governor = &pm::cache::Governor::shared();
  s.directoryWatcher = &pm::platform::directoryWatcher();
  s.fileMonitor = &pm::cache::FileMonitor::shared();
  s.fileMonitor->setDispatcher(post);
  extras.governor = std::make_unique<ModelGovernor>(*s.governor);
  extras.fileMonitor = std::make_unique<ModelFileMonitor>(*s.fileMonitor);

  // The offline disk shadow.
  pm::offline::OfflineDiskShadow::Config shadowConfig;
  shadowConfig.folder = pm::folders::localData("OfflineDisks");
  shadowConfig.dispatch = post;
  shadowConfig.governor = extras.governor.get();
  shadowConfig.backgroundPause = []() -> std::optional<double> {
    if (d::stopping() || !services().scheduler) return std::nullopt;
    return services().scheduler->backgroundPause();
  };
  shadowConfig.onLoaded = [] {
    if (d::stopping()) return;
    pm::model::FolderManager* model = services().folderManager;
    if (model && model->currentFolder() && !model->busy() && !model->hasPendingWork()) model->rescanNow();
  };
  shadowConfig.onReconciled = [] {
    if (d::stopping()) return;
    pm::model::FolderManager* model = services().folderManager;
    if (model && model->currentFolder()) model->rescanNow();
  };
  s.offlineShadow = new pm::offline::OfflineDiskShadow(std::move(shadowConfig));

  // The thumbnail cache.
  pm::cache::MultiResolutionCache::Config cacheConfig;
  cacheConfig.rootPath = cacheFolder;
  cacheConfig.dispatchToUi = post;
  cacheConfig.isUiThread = [] { return pm::isUiThread(); };
  cacheConfig.minimumCachedBytes = [] {
    return static_cast<int64_t>(d::numberPreference("KQCacheMinBytes", 204800));
  };
  cacheConfig.fileMonitor = s.fileMonitor;
  cacheConfig.monitorSources = true;
  cacheConfig.publishMediaFactsPaths = true;
  cacheConfig.pruneRawDecodeCache = true;
  cacheConfig.governor = s.governor;
  pm::cache::MultiResolutionCache::Hooks& hooks = cacheConfig.hooks;
  hooks.sourceIdentityOverride = [](const std::string& path) -> std::optional<pm::cache::SourceIdentity> {
    if (d::stopping() || !services().offlineShadow) return std::nullopt;
    const auto identity = services().offlineShadow->sourceIdentityOf(path);
    if (!identity) return std::nullopt;
    return pm::cache::SourceIdentity{identity->mtime, identity->size};
  };
  // A photo whose disk is away keeps the recipe of the levels the cache holds for it: the
  // shadow picks the level files' suffix, and the recipe is the one cached under it.
  hooks.transformStateOverride = [](const std::string& path) -> std::optional<pm::cache::XMPTransformState> {
    Services& s = services();
    if (d::stopping() || !s.offlineShadow || !s.cache) return std::nullopt;
    const std::optional<std::string> suffix = s.offlineShadow->containerNameOf(path);
    if (!suffix) return std::nullopt;
    for (const auto& [held, state] : s.cache->cachedDevelopStates(path))
      if (held == *suffix) return state;
    return std::nullopt;
  };
  hooks.levelSuffixOverride = [](const std::string& path) -> std::optional<std::string> {
    if (d::stopping() || !services().offlineShadow) return std::nullopt;
    return services().offlineShadow->containerNameOf(path);
  };
  hooks.writeOrientation = [](const std::string& path, std::optional<int32_t> orientation,
                              std::string* error) {
    if (d::stopping()) return false;
    std::optional<int> code;
    if (orientation) code = *orientation;
    return writeSidecarOrientation(path, code, error);
  };
  hooks.isKnownLook = [](const std::string& lookId) { return !d::stopping() && isKnownLook(lookId); };
  slots.installCameraProfileSupport();
  slots.installOpenFX();
  hooks.cameraProfileText = [](const std::string& path,
                               const pm::xmp::CameraRawSettings* settings) -> std::optional<std::string> {
    if (d::stopping()) return std::nullopt;
    return browserSlots().cameraProfileKey(path, settings);
  };
  hooks.cameraProfileAndLook =
      [](const std::string& path,
         const pm::xmp::CameraRawSettings* settings) -> std::optional<std::pair<std::string, std::string>> {
    if (d::stopping()) return std::nullopt;
    return browserSlots().effectiveCameraProfile(path, settings);
  };
  hooks.installedIccProfile = [](const std::string& name) { return pm::model::iccProfilePathForName(name); };
  s.cache = new pm::cache::MultiResolutionCache(std::move(cacheConfig));
  extras.shadowCache = std::make_unique<ShadowThumbnailCache>(*s.cache);
  s.offlineShadow->setCache(extras.shadowCache.get());

  // The thumbnail scheduler.
  pm::cache::ThumbnailScheduler::Config schedulerConfig;
  schedulerConfig.cache = s.cache;
  schedulerConfig.governor = s.governor;
  schedulerConfig.cellSize = [] { return d::numberPreference("thumbnailSize", 280); };
  schedulerConfig.attachOnStart = true;
  s.scheduler = new pm::cache::ThumbnailScheduler(std::move(schedulerConfig));
  // The main window's scale (1 while the window does not exist yet).
  s.scheduler->setBackingScale(detail::mainWindowScale());

  // The texture preloader.
  pm::cache::TexturePreloader::Config preloaderConfig;
  preloaderConfig.cache = s.cache;
  preloaderConfig.post = post;
  preloaderConfig.onProgress = [](pm::cache::TexturePreloader::Progress) {
    if (!d::stopping()) queueCacheActivity();
  };
  preloaderConfig.onMemoryPressure = [] {
    d::logModelLine("texture preloader: emptied for memory pressure");
  };
  preloaderConfig.memoryLoadThreshold = 90;
  preloaderConfig.memoryLoadHysteresis = 5;
  preloaderConfig.memoryCheckInterval = 2.0;
  s.preloader = new pm::cache::TexturePreloader(std::move(preloaderConfig));

  // The folder preview cache.
  const auto prewarm = [](const std::string& folder) {
    if (!d::stopping() && services().scheduler) services().scheduler->prewarmFolderContents(folder, 24);
  };
  pm::cache::FolderPreviewCache::Config previewConfig;
  previewConfig.folder = pm::folders::cacheData("FolderPreviews");
  previewConfig.tiles = s.cache;
  previewConfig.governor = s.governor;
  previewConfig.post = post;
  previewConfig.prewarmFolder = prewarm;
  previewConfig.onRefreshed = [](const std::string& folder) { notifyObservers(21, folder); };
  s.folderPreviews = new pm::cache::FolderPreviewCache(std::move(previewConfig));

  // The favourite thumbnail store.
  pm::cache::FavoriteThumbnailStore::Config favoriteConfig;
  favoriteConfig.folder = pm::folders::roamingData("FavoritePreviews");
  favoriteConfig.tiles = s.cache;
  favoriteConfig.post = post;
  favoriteConfig.prewarmFolder = prewarm;
  favoriteConfig.onChanged = [](const std::string& folder) { notifyObservers(22, folder); };
  s.favoriteThumbnails = new pm::cache::FavoriteThumbnailStore(std::move(favoriteConfig));

  // The cache's events.
  pm::cache::MultiResolutionCache::Observer observer;
  observer.level256Written = [](const std::string& path) { notifyObservers(18, path); };
  observer.invalidated = [](const std::string& path) {
    if (d::stopping()) return;
    if (services().folderPreviews) services().folderPreviews->noteCacheInvalidated(path);
    if (services().favoriteThumbnails) services().favoriteThumbnails->noteCacheInvalidated(path);
    notifyObservers(19, path);
  };
  observer.rotated = [](const std::string& path) { notifyObservers(20, path); };
  s.cache->addObserver("BrowserModel", std::move(observer));

  // The catalog.
  auto* catalog = new pm::model::CatalogStore(pm::path::join(roaming, "catalog.sqlite"));
  if (catalog->isOpen()) {
    s.catalog = catalog;
  } else {
    d::logModelLine("catalog: the database could not be opened (" + catalog->lastError() +
                    "): the Catalog works without remembering between launches");
    delete catalog;
  }

  // The undo snapshot store and the process-wide sidecar manager.
  s.undoStore = new pm::xmp::SidecarUndoStore(pm::folders::roamingData("UndoSnapshots"));
  s.sidecarManager = &pm::xmp::sharedSidecarManager();

  // The cache hooks.
  s.cacheHooks = new CacheHooks();

  // The folder model.
  s.prefs = &s.prefsAdapter;
  pm::model::FolderManager::Dependencies deps;
  deps.prefs = s.prefs;
  deps.postMain = post;
  deps.postFilterCount = [](std::function<void()> work) {
    if (!d::stopping() && services().filterCountsQueue) services().filterCountsQueue->post(std::move(work));
  };
  deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
  deps.cacheHooks = s.cacheHooks;
  slots.startSearch([](const std::string& text) { d::logModelLine(text); });
  deps.searchHooks = slots.searchIndexer();
  slots.startVision();
  deps.offlineShadow = s.offlineShadow;
  deps.catalogStore = s.catalog;
  deps.governor = extras.governor.get();
  deps.folderTimeTrust = &extras.timeTrust;
  deps.fileMonitor = extras.fileMonitor.get();
  deps.directoryWatcher = s.directoryWatcher;
  extras.fileStatus = std::make_unique<ModelFileStatusCache>(pm::cache::FileStatusCache::shared());
  deps.fileStatusCache = extras.fileStatus.get();
  deps.isEdited = [](const pm::model::ImageFile& image) { return isEditedPhoto(image); };
  deps.dayTitle = [](double dayStart) { return pm::model::longDateText(dayStart); };
  deps.isAppInternalFolder = [](const std::string& path) { return d::isDataFolder(path); };
  pm::model::FolderManager::installPlatformIdentity(deps);
  const char* home = std::getenv("HOME");
  deps.homeFolder = home && *home ? pm::path::normalized(home) : std::string();
  s.folderManager = new pm::model::FolderManager(std::move(deps));
  s.selectionMemory = &s.folderManager->selection();

  // Change notices: each bit of the mask in increasing order; the listed photos are kept
  // for the orientation answer first.
  s.folderManager->onChange = [](unsigned mask) {
    if (d::stopping()) return;
    if (mask & pm::model::kChangeImages) d::extras().listed.replace(services().folderManager->imageKeys());
    for (int bit = 0; bit <= 16; ++bit)
      if (mask & (1u << bit)) notifyObservers(bit, std::string());
  };
  s.selectionMemory->onChange = [] { notifyObservers(17, std::string()); };

  // The scroll offset the previous launch saved.
  if (const std::optional<double> offset = s.folderManager->loadScrollOffset(); offset && *offset > 0)
    s.restoredScrollOffset = offset;

  // The browser undo; the develop core's orientation answers from the folder model.
  undoInstall();
  extras.orientation = std::make_unique<pm::model::FolderModelOrientation>(
      [](std::string_view path) { return d::extras().listed.holds(path); });
  pm::services::install(extras.orientation.get());
  slots.setOrientationProvider(&pm::app::orientationHook);

  // The selection goes to the cache and the scheduler.
  s.selectionMemory->onSelectionChanged = [](const std::optional<std::string>& image,
                                             const std::vector<std::string>& paths) {
    if (d::stopping()) return;
    if (services().cache) services().cache->setSelection(image, paths);
    if (image && services().scheduler) services().scheduler->noteSelected(*image);
  };

  // The sidecar-write observers and the offline sidecar hooks.
  d::installSidecarWriteObservers();
  pm::model::SidecarOrientationService::shared().setRecordedOrientationProvider(
      [](const std::string& path) -> std::optional<pm::xmp::XMPOrientation> {
        if (d::stopping() || !services().offlineShadow) return std::nullopt;
        return services().offlineShadow->orientationOf(path);
      });
  // The sidecar layer's own-write notice (after every write of a photo's sidecar): the cache
  // ignores the monitor's echo, a write that went into the shadow's store is noted there, and the
  // search index reads the photo's facts again (a rotation, an undo or a reset changes them as
  // a rating does, and the echo of our own write is ignored).
  pm::xmp::setSidecarChangedListener([](const std::string& photo) {
    if (d::stopping()) return;
    if (services().cache) services().cache->noteInternalWrite(photo);
    if (services().offlineShadow) services().offlineShadow->noteOfflineSidecarWritten(photo);
    pm::runOnUiThread([photo] {
      if (!d::stopping()) browserSlots().noteMetadataChanged(photo);
    });
  });
  // Every write of sidecar text by the program: the monitor's echo of it is ignored.
  pm::xmp::setOwnWriteObserver([](const std::string& sidecarPath, int32_t, int32_t) {
    if (!d::stopping() && services().cache) services().cache->noteInternalWrite(sidecarPath);
  });
  // While a photo's disk is away its sidecar lives in the shadow's store.
  pm::xmp::setSidecarLocationOverride([](const std::string& photo) -> std::optional<std::string> {
    if (d::stopping() || !services().offlineShadow) return std::nullopt;
    return services().offlineShadow->shadowSidecarPath(photo, true);
  });

  // The offline shadow loads its volumes.
  s.offlineShadow->start();

  // The first volume probe.
  pm::runOnUiThread([] {
    if (!d::stopping()) probeVolumes();
  });

  // The mount table is followed from now on; its changes reach the model through enumerations.
  startMountWatching();

  // The start line.
  d::logModelLine("model started \xE2\x80\x94 cache " + cacheFolder + ", catalog " +
                  (s.catalog ? s.catalog->path() : std::string("(none)")) + ", RAW engine " +
                  pm::decode::engineDisplayName(pm::decode::currentEngine()));
}

void stop() {
  namespace d = browser_start_detail;
  Services& s = services();
  // Only a running browser stops, once.
  if (!s.started || s.stopping.load()) return;
  // A scroll offset still waiting is saved.
  if (s.pendingScrollOffset && s.folderManager) {
    s.folderManager->saveScrollOffset(*s.pendingScrollOffset);
    s.pendingScrollOffset.reset();
  }
  // From here on the browser is stopping: a stop that comes meanwhile returns here.
  if (s.stopping.exchange(true)) return;
  d::logModelLine("model shutting down");
  // The sidecar-write observers and the undo's capture.
  pm::xmp::setRatingListener({});
  pm::xmp::setLabelListener({});
  pm::xmp::setSidecarChangedListener({});
  pm::xmp::setOwnWriteObserver({});
  undoUninstall();
  // The model's callbacks.
  if (s.folderManager) s.folderManager->onChange = nullptr;
  if (s.selectionMemory) {
    s.selectionMemory->onChange = nullptr;
    s.selectionMemory->onSelectionChanged = nullptr;
  }
  // The cache's events.
  if (s.cache) s.cache->removeObserver("BrowserModel");
  // No listener is called from here on.
  detail::clearListeners();
  // Pending work of the cache and the services around it.
  if (s.scheduler) {
    s.scheduler->abandonWalk();
    // Its task threads end too: a courtesy task due later (a selection's) would otherwise run
    // while the process ends, after the libraries it calls have cleaned up.
    s.scheduler->stop();
  }
  if (s.cache) s.cache->cancelPrefetchWork();
  if (s.folderPreviews) s.folderPreviews->stopCrawl();
  if (s.preloader) s.preloader->stop();
  browserSlots().stopSearch();
  if (s.fileMonitor) s.fileMonitor->stopAll();
  // No mount report after this.
  stopMountWatching();
  // The directory watches of the open folder's and the favourites' volumes.
  std::set<std::string> roots;
  if (s.folderManager) {
    if (s.folderManager->currentFolder())
      roots.insert(pm::platform::volumeRoot(*s.folderManager->currentFolder()));
    for (const std::string& favorite : s.folderManager->favoritePaths())
      roots.insert(pm::platform::volumeRoot(favorite));
  }
  if (s.directoryWatcher)
    for (const std::string& root : roots)
      if (!root.empty()) s.directoryWatcher->unwatchUnder(root);
  // The space map's threads end with the rest.
  inspector::spacemap::stopIndexer();
  // The three queues: queued work dropped, threads joined.
  for (pm::model::SerialQueue* queue : {s.utilityQueue, s.backgroundQueue, s.filterCountsQueue})
    if (queue) queue->stop();
  // The offline shadow saves a changed index.
  if (s.offlineShadow) s.offlineShadow->stop();
  // The GPU develop context.
  browserSlots().releaseGpuContext();
}

bool takeRestoredScrollOffset(double& offset) {
  Services& s = services();
  if (!s.restoredScrollOffset) return false;
  offset = *s.restoredScrollOffset;
  s.restoredScrollOffset.reset();
  return true;
}

} // namespace detail

} // namespace pm::browser
