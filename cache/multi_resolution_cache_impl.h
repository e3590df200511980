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
#include "cache/level_memory_budget.h"
#include "cache/on_demand_threads.h"
#include "cache/source_readiness.h"
#include "cache/task_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::decode {
struct PreviewRequest;
struct PreviewResult;
} // namespace pm::decode

namespace pm::cache {

// Tests: called when a request begins to wait for the develop engine (held by another), for
// another request's develop of the same photo, or for another rotation of the same photo, with the
// photo's file name, on the waiting thread with the lock it waits on held (it must not call the
// cache); null removes it. Process-wide.
enum class CacheWait { engine, sameDevelop, sameRotation };
using CacheWaitHook = void (*)(CacheWait wait, const std::string& name);
void setCacheWaitHook(CacheWaitHook hook);
// Calls the hook above when one is set.
void noteCacheWait(CacheWait wait, const std::string& name);

// Lets a batch's listeners have one small level before the slower writes; or a single level's
// asker have that level itself (deliverLevel set), before its encode and its write.
struct EarlyDelivery {
  std::function<bool()> wanted;
  std::function<void(Resolution, ImagePtr)> deliver;
  Resolution level = Resolution::r256;
  std::function<void(ImagePtr, const std::string& recipeKey)> deliverLevel;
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
  // A changed picture or sidecar reported by the file monitor (on the change queue).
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
  // The workers: started as items are queued, up to the regular and focused counts, each ending
  // after an idle time with nothing queued (guarded by queueMutex).
  std::unique_ptr<OnDemandThreads> workers;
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
  // The regular workers, and the limit of items in flight for background work.
  int32_t workerCount() const;
  // The further workers for focused work; start() runs workerCount() + focusedWorkerCount() threads.
  int32_t focusedWorkerCount() const;
  void workerLoop();
  // Starts workers for what is queued (queueMutex held): as many as items queued or in flight, up
  // to the limit; the ended workers' handles go to ended, joined without the lock.
  void startWorkersLocked(std::vector<std::thread>& ended);
  // Wakes the workers for new work, starting those it needs.
  void notifyWork();
  bool pickNextLocked(std::optional<CacheWorkItem>& single, std::optional<BatchCacheWorkItem>& batch,
                      bool& unfocusedSecondary, std::string& message);
  void finishItem(bool heavy, bool secondaryVolume, const std::string& pathKey, int64_t bytes,
                  bool unfocusedSecondary);
  void enqueueBatch(BatchCacheWorkItem item);
  bool isFocused(const std::string& pathKey) const; // queueMutex held
  bool isFocusedLocked(const std::string& pathKey);
  bool inCurrentFolder(const std::string& key) const;                     // queueMutex held
  bool heldForViewer(const std::string& pathKey, int32_t priority) const; // queueMutex held
  // Visible work of another photo that needs the develop engine and that a pick would start now:
  // a background develop yields the engine to it.
  bool hasRunnableVisibleWork(const std::string& askingKey = {});
  void setViewerPhoto(const std::optional<std::string>& path);
  void setSelection(const std::optional<std::string>& selected, const std::vector<std::string>& paths);
  void setCurrentFolder(const std::optional<std::string>& folder);
  bool isIdle();
  WorkCounts workCounts();
  std::vector<std::string> queueSnapshot(int limit);
  std::vector<std::string> queuedPaths();
  std::vector<std::string> queuedFolderKeys();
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
  // Key -> registration of the job that answers it. A job releases only its own registration:
  // after an invalidation detached the old one, a new job under the same key is not disturbed.
  std::unordered_map<std::string, uint64_t> inFlightSingleKeys;
  uint64_t nextSingleRegistration = 1;
  std::unordered_map<std::string, std::vector<ResultCompletion>> singleWaiters;

  // ---- Requests and cancellation ----
  void loadIntoMemory(const std::string& path, Resolution level, Lane lane, int priority, int retried,
                      ImageKeyCompletion completion);
  ImagePtr loadCachedLevelNow(const std::string& path, Resolution level);
  // levelReady: see CacheWorkItem; not kept when the request joins a running one or is retried.
  void generateCache(const std::string& path, Resolution level, Lane lane, int priority, bool force,
                     ResultCompletion completion, int attempt,
                     std::function<void(ImagePtr, const std::string&)> levelReady = nullptr);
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

