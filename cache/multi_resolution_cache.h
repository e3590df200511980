// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache: up to four preview levels (256 to 2048 pixels) of every photo, as JPEG XL
// files named by level and develop state, made on the cache's own worker threads in order of what
// the user looks at. One object per process; every member may be called from any thread.
#pragma once

#include "cache/cache_types.h"
#include "cache/mosaic_tile_source.h"
#include "cache/render_recipe.h"
#include "cache/thumbnail_scheduler_cache.h"
#include "foundation/imageio/image.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::xmp {
struct CameraRawSettings;
}

namespace pm::cache {

class FileMonitor;
class Governor;

using ImagePtr = std::shared_ptr<const vxlib::imageio::Image>;
using LevelMap = std::map<Resolution, std::string>;

class MultiResolutionCache : public SchedulerCacheOperations, public MosaicTileSource {
public:
  using SourceIdentity = pm::cache::SourceIdentity;

  // Optional callbacks of the host; an empty member leaves the reader to its default.
  struct Hooks {
    std::function<std::optional<SourceIdentity>(const std::string&)> sourceIdentityOverride;
    std::function<std::optional<XMPTransformState>(const std::string&)> transformStateOverride;
    std::function<std::optional<std::string>(const std::string&)> levelSuffixOverride;
    std::function<void(const std::string&, const ImagePtr&, const XMPTransformState&)> levelImageReady;
    std::function<bool(const std::string&)> isKnownLook;
    std::function<std::optional<std::pair<std::string, std::string>>(const std::string&,
                                                                     const pm::xmp::CameraRawSettings*)>
        cameraProfileAndLook;
    // The installed colour profile file a develop's stored profile name assigns.
    std::function<std::optional<std::string>(const std::string&)> installedIccProfile;
    std::function<std::optional<std::string>(const std::string&)> automaticLensProfile;
    std::function<std::optional<std::string>(const std::string&, const pm::xmp::CameraRawSettings*)>
        cameraProfileText;
    std::function<bool(const std::string&)> isOpenInEditor;
    std::function<bool(const std::string&)> isTwinOfOpenEditor;
    std::function<void(const std::string&)> deferGridRefresh;
    std::function<void(const std::string&)> willInvalidate;
    std::function<void(double)> noteDevelopSeconds;
    std::function<void()> holdBackgroundWork;
    std::function<bool()> isUnderMemoryPressure;
    std::function<Resolution()> gridLevel;
    std::function<bool(const std::string&, std::optional<int32_t>, std::string*)> writeOrientation;
  };

  struct Config {
    std::string rootPath;
    std::function<void(std::function<void()>)> dispatchToUi;
    std::function<bool()> isUiThread;
    std::function<int64_t()> minimumCachedBytes;
    FileMonitor* fileMonitor = nullptr;
    bool monitorSources = false;
    bool publishMediaFactsPaths = false;
    bool pruneRawDecodeCache = false;
    Governor* governor = nullptr;
    Hooks hooks;
  };

  // Callbacks of one named observer, each taking the source path; any may be empty.
  struct Observer {
    std::function<void(const std::string&)> level256Written;
    std::function<void(const std::string&)> invalidated;
    std::function<void(const std::string&)> rotated;
  };

  struct LevelStatus {
    Resolution resolution = Resolution::r256;
    bool usable = false;
    int64_t byteSize = 0;           // 0 when the file is missing
    std::optional<double> modified; // seconds since 1970
  };

  struct WorkCounts {
    int32_t single = 0;
    int32_t batch = 0;
    int32_t inFlight = 0;
    int32_t heavyInFlight = 0;
    uint64_t completed = 0;
  };

  using ImageCompletion = std::function<void(ImagePtr)>;
  using ImageKeyCompletion = std::function<void(ImagePtr, std::optional<std::string>)>;
  using ResultCompletion = std::function<void(CacheResult)>;
  using LevelReady = std::function<void(Resolution, ImagePtr)>;
  using BatchCompletion = std::function<void(const LevelMap&)>;

  class Impl;

  // Builds the cache and starts its threads.
  explicit MultiResolutionCache(Config config);
  // Stops: queued work is dropped unanswered, running items finish, every thread ends.
  ~MultiResolutionCache() override;
  MultiResolutionCache(const MultiResolutionCache&) = delete;
  MultiResolutionCache& operator=(const MultiResolutionCache&) = delete;

  // Life cycle, observers and hooks.
  void addObserver(const std::string& name, Observer observer);
  void removeObserver(const std::string& name);
  void notifyInvalidated(const std::string& path);
  void notifyRotated(const std::string& path);
  void updateHooks(const std::function<void(Hooks&)>& change);
  const std::string& cacheDirectory() const;
  std::vector<LevelStatus> levelStatus(const std::string& path);

