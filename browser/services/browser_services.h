// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's process-wide services record: made on first use, filled once by start, taken
// down by stop, never freed. Everything reaches the services through services() and tests
// isRunning() first.
//
// The shell's forwarding pm::browser::start, stop, isRunning, … (win/shell/services.h) and the
// controllers' pm::browser::addObserver, undo, … (browser/controllers/browser_services.h) reach
// the functions here through the service objects that win/app installs; the functions that
// would share those names live in pm::browser::detail.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/controllers/browser_services.h"
#include "browser/services/prefs_adapter.h"

namespace pm::model {
class FolderManager;
class SelectionMemory;
class PrefsStore;
class CatalogStore;
class SerialQueue;
class ImageFile;
} // namespace pm::model
namespace pm::cache {
class MultiResolutionCache;
class ThumbnailScheduler;
class TexturePreloader;
class FolderPreviewCache;
class FavoriteThumbnailStore;
class Governor;
class FileMonitor;
} // namespace pm::cache
namespace pm::platform {
class DirectoryWatcher;
}
namespace pm::xmp {
class SidecarUndoStore;
class XMPSidecarManager;
} // namespace pm::xmp
namespace pm::offline {
class OfflineDiskShadow;
}

namespace pm::browser {

class CacheHooks;

// One registered observer of model changes.
struct Listener {
  int id = 0;
  bool allKinds = false; // also receives the cache kinds (18 to 22)
  std::function<void(Change, const std::string&)> callback;
  std::shared_ptr<std::atomic<bool>> alive; // called only while true
};

struct Services {
  pm::model::FolderManager* folderManager = nullptr;
  pm::model::SelectionMemory* selectionMemory = nullptr;
  pm::model::PrefsStore* prefs = nullptr; // points at prefsAdapter
  pm::cache::MultiResolutionCache* cache = nullptr;
  pm::cache::ThumbnailScheduler* scheduler = nullptr;
  pm::cache::TexturePreloader* preloader = nullptr;
  pm::model::CatalogStore* catalog = nullptr; // null when the database cannot be opened
  pm::cache::FolderPreviewCache* folderPreviews = nullptr;
  pm::cache::FavoriteThumbnailStore* favoriteThumbnails = nullptr;
  pm::cache::Governor* governor = nullptr;
  pm::cache::FileMonitor* fileMonitor = nullptr;
  pm::platform::DirectoryWatcher* directoryWatcher = nullptr;
  pm::xmp::SidecarUndoStore* undoStore = nullptr;
  pm::xmp::XMPSidecarManager* sidecarManager = nullptr;
  bool started = false;
  std::atomic<bool> stopping{false};
  PrefsAdapter prefsAdapter;
  CacheHooks* cacheHooks = nullptr;
  pm::offline::OfflineDiskShadow* offlineShadow = nullptr;
  pm::model::SerialQueue* utilityQueue = nullptr;       // "plovermark.browser.utility"
  pm::model::SerialQueue* backgroundQueue = nullptr;    // "plovermark.browser.background"
  pm::model::SerialQueue* filterCountsQueue = nullptr;  // "plovermark.browser.filter-counts"
  std::shared_ptr<const std::vector<Listener>> listeners = std::make_shared<const std::vector<Listener>>();
  int nextListenerId = 1;
  std::atomic<bool> cacheActivityQueued{false}; // set by an exchange from any thread
  std::string pendingOpenPath;
  std::optional<double> restoredScrollOffset;
  std::optional<double> pendingScrollOffset;
  int scrollGeneration = 0;
  bool volumesKnown = false;
  std::set<std::string> knownVolumes;
  bool deviceProbeQueued = false;
  std::mutex editedProbeLock;
  std::function<bool(const pm::model::ImageFile&)> editedProbe;
  std::vector<std::string> dataRoots; // the roaming and the local data folder, normalised
};

// The record; made on the first call (any thread), never freed.
Services& services();

// Model-change notices: every listener in registration order, on the calling thread; the cache
// kinds (18 to 22) reach only listeners that asked for them and queue one Change 25.
void notifyObservers(Change kind, const std::string& path);
// True once stop began (also before start: false).
bool isStopping();

namespace detail {
void start();
void stop();
bool isRunning();
bool takeRestoredScrollOffset(double& offset);
} // namespace detail

} // namespace pm::browser
