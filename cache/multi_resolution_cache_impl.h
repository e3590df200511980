// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache's implementation object, shared by the cache's source files (life cycle,
// lanes, requests, generation) and by the tests. Tasks and callbacks hold weak references to it.
//
// Locks (queueMutex, singleKeysMutex, hooksMutex, observersMutex, the engine slot's and the small
// memories' own) are never held together, and no callback, hook, log write or file operation runs
// while one is held.
#pragma once

#include "cache/cache_work_items.h"
#include "cache/develop_state.h"
#include "cache/level_files.h"
#include "cache/source_readiness.h"
#include "cache/task_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::cache {

// Lets a batch's listeners have one small level before the slower writes.
struct EarlyDelivery {
  std::function<bool()> wanted;
  std::function<void(Resolution, ImagePtr)> deliver;
};

class MultiResolutionCache::Impl : public std::enable_shared_from_this<MultiResolutionCache::Impl> {
public:
  enum class Event : int32_t { level256Written = 0, invalidated = 1, rotated = 2 };

  explicit Impl(Config configuration);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // ---- Life cycle ----
  void start();
  void stop();
  void post(Event event, const std::string& path);
  void scheduleRawDecodePrune(double seconds);
  std::shared_ptr<const Hooks> currentHooks() const;
  void replaceHooks(const std::function<void(Hooks&)>& change);
  // A changed source reported by the file monitor. Invalidation comes with the later change layer;
  // until then a changed file's levels simply stop passing the freshness test.
  void onFileChanged(const std::string& path);

  // The hooks as the level files and the develop state read them, rebuilt with the hooks.
  struct HookViews {
    LevelFileHooks files;
    DevelopStateHooks develop;
  };
  std::shared_ptr<const HookViews> currentHookViews() const;

  Config config;
  std::string cacheRoot;
  FileMonitor* monitor = nullptr;
  mutable std::mutex hooksMutex;
  std::shared_ptr<const Hooks> hooks;
  std::shared_ptr<const HookViews> hookViews;
  std::vector<std::thread> workers;
  std::unique_ptr<TaskQueue> requestQueue;
  std::unique_ptr<TaskQueue> changeQueue;
  std::unique_ptr<TaskQueue> rotationQueue;
  std::unique_ptr<TaskQueue> backgroundRotationQueue;
  std::unique_ptr<TaskQueue> warmQueue;
  std::atomic<bool> stopping{false};
  std::mutex observersMutex;
  std::vector<std::pair<std::string, Observer>> observers;

  // The level files, the sidecars the develop states come from, and the readiness memories.
  LevelFiles levelFiles;
  std::shared_ptr<pm::xmp::XMPSidecarManager> sidecars;
  std::unique_ptr<SourceReadiness> readiness;

  // ---- Level files, develop state and readiness with the current hooks ----
  std::string entryFolder(const std::string& path) const { return levelFiles.entryFolder(path); }
  std::string levelSuffix(const std::string& path, const XMPTransformState& state, bool skipHook) const;
  std::string metadataPath(const std::string& path, const XMPTransformState& state, bool skipHook) const;
  std::string cachedLevelPath(const std::string& path, Resolution level,
                              const XMPTransformState& state) const;
  bool hasUsableLevel(const std::string& path, Resolution level, const XMPTransformState& state) const;
  bool hasAnyUsableLevel(const std::string& path, const XMPTransformState& state) const;
  std::optional<SourceIdentity> sourceIdentity(const std::string& path) const;
  std::optional<SourceFacts> storedSourceFacts(const std::string& path, const XMPTransformState& state) const;
  bool dropQuarterTurnedLevel(int32_t width, int32_t height, const std::string& path, Resolution level);
  XMPTransformState currentTransformState(const std::string& path) const;
  bool isBelowCacheThreshold(const std::string& path, std::optional<int64_t> size);
  bool failedRecently(const std::string& path);
  void noteFailure(const std::string& path, int32_t weight, const std::string& reason);
  std::optional<CacheError> checkSourceReady(const std::string& path);

  // Worker count; tests set it before start (0: from the hardware). Tests that look at the
  // queues alone clear startWorkers.
  int32_t workerLimit = 0;
  bool startWorkers = true;