  // Level files, develop state and readiness, for the source's current develop state.
  std::string cachedLevelPath(const std::string& path, Resolution level);
  LevelMap cachedLevelPaths(const std::string& path, const std::vector<Resolution>& levels);
  bool hasLevelFileForAnyDevelop(const std::string& path, int32_t levelPixels);
  std::vector<std::pair<std::string, XMPTransformState>> cachedDevelopStates(const std::string& path);
  int64_t diskUsageBytes();
  int64_t cachedSourceCount();
  XMPTransformState currentTransformState(const std::string& path);
  bool isBelowCacheThreshold(const std::string& path, std::optional<int64_t> knownSize = std::nullopt);
  // Below the threshold, or a usable level for the current develop state.
  bool hasUsableLevel(const std::string& path, Resolution level) override;
  // Every level of the list, with one look at the photo's develop state and metadata.
  bool hasUsableLevels(const std::string& path, const std::vector<Resolution>& levels) override;
  bool failedRecently(const std::string& path) override;

  // Lanes and focus.
  void setViewerPhoto(const std::optional<std::string>& path);
  void setSelection(const std::optional<std::string>& selected, const std::vector<std::string>& paths);
  void setCurrentFolder(const std::optional<std::string>& folder);
  bool isIdle() override;
  // Drops the queued work and joins the workers; no work starts afterwards. For a process that ends
  // normally while the cache may be working (a test): the program itself ends with _exit.
  void stopWorkers();
  bool hasForegroundWork() override;
  void installPacingHooks(PacingHooks hooks) override;
  WorkCounts workCounts();
  std::vector<std::string> queueSnapshot(int limit);
  std::vector<std::string> queuedPaths();
  // The distinct folder keys of the queued sources, in no particular order: a poll's few strings
  // where queuedPaths copies one per queued photo under the queue's lock.
  std::vector<std::string> queuedFolderKeys();
  bool priorityWorkPending();
  bool isViewerOrCurrentFolderPath(const std::string& path);

  // Requests and cancellation.
  void loadIntoMemory(const std::string& path, Resolution level, Lane lane, int priority,
                      ImageCompletion completion);
  void loadIntoMemory(const std::string& path, Resolution level, Lane lane, int priority,
                      ImageKeyCompletion completion);
  ImagePtr loadCachedLevelNow(const std::string& path, Resolution level);
  void generateCache(const std::string& path, Resolution level, Lane lane, int priority, bool force,
                     ResultCompletion completion, int attempt = 0) override;
  void generateAllCachesInBatch(const std::string& path, const std::vector<Resolution>& levels, Lane lane,
                                int priority, bool force, LevelReady levelReady, BatchCompletion completion) override;
  void cancelPrefetchWork() override;
  void cancelQueuedVisibleWork(const std::string& folder, const std::optional<std::string>& label);
  void cancelQueuedWork(const std::string& root) override;

  // Invalidation, clearing and source monitoring.
  // Returns at once; the files are dealt with on the change queue. A monitor report written by
  // the program itself within 3 s is ignored.
  void invalidateCache(const std::string& path, bool developChange, bool fromMonitor, const std::string& reason);
  // The program is writing the photo (its sidecar) now: the monitor's echo is ignored for 3 s.
  void noteInternalWrite(const std::string& path);
  // On the caller's thread: invalidates when the file no longer matches its cached metadata.
  void checkAndInvalidateIfNeeded(const std::string& path);
  // On the caller's thread: carries the photo's cached files over to its new path.
  void rekeyCache(const std::string& oldPath, const std::string& newPath);
  // Deletes every photo's cached files and cancels queued single levels; the completion (may be
  // empty) runs on the change queue afterwards.
  void clearCache(std::function<void()> completion);
  // Watches the photo and its existing sidecars now.
  void startMonitoring(const std::string& path);
  // Forgets the monitored photos of the folder and below and stops watching those folders.
  void stopMonitoringFolder(const std::string& folder);

  // Rotation of cached levels: the sidecar gets the new orientation (through the writeOrientation
  // hook) and the new develop state's levels are turned from the largest old level, without a
  // develop. Returns at once; `beforeWrite` runs just before the sidecar is written; `completion`
  // gets (true, "") when the rotation was accepted, else (false, the reason).
  void applyNondestructiveRotation(const std::string& path, int quarterTurns, bool background,
                                   std::function<void()> beforeWrite,
                                   std::function<void(bool, const std::string&)> completion);

  // Small images of photos for folder icons and favourite previews.
  TileImage cachedMosaicTile(const std::string& path, int level) override;
  void loadFolderMosaicTile(const std::string& path, TileCompletion completion) override;

  // Pages of PDF-family documents; page 1 is the ordinary levels.
  int32_t pageCount(const std::string& path);
  ImagePtr loadPageLevel(const std::string& path, int page, int level);
  // Renders the listed pages (above 1) at the level on the lowest-priority queue, until another
  // document's pages are warmed or stopWarmingPages.
  void warmPages(const std::string& path, const std::vector<int>& pages, Resolution level);
  void stopWarmingPages();

  // The implementation (tests and the other cache files reach it).
  const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace pm::cache