  // ---- Running items ----
  void runSingle(CacheWorkItem item, bool unfocusedSecondary);
  void runBatch(BatchCacheWorkItem item, bool unfocusedSecondary);
  EarlyDelivery earlyDelivery(const BatchCacheWorkItem& item);
  void finishBatch(const std::string& key, const LevelMap& map, const BatchCompletion& completion);
  std::vector<ResultCompletion> takeSingleWaiters(const CacheWorkItem& item);
  std::vector<LevelReady> batchLevelWaitersFor(const std::string& key);
  int64_t addInFlightBytes(const std::string& path);
  // 0 focused or visible, 1 prefetch in the current folder, 2 anything else: the priority a
  // worker runs the item at (setWorkerPriority's kinds).
  int32_t effectiveLane(const std::string& pathKey, const std::string& folderKey, Lane lane);
  int32_t effectiveLaneLocked(const std::string& pathKey, const std::string& folderKey,
                              Lane lane); // queueMutex held
  void forgetFailures(const std::string& path);
  void clearArrival(const BatchCacheWorkItem& item);
  // One more arrival retry of the batch's source; false once the 40 allowed are spent.
  bool noteArrivalRetry(const BatchCacheWorkItem& item);
  // Runs a retry on the change queue after the delay, holding only a weak reference.
  void scheduleRetry(double seconds, std::function<void(Impl&)> retry);
  // Arrival retry counts by path key, under readiness->arrivalMutex().
  std::unordered_map<std::string, int32_t> arrivalRetries;

  // Tests replace the generator and the retry timer with these (set before start).
  std::function<std::optional<std::string>(const CacheWorkItem&, CacheError&)> generateLevelOverride;
  std::function<std::optional<LevelMap>(const std::string& path, const std::vector<Resolution>& levels,
                                        const XMPTransformState& state, const EarlyDelivery* early,
                                        CacheError& error, bool force)>
      generateLevelsOverride;
  std::function<void(double seconds, std::function<void()> task)> retryTimer;

  // ---- Level generation ----
  // `asked` marks a job of the visible lane (a cell's or the viewer's ask): its writes go before
  // the background jobs waiting for the same photo.
  std::optional<LevelMap> generateLevels(const std::string& path, const std::vector<Resolution>& levels,
                                         const XMPTransformState& state, const EarlyDelivery* early,
                                         CacheError& error, bool force, bool asked = false);
  std::optional<std::string> generateLevel(const CacheWorkItem& item, CacheError& error,
                                           const EarlyDelivery* early = nullptr);
  XMPTransformState recheckRecipe(const std::string& path, const XMPTransformState& queued,
                                  const std::string& tag);
  void verifyWrittenLevel(const std::string& path, Resolution level, const XMPTransformState& written);
  ImagePtr loadLargerCachedLevel(const std::string& path, int32_t size, const XMPTransformState& state,
                                 bool allowEqual, Resolution* level);
  std::vector<Resolution> companionLevels(const std::string& path, const std::vector<Resolution>& missing,
                                          const XMPTransformState& state);
  // The steps of generateLevels, over one call's state. Those with a CacheError set it and answer
  // false when the call fails.
  struct LevelRun;
  // Sorts the requested levels into the result (usable in the cache) and the missing ones.
  void findCachedLevels(LevelRun& run, const std::vector<Resolution>& requested);
  // A level already in the cache goes to a waiting listener before any work.
  void deliverCachedLevelEarly(LevelRun& run);
  bool createEntryFolder(LevelRun& run, CacheError& error);
  // Takes the run's pixels from the workers' budget (once); false when the cache is shutting down.
  bool reserveLevelMemory(LevelRun& run);
  // A cached level becomes the picture the levels are made from: no decode.
  void takeCachedLevel(LevelRun& run, ImagePtr image);
  // Why the source cannot be decoded now (unreachable, not a regular file, still arriving).
  std::optional<CacheError> sourceRefusal(const std::string& path);
  // Decodes the source, through the develop when it needs one, into the run's picture; or finds
  // that another request made the levels meanwhile (run.finished, or a cached level taken).
  bool pictureFromSource(LevelRun& run, CacheError& error);
  // The develop of the source, one at a time for the whole cache; ok says whether it decoded.
  bool developSource(LevelRun& run, const pm::decode::PreviewRequest& request,
                     pm::decode::PreviewResult& decoded, bool& ok, CacheError& error);
  // After a wait for the engine: the missing levels, or a level as large, made by another
  // request. True (and the engine released) when there is no develop left to do.
  bool madeWhileWaiting(LevelRun& run);
  void logDevelop(const LevelRun& run, const pm::decode::PreviewResult& decoded, bool ok, double seconds);
  // Judges the decode and takes its picture: turned by the sidecar, displayable and cropped
  // unless the develop did that.
  bool takeDecodedPicture(LevelRun& run, bool ok, pm::decode::PreviewResult& decoded, CacheError& error);
  // The ladder of level pictures from the run's picture, the early deliveries and the writes.
  bool makeAndWriteLevels(LevelRun& run, CacheError& error);
  // Encodes and writes each level, largest first, with its metadata; a level only companion to
  // the request may fail alone.
  bool writeLevels(LevelRun& run, std::map<int32_t, ImagePtr>& pictures, const std::vector<int32_t>& sizes,
                   const std::string& suffix, CacheError& error);