  // ---- Lanes, focus and workers ----
  int32_t workerCount() const;
  void workerLoop();
  bool pickNextLocked(std::optional<CacheWorkItem>& single, std::optional<BatchCacheWorkItem>& batch,
                      bool& unfocusedSecondary, std::string& message);
  void finishItem(bool heavy, bool secondaryVolume, const std::string& pathKey, int64_t bytes,
                  bool unfocusedSecondary);
  void enqueueBatch(BatchCacheWorkItem item);
  bool isFocused(const std::string& pathKey) const; // queueMutex held
  bool isFocusedLocked(const std::string& pathKey);
  bool inCurrentFolder(const std::string& key) const;                     // queueMutex held
  bool heldForViewer(const std::string& pathKey, int32_t priority) const; // queueMutex held
  bool hasRunnableVisibleWork();
  void setViewerPhoto(const std::optional<std::string>& path);
  void setSelection(const std::optional<std::string>& selected, const std::vector<std::string>& paths);
  void setCurrentFolder(const std::optional<std::string>& folder);
  bool isIdle();
  WorkCounts workCounts();
  std::vector<std::string> queueSnapshot(int limit);
  std::vector<std::string> queuedPaths();
  bool priorityWorkPending();
  bool isViewerOrCurrentFolderPath(const std::string& path);

  std::mutex queueMutex;
  std::condition_variable workAvailable;
  std::deque<CacheWorkItem> singleQueue;
  std::deque<BatchCacheWorkItem> batchQueue;
  int32_t inFlight = 0;
  int32_t heavyInFlight = 0;
  int64_t inFlightBytes = 0;
  int32_t secondaryInFlight = 0;
  int32_t unfocusedSecondaryInFlight = 0;
  std::unordered_map<std::string, int32_t> secondaryInFlightByPath;
  std::optional<std::string> viewerPhotoKey;
  std::optional<std::string> viewerPhotoPath;
  std::optional<std::string> viewerVolumeKey;
  std::optional<std::string> viewerHoldLogKey;
  std::optional<std::string> currentFolderKey;
  std::optional<std::string> selectedKey;
  std::unordered_set<std::string> selectionKeys;
  double selectionChangedAt = 0;
  double selectionLoggedAt = -1e9;
  bool selectionReported = true;
  std::deque<std::string> recentVisibleList; // newest first, at most 300
  std::unordered_set<std::string> recentVisibleSet;
  std::unordered_map<std::string, uint64_t> recentVisibleStamps;
  uint64_t recentVisibleCounter = 0;
  uint64_t completedCount = 0;
  std::unordered_set<std::string> inFlightBatchKeys;
  std::unordered_map<std::string, std::vector<BatchCompletion>> batchWaiters;
  std::unordered_map<std::string, std::vector<LevelReady>> batchLevelWaiters;
  std::mutex singleKeysMutex;
  std::unordered_set<std::string> inFlightSingleKeys;
  std::unordered_map<std::string, std::vector<ResultCompletion>> singleWaiters;

  // ---- Requests and cancellation ----
  void loadIntoMemory(const std::string& path, Resolution level, Lane lane, int priority, int retried,
                      ImageKeyCompletion completion);
  ImagePtr loadCachedLevelNow(const std::string& path, Resolution level);
  void generateCache(const std::string& path, Resolution level, Lane lane, int priority, bool force,
                     ResultCompletion completion, int attempt);
  void generateAllCachesInBatch(const std::string& path, const std::vector<Resolution>& levels, Lane lane,
                                int priority, bool force, LevelReady levelReady, BatchCompletion completion);
  void noteVisibleRequest(const std::string& path);
  // Parks a request while the photo is being rotated; false when it may run now.
  bool deferUntilRotated(const std::string& path, std::function<void()> task);
  size_t dropQueued(const std::function<bool(Lane, const std::string&)>& selects, const std::string& reason,
                    bool announce);
  void answerDroppedWork(std::vector<CacheWorkItem> singles, std::vector<BatchCacheWorkItem> batches,
                         std::unordered_map<std::string, std::vector<BatchCompletion>> waiters,
                         const std::string& reason, bool announce);
  void cancelPrefetchWork();
  void cancelQueuedVisibleWork(const std::string& folder, const std::optional<std::string>& label);
  void cancelQueuedWork(const std::string& root);

