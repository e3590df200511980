// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser services hand to the layers around them:
// - the slots of the layers above browser/ (develop, editor, search), which the program fills
//   at start-up; until then each logs "stand-in: <function>" (category "app") and does nothing;
// - the shell's Browser service and the controllers' browser services as objects whose
//   operations call the functions of the browser services (installServiceObjects);
// - small adapters of the cache layer's governor, file monitor and thumbnail cache to the
//   interfaces that the folder model and the offline shadow call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "browser/controllers/browser_services.h"
#include "cache/file_monitor.h"
#include "cache/file_status_cache.h"
#include "cache/governor.h"
#include "model/folder_manager_hooks.h"
#include "platform/offline/offline_disk_shadow.h"
#include "win/shell/services.h"

namespace pm::cache {
class MultiResolutionCache;
}
namespace pm::xmp {
struct CameraRawSettings;
}

namespace pm::browser {

// The services of the layers above the browser. Empty members keep their stand-in.
struct BrowserSlots {
  // The develop core: gives up its GPU context (new GPU work is refused from then on).
  std::function<void()> releaseGpuContext;
  // The develop core's orientation provider: a photo path's EXIF orientation, 1 to 8.
  std::function<void(int (*)(const char* path))> setOrientationProvider;
  // The editor's one-time set-up of camera profiles and of its effects.
  std::function<void()> installCameraProfileSupport;
  std::function<void()> installOpenFX;
  // The camera profile and look a photo's settings call for (empty texts when absent).
  std::function<std::optional<std::pair<std::string, std::string>>(const std::string&,
                                                                   const pm::xmp::CameraRawSettings*)>
      effectiveCameraProfile;
  // The resolved profile key of the same inputs.
  std::function<std::optional<std::string>(const std::string&, const pm::xmp::CameraRawSettings*)>
      cameraProfileKey;
  // The search service: started with the logger, asked for its indexer, stopped.
  std::function<void(std::function<void(const std::string&)> logger)> startSearch;
  std::function<pm::model::FolderManagerSearchHooks*()> searchIndexer;
  std::function<void()> startVision;
  std::function<void()> stopSearch;
  // A photo's metadata changed (the search index reads it again).
  std::function<void(const std::string&)> noteMetadataChanged;
  // The photo the editor has open; none while it has none.
  std::function<std::optional<std::string>()> editorOpenPhoto;
};

// Replaces the slots (before start; tests install fakes).
void installBrowserSlots(BrowserSlots slots);
// The installed slots with every empty member filled by its logging stand-in.
const BrowserSlots& browserSlots();

// The folder model's edited test: the installed edited probe when there is one, else whether
// the photo's sidecar metadata (its own, else read from its sidecar) turns it or carries
// develop settings.
bool isEditedPhoto(const pm::model::ImageFile& image);

// Installs the shell's Browser service, the controllers' browser services and the shell's
// folder-model orientation answer. Once; later calls do nothing.
void installServiceObjects();

// The shell's Browser service over the browser services.
class BrowserServiceObject : public pm::services::Browser {
public:
  void start() override;
  void stop() override;
  bool isRunning() override;
  void openWhenReady(const std::string& path) override;
  void openPath(const std::string& path) override;
  pm::model::FolderManagerBase* folderManager() override;
  bool canUndo() override;
  bool canRedo() override;
  std::string undoTitle() override;
  std::string redoTitle() override;
  void setBackingScale(double scale) override;
};

// The controllers' browser services over the browser services.
class ControllerServicesObject : public BrowserServicesBase {
public:
  void addObserver(ChangeObserver observer) override;
  uint64_t addPathObserver(ChangePathObserver observer) override;
  void noteScrollOffset(double offset) override;
  std::optional<double> takeRestoredScrollOffset() override;
  bool isShadowedPath(const std::string& path) override;
  void recordCreation(const std::vector<std::string>& paths, const std::string& title) override;
  void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe) override;
  void scheduleSpaceMapRescan(const std::string& folder) override;
  bool undo() override;
  bool redo() override;
  void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title) override;
  void noteTrashed(const std::string& path) override;
  void noteFolderEdited(const std::string& folder) override;
};

// The cache layer's governor as the folder model and the offline shadow call it.
class ModelGovernor : public pm::model::Governor {
public:
  explicit ModelGovernor(pm::cache::Governor& governor) : governor_(governor) {}
  std::optional<double> backgroundPause() override;
  bool tryBeginBackgroundTask(const std::string& taskName) override;
  void endBackgroundTask() override;

private:
  pm::cache::Governor& governor_;
};

// The cache layer's file monitor as the folder model calls it.
class ModelFileMonitor : public pm::model::FileMonitor {
public:
  explicit ModelFileMonitor(pm::cache::FileMonitor& monitor) : monitor_(monitor) {}
  void addClient(const std::string& name, std::function<void(const std::string& path)> callback) override;
  void removeClient(const std::string& name) override;
  void rescan(std::string_view reason) override;

private:
  pm::cache::FileMonitor& monitor_;
};

// The cache layer's file-status cache (the program's own recorded writes) as the folder
// model's monitoring asks it.
class ModelFileStatusCache : public pm::model::FileStatusCache {
public:
  explicit ModelFileStatusCache(pm::cache::FileStatusCache& cache) : cache_(cache) {}
  std::optional<int64_t> folderStamp(const std::string& folder) override;
  pm::model::FolderFacts folderFacts(const std::string& folder) override;
  bool explainsFolderChange(const std::string& folder, int64_t oldStamp, int64_t newStamp) override;
  int classifyChanges(const pm::model::ScanStamp& listing,
                      const std::optional<std::vector<pm::model::ChangedEntry>>& changes) override;

private:
  pm::cache::FileStatusCache& cache_;
};

// The thumbnail cache as the offline shadow calls it.
class ShadowThumbnailCache : public pm::offline::ThumbnailCache {
public:
  explicit ShadowThumbnailCache(pm::cache::MultiResolutionCache& cache) : cache_(cache) {}
  bool isIdle() override;
  void moveCachedSource(const std::string& oldPath, const std::string& newPath) override;
  pm::offline::XMPTransformState currentTransformState(const std::string& path) override;
  std::vector<CachedRecipe> cachedTransformStates(const std::string& path) override;

private:
  pm::cache::MultiResolutionCache& cache_;
};

} // namespace pm::browser