  // ---- One develop at a time; a photo is developed by one job at once ----
  // One develop at a time for the whole cache. Focused photos take the engine first; background
  // develops yield while a foreground one waits, for 0.3 s after one ends, and while visible work
  // or the viewer photo's 2048 level waits (at most 30 s). False: the cache is stopping.
  bool acquireDevelopEngine(const std::string& path, const std::string& pathKey, bool foreground);
  void releaseDevelopEngine();
  // Whether the viewer shows another, heavy photo that still lacks its 2048 level (memoised 0.25 s).
  bool viewerPhotoAwaitsViewerLevel(const std::string& path);
  // A focused develop lets the viewer photo's level go first, for at most 30 s.
  void waitWhileViewerAwaitsLevel(const std::string& path);
  // Two requests for one photo and develop state share one develop: the second waits (at most
  // 60 s) for the first to end and then finds its levels made. True when the key was registered;
  // the caller ends a registration with endSameSourceDevelop on every way out.
  bool beginSameSourceDevelop(const std::string& developKey, const std::string& name, bool& waited);
  void endSameSourceDevelop(const std::string& developKey);
  // Steady seconds of the slot's waits and memo (tests inject engineClock before start).
  double engineNow() const;
  std::function<double()> engineClock;
  struct DevelopEngineSlot {
    bool busy = false;
    bool heldInForeground = false;
    std::string holderKey;
    std::string holderName;
    double heldSince = 0;
    int32_t foregroundWaiters = 0;
    double lastForegroundRelease = -1e9;
  };
  // The pixels the workers' level generations hold at once (granted before a decode, given back
  // level by level as the writes go).
  LevelMemoryBudget levelMemory{LevelMemoryBudget::configuredCapacity()};
  // The heap's free pages go back to the system at most once every freePagesInterval seconds
  // (engine clock) while the workers finish items, and once more idleTrimDelay seconds after
  // they went idle, so that the heap holds what the pictures in hand need rather than the
  // peak of every worker's past ones. releaseFreeMemory replaces the release in tests.
  void noteItemFinished(bool idle);
  void releaseFreePages();
  double freePagesInterval = 0.5;
  double idleTrimDelay = 2.0;
  std::function<void()> releaseFreeMemory;
  std::atomic<double> lastFreePagesRelease{-1e18};
  std::atomic<bool> idleTrimPending{false};
  std::mutex engineMutex;
  std::condition_variable engineFree;
  DevelopEngineSlot engineSlot; // under engineMutex
  struct ViewerLevelMemo {
    std::string viewerKey;
    bool answer = false;
    double at = -1e9;
  };
  std::mutex viewerLevelMemoMutex;
  ViewerLevelMemo viewerLevelMemo;
  // One job at a time writes a photo's level files and metadata: a first write, finding no
  // metadata to vouch for the photo's other level files, removes them, and another job (the
  // grid's request beside the folder's walk) may just have written one. By entry folder.
  std::mutex levelWritesMutex;
  std::condition_variable levelWritesDone;
  std::unordered_set<std::string> levelWritesInProgress;
  // Asked jobs (of the visible lane) waiting for a photo's writes, by entry folder: the photo's
  // background jobs let them go first.
  std::unordered_map<std::string, int32_t> askedLevelWriters;
  std::mutex inFlightDevelopsMutex;
  std::condition_variable inFlightDevelopsChanged;
  std::unordered_set<std::string> inFlightDevelops;
  std::mutex rotationMutex;
  std::condition_variable rotationDone;
  std::unordered_set<std::string> rotatingSources;
  std::unordered_map<std::string, std::vector<std::function<void()>>> deferredUntilRotated;

  // ---- Invalidation, clearing and source monitoring ----
  void invalidateCache(const std::string& path, bool developChange, bool fromMonitor,
                       const std::string& reason);
  void noteInternalWrite(const std::string& path);
  bool needsRegeneration(const std::string& path);
  void applyInvalidation(const std::string& path, bool developChange, const std::string& reason,
                         bool needsWork);
  void checkAndInvalidateIfNeeded(const std::string& path);
  void rekeyCache(const std::string& oldPath, const std::string& newPath);
  // Takes the requests waiting on any in-flight single level of the photo, and their keys.
  std::vector<ResultCompletion> detachSingleWaiters(const std::string& path);
  void clearCache(std::function<void()> completion);
  void startMonitoringIfNeeded(const std::string& path);
  void startMonitoring(const std::string& path);
  void stopMonitoringFolder(const std::string& folder);
  // Monotonic seconds of the internal-write memory (monotonicSeconds when empty); tests inject one.
  std::function<double()> internalWriteClock;
  // rename(2) of an entry folder (tests inject failures); answers 0 or an errno value.
  std::function<int(const std::string& from, const std::string& to)> renameEntryFolder;
  std::mutex internalWritesMutex;
  std::unordered_map<std::string, double> internalWrites; // path key -> monotonic seconds
  std::mutex monitoredMutex;
  std::unordered_set<std::string> monitoredSources; // path keys

  // ---- Turning stored levels, tiles for folder icons, pages of documents ----
  using RotationCompletion = std::function<void(bool, const std::string&)>;
  void applyNondestructiveRotation(const std::string& path, int quarterTurns, bool background,
                                   std::function<void()> beforeWrite, RotationCompletion completion);
  void rotate(const std::string& path, int quarterTurns, bool background,
              const std::function<void()>& beforeWrite, const RotationCompletion& completion);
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