  // ---- Running items (the plain form: no retries yet) ----
  void runSingle(CacheWorkItem item, bool unfocusedSecondary);
  void runBatch(BatchCacheWorkItem item, bool unfocusedSecondary);
  EarlyDelivery earlyDelivery(const BatchCacheWorkItem& item);
  void finishBatch(const std::string& key, const LevelMap& map, const BatchCompletion& completion);
  std::vector<ResultCompletion> takeSingleWaiters(const CacheWorkItem& item);
  int64_t addInFlightBytes(const std::string& path);

  // Tests replace the generator with these (set before start).
  std::function<std::optional<std::string>(const CacheWorkItem&, CacheError&)> generateLevelOverride;
  std::function<std::optional<LevelMap>(const BatchCacheWorkItem&, CacheError&)> generateLevelsOverride;

  // ---- Level generation ----
  std::optional<LevelMap> generateLevels(const std::string& path, const std::vector<Resolution>& levels,
                                         const XMPTransformState& state, const EarlyDelivery* early,
                                         CacheError& error, bool force);
  std::optional<std::string> generateLevel(const CacheWorkItem& item, CacheError& error);
  XMPTransformState recheckRecipe(const std::string& path, const XMPTransformState& queued,
                                  const std::string& tag);
  void verifyWrittenLevel(const std::string& path, Resolution level, const XMPTransformState& written);
  ImagePtr loadLargerCachedLevel(const std::string& path, int32_t size, const XMPTransformState& state,
                                 bool allowEqual, Resolution* level);
  std::vector<Resolution> companionLevels(const std::string& path, const std::vector<Resolution>& missing,
                                          const XMPTransformState& state);

  // The develop engine slot in its plain form: one develop at a time, first come first served.
  bool acquireDevelopEngine(const std::string& path, const std::string& pathKey, bool foreground);
  void releaseDevelopEngine();
  std::mutex engineMutex;
  std::condition_variable engineFree;
  bool engineBusy = false;
  // Two requests for one photo and develop state share one develop: the second waits (at most
  // 60 s) for the first to end and then finds its levels made. True when the key was registered;
  // the caller ends a registration with endSameSourceDevelop on every way out.
  bool beginSameSourceDevelop(const std::string& developKey, const std::string& name, bool& waited);
  void endSameSourceDevelop(const std::string& developKey);
  std::mutex inFlightDevelopsMutex;
  std::condition_variable inFlightDevelopsChanged;
  std::unordered_set<std::string> inFlightDevelops;
  std::mutex rotationMutex;
  std::condition_variable rotationDone;
  std::unordered_set<std::string> rotatingSources;
  std::unordered_map<std::string, std::vector<std::function<void()>>> deferredUntilRotated;

  // ---- Rotation of cached levels, folder mosaic tiles and document pages ----
  using RotationCompletion = std::function<void(bool, const std::string&)>;
  void applyNondestructiveRotation(const std::string& path, int quarterTurns, bool background,
                                   std::function<void()> beforeWrite, RotationCompletion completion);
  void rotate(const std::string& path, int quarterTurns, bool background, const std::function<void()>& beforeWrite,
              const RotationCompletion& completion);
  int synthesizeRotatedContainers(const std::string& path, const XMPTransformState& before,
                                  const XMPTransformState& after, int quarterTurns);
  void endRotation(const std::string& path);
  ImagePtr cachedMosaicTile(const std::string& path, int level);
  void loadFolderMosaicTile(const std::string& path, std::function<void(ImagePtr)> completion);
  int32_t pageCount(const std::string& path);
  bool isPageLevelCurrent(const std::string& path, int page, int level);
  ImagePtr loadCachedPageNow(const std::string& path, int page, int level);
  ImagePtr loadPageLevel(const std::string& path, int page, int level);
  void warmPages(const std::string& path, const std::vector<int>& pages, Resolution level);
  void stopWarmingPages();
  std::mutex pageCountMutex;
  std::unordered_map<std::string, int32_t> pageCountMemo;
  std::mutex warmPagesMutex;
  std::optional<std::string> warmPagesKey;
};

// "256+512" style: the levels ascending in decimal joined by the separator.
std::string joinLevels(const std::vector<Resolution>& levels, const std::string& separator);

} // namespace pm::cache
