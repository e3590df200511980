// SPDX-License-Identifier: GPL-3.0-or-later
// The cache object's life cycle: construction, the threads it starts, the order of stopping,
// observers and their events, copy-on-write hooks, and the periodic RAW decode cache prune.
#include "cache/multi_resolution_cache.h"

#include "cache/background_stand_ins.h"
#include "cache/develop_state.h"
#include "cache/governor.h"
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "decode/media_facts.h"
#include "decode/raw_decode_cache.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/cache_directory.h"
#include "xmp/sidecar_manager.h"

#include <filesystem>
#include <system_error>

namespace pm::cache {

namespace multi_resolution_cache_detail {
const char* const kMonitorClientName = "MultiResolutionCache";
} // namespace multi_resolution_cache_detail

namespace multi_resolution_cache_detail {

std::shared_ptr<const MultiResolutionCache::Impl::HookViews>
viewsOf(const MultiResolutionCache::Hooks& hooks) {
  auto views = std::make_shared<MultiResolutionCache::Impl::HookViews>();
  views->files.sourceIdentityOverride = hooks.sourceIdentityOverride;
  views->files.levelSuffixOverride = hooks.levelSuffixOverride;
  views->develop.transformStateOverride = hooks.transformStateOverride;
  views->develop.isKnownLook = hooks.isKnownLook;
  views->develop.cameraProfileText = hooks.cameraProfileText;
  return views;
}

} // namespace multi_resolution_cache_detail

MultiResolutionCache::Impl::Impl(Config configuration)
    : config(std::move(configuration)), levelFiles(pm::path::normalized(config.rootPath)),
      sidecars(std::make_shared<pm::xmp::XMPSidecarManager>()) {
  cacheRoot = pm::path::normalized(config.rootPath);
  hooks = std::make_shared<const Hooks>(config.hooks);
  hookViews = multi_resolution_cache_detail::viewsOf(*hooks);
  ReadinessServices services;
  services.minimumCachedBytes = config.minimumCachedBytes;
  services.sourceIdentity = [this](const std::string& path) { return sourceIdentity(path); };
  services.isUnedited = [this](const std::string& path) {
    return currentTransformState(path) == XMPTransformState();
  };
  readiness = std::make_unique<SourceReadiness>(std::move(services));
  std::error_code ignored;
  std::filesystem::create_directories(cacheRoot, ignored); // writers report their own failures
  std::string error;
  if (!pm::platform::prepareCacheDirectory(cacheRoot, &error))
    pm::log::write("cache", "⚠️ CACHE: la radice non e' stata tolta dall'indice di Windows — " + error);
  if (config.monitorSources) monitor = config.fileMonitor ? config.fileMonitor : &FileMonitor::shared();
}

MultiResolutionCache::Impl::~Impl() {
  stop();
}

std::shared_ptr<const MultiResolutionCache::Hooks> MultiResolutionCache::Impl::currentHooks() const {
  std::lock_guard lock(hooksMutex);
  return hooks;
}

std::shared_ptr<const MultiResolutionCache::Impl::HookViews>
MultiResolutionCache::Impl::currentHookViews() const {
  std::lock_guard lock(hooksMutex);
  return hookViews;
}

void MultiResolutionCache::Impl::replaceHooks(const std::function<void(Hooks&)>& change) {
  if (!change) return;
  // Under the lock, so that two updates never lose one another; the old hooks stay valid for
  // whoever holds them.
  std::lock_guard lock(hooksMutex);
  Hooks copy = *hooks;
  change(copy);
  hookViews = multi_resolution_cache_detail::viewsOf(copy);
  hooks = std::make_shared<const Hooks>(std::move(copy));
}

// ---- Level files, develop state and readiness, each with the hooks of the moment ----

std::string MultiResolutionCache::Impl::levelSuffix(const std::string& path, const XMPTransformState& state,
                                                    bool skipHook) const {
  return levelFiles.levelSuffix(path, state, currentHookViews()->files, skipHook);
}
std::string MultiResolutionCache::Impl::metadataPath(const std::string& path, const XMPTransformState& state,
                                                     bool skipHook) const {
  return levelFiles.metadataPath(path, state, currentHookViews()->files, skipHook);
}
std::string MultiResolutionCache::Impl::cachedLevelPath(const std::string& path, Resolution level,
                                                        const XMPTransformState& state) const {
  return levelFiles.cachedLevelPath(path, level, state, currentHookViews()->files);
}
bool MultiResolutionCache::Impl::hasUsableLevel(const std::string& path, Resolution level,
                                                const XMPTransformState& state) const {
  return levelFiles.hasUsableLevel(path, level, state, currentHookViews()->files);
}
bool MultiResolutionCache::Impl::hasAnyUsableLevel(const std::string& path,
                                                   const XMPTransformState& state) const {
  return levelFiles.hasAnyUsableLevel(path, state, currentHookViews()->files);
}
std::optional<SourceIdentity> MultiResolutionCache::Impl::sourceIdentity(const std::string& path) const {
  return levelFiles.sourceIdentity(path, currentHookViews()->files);
}
std::optional<SourceFacts>
MultiResolutionCache::Impl::storedSourceFacts(const std::string& path, const XMPTransformState& state) const {
  return levelFiles.storedSourceFacts(path, state, currentHookViews()->files);
}
bool MultiResolutionCache::Impl::dropQuarterTurnedLevel(int32_t width, int32_t height,
                                                        const std::string& path, Resolution level) {
  return levelFiles.dropQuarterTurnedLevel(width, height, path, level, currentTransformState(path),
                                           currentHookViews()->files);
}
XMPTransformState MultiResolutionCache::Impl::currentTransformState(const std::string& path) const {
  return pm::cache::currentTransformState(path, *sidecars, currentHookViews()->develop);
}
bool MultiResolutionCache::Impl::isBelowCacheThreshold(const std::string& path, std::optional<int64_t> size) {
  return readiness->isBelowCacheThreshold(path, size);
}
bool MultiResolutionCache::Impl::failedRecently(const std::string& path) {
  return readiness->failedRecently(path);
}
void MultiResolutionCache::Impl::noteFailure(const std::string& path, int32_t weight,
                                             const std::string& reason) {
  readiness->noteFailure(path, weight, reason);
}
std::optional<CacheError> MultiResolutionCache::Impl::checkSourceReady(const std::string& path) {
  return readiness->checkSourceReady(path);
}

void MultiResolutionCache::Impl::start() {
  requestQueue = std::make_unique<TaskQueue>(0, 2);
  changeQueue = std::make_unique<TaskQueue>(1, 1);
  rotationQueue = std::make_unique<TaskQueue>(0, 1);
  backgroundRotationQueue = std::make_unique<TaskQueue>(1, 1);
  warmQueue = std::make_unique<TaskQueue>(2, 1);
  // Workers start as items are queued (notifyWork) and end once idle.
  if (startWorkers) workers = std::make_unique<OnDemandThreads>(size_t(workerCount() + focusedWorkerCount()));
  if (monitor) {
    std::weak_ptr<Impl> weak = weak_from_this();
    monitor->addClient(multi_resolution_cache_detail::kMonitorClientName, [weak](const std::string& changed) {
      auto self = weak.lock();
      if (!self || self->stopping.load()) return;
      self->changeQueue->post([weak, changed] {
        if (auto again = weak.lock()) again->onFileChanged(changed);
      });
    });
  }
  if (config.publishMediaFactsPaths) {
    const std::string root = cacheRoot;
    pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider(
        [root](const std::string& source) { return mediaFactsPath(root, source); });
  }
  if (config.pruneRawDecodeCache) scheduleRawDecodePrune(60);
}

void MultiResolutionCache::Impl::stop() {
  if (stopping.exchange(true)) return;
  if (monitor) monitor->removeClient(multi_resolution_cache_detail::kMonitorClientName);
  {
    // Dropped items (and their callbacks) are destroyed after the lock is released.
    std::deque<CacheWorkItem> singles;
    std::deque<BatchCacheWorkItem> batches;
    {
      std::lock_guard lock(queueMutex);
      singles.swap(singleQueue);
      batches.swap(batchQueue);
    }
    workAvailable.notify_all();
  }
  levelMemory.stop();
  // Taking each mutex first makes sure a thread about to wait sees the wake-up.
  { std::lock_guard lock(engineMutex); }
  engineFree.notify_all();
  { std::lock_guard lock(inFlightDevelopsMutex); }
  inFlightDevelopsChanged.notify_all();
  { std::lock_guard lock(rotationMutex); }
  rotationDone.notify_all();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(queueMutex);
    if (workers) threads = workers->takeAll();
  }
  joinAll(threads);
  for (TaskQueue* queue : {requestQueue.get(), changeQueue.get(), rotationQueue.get(),
                           backgroundRotationQueue.get(), warmQueue.get()})
    if (queue) queue->stop();
}

void MultiResolutionCache::Impl::post(Event event, const std::string& path) {
  std::vector<std::function<void(const std::string&)>> callbacks;
  {
    std::lock_guard lock(observersMutex);
    for (const auto& [name, observer] : observers) {
      const auto& callback = event == Event::level256Written ? observer.level256Written
                             : event == Event::invalidated   ? observer.invalidated
                                                             : observer.rotated;
      if (callback) callbacks.push_back(callback);
    }
  }
  if (callbacks.empty()) return;
  auto task = [callbacks = std::move(callbacks), path] {
    for (const auto& callback : callbacks) callback(path);
  };
  if (config.dispatchToUi)
    config.dispatchToUi(std::move(task));
  else
    task();
}

void MultiResolutionCache::Impl::scheduleRawDecodePrune(double seconds) {
  if (!changeQueue) return;
  std::weak_ptr<Impl> weak = weak_from_this();
  changeQueue->postAfter(seconds, [weak] {
    auto self = weak.lock();
    if (!self || self->stopping.load()) return;
    Governor& governor = self->config.governor ? *self->config.governor : Governor::shared();
    pm::decode::pruneRawDecodeCacheIfNeeded(governor.isForegroundBusy());
    self->scheduleRawDecodePrune(600);
  });
}

// ---- The public object ----

MultiResolutionCache::MultiResolutionCache(Config config) : impl_(std::make_shared<Impl>(std::move(config))) {
  impl_->start();
}

MultiResolutionCache::~MultiResolutionCache() {
  impl_->stop();
}

void MultiResolutionCache::addObserver(const std::string& name, Observer observer) {
  Observer old;
  {
    std::lock_guard lock(impl_->observersMutex);
    for (auto& entry : impl_->observers)
      if (entry.first == name) {
        old = std::exchange(entry.second, std::move(observer));
        return;
      }
    impl_->observers.emplace_back(name, std::move(observer));
  }
}

void MultiResolutionCache::removeObserver(const std::string& name) {
  std::vector<std::pair<std::string, Observer>> removed;
  std::lock_guard lock(impl_->observersMutex);
  auto& list = impl_->observers;
  for (auto it = list.begin(); it != list.end();) {
    if (it->first == name) {
      removed.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void MultiResolutionCache::notifyInvalidated(const std::string& path) {
  impl_->post(Impl::Event::invalidated, path);
}

void MultiResolutionCache::notifyRotated(const std::string& path) {
  impl_->post(Impl::Event::rotated, path);
}

void MultiResolutionCache::updateHooks(const std::function<void(Hooks&)>& change) {
  impl_->replaceHooks(change);
}

const std::string& MultiResolutionCache::cacheDirectory() const {
  return impl_->cacheRoot;
}

std::vector<MultiResolutionCache::LevelStatus> MultiResolutionCache::levelStatus(const std::string& path) {
  const XMPTransformState state = impl_->currentTransformState(path);
  std::vector<LevelStatus> out;
  for (Resolution level : allResolutions()) {
    LevelStatus status;
    status.resolution = level;
    const std::string file = impl_->cachedLevelPath(path, level, state);
    if (auto facts = pm::path::statusTimes(file)) {
      status.byteSize = facts->size;
      status.modified = facts->modificationTime;
    }
    status.usable = impl_->hasUsableLevel(path, level, state);
    out.push_back(status);
  }
  return out;
}

std::string MultiResolutionCache::cachedLevelPath(const std::string& path, Resolution level) {
  const XMPTransformState state = impl_->currentTransformState(path);
  return impl_->hasUsableLevel(path, level, state) ? impl_->cachedLevelPath(path, level, state)
                                                   : std::string();
}
LevelMap MultiResolutionCache::cachedLevelPaths(const std::string& path,
                                                const std::vector<Resolution>& levels) {
  const XMPTransformState state = impl_->currentTransformState(path);
  LevelMap out;
  for (Resolution level : levels)
    if (impl_->hasUsableLevel(path, level, state)) out[level] = impl_->cachedLevelPath(path, level, state);
  return out;
}
bool MultiResolutionCache::hasLevelFileForAnyDevelop(const std::string& path, int32_t levelPixels) {
  return impl_->levelFiles.hasLevelFileForAnyDevelop(path, levelPixels);
}
std::vector<std::pair<std::string, XMPTransformState>>
MultiResolutionCache::cachedDevelopStates(const std::string& path) {
  return impl_->levelFiles.cachedDevelopStates(path);
}
int64_t MultiResolutionCache::diskUsageBytes() {
  return impl_->levelFiles.diskUsageBytes();
}
int64_t MultiResolutionCache::cachedSourceCount() {
  return impl_->levelFiles.cachedSourceCount();
}
XMPTransformState MultiResolutionCache::currentTransformState(const std::string& path) {
  return impl_->currentTransformState(path);
}
bool MultiResolutionCache::isBelowCacheThreshold(const std::string& path, std::optional<int64_t> knownSize) {
  return impl_->isBelowCacheThreshold(path, knownSize);
}
bool MultiResolutionCache::hasUsableLevel(const std::string& path, Resolution level) {
  return impl_->isBelowCacheThreshold(path, std::nullopt) ||
         impl_->hasUsableLevel(path, level, impl_->currentTransformState(path));
}
bool MultiResolutionCache::hasUsableLevels(const std::string& path, const std::vector<Resolution>& levels) {
  if (impl_->isBelowCacheThreshold(path, std::nullopt)) return true;
  return impl_->levelFiles.hasUsableLevels(path, levels, impl_->currentTransformState(path),
                                           impl_->currentHookViews()->files);
}
bool MultiResolutionCache::failedRecently(const std::string& path) {
  return impl_->failedRecently(path);
}

void MultiResolutionCache::setViewerPhoto(const std::optional<std::string>& path) {
  impl_->setViewerPhoto(path);
}
void MultiResolutionCache::setSelection(const std::optional<std::string>& selected,
                                        const std::vector<std::string>& paths) {
  impl_->setSelection(selected, paths);
}
void MultiResolutionCache::setCurrentFolder(const std::optional<std::string>& folder) {
  impl_->setCurrentFolder(folder);
}
bool MultiResolutionCache::isIdle() {
  return impl_->isIdle();
}
void MultiResolutionCache::stopWorkers() {
  impl_->stop();
}
MultiResolutionCache::WorkCounts MultiResolutionCache::workCounts() {
  return impl_->workCounts();
}
std::vector<std::string> MultiResolutionCache::queueSnapshot(int limit) {
  return impl_->queueSnapshot(limit);
}
std::vector<std::string> MultiResolutionCache::queuedPaths() {
  return impl_->queuedPaths();
}
std::vector<std::string> MultiResolutionCache::queuedFolderKeys() {
  return impl_->queuedFolderKeys();
}
bool MultiResolutionCache::priorityWorkPending() {
  return impl_->priorityWorkPending();
}
bool MultiResolutionCache::hasForegroundWork() {
  return impl_->priorityWorkPending();
}
void MultiResolutionCache::installPacingHooks(PacingHooks pacing) {
  updateHooks([&pacing](Hooks& hooks) {
    hooks.noteDevelopSeconds = std::move(pacing.levelGenerated);
    hooks.holdBackgroundWork = std::move(pacing.editorRefreshDeferred);
    hooks.isUnderMemoryPressure = std::move(pacing.memoryUnderPressure);
    hooks.gridLevel = std::move(pacing.gridLevel);
  });
}
bool MultiResolutionCache::isViewerOrCurrentFolderPath(const std::string& path) {
  return impl_->isViewerOrCurrentFolderPath(path);
}

void MultiResolutionCache::loadIntoMemory(const std::string& path, Resolution level, Lane lane, int priority,
                                          ImageCompletion completion) {
  ImageKeyCompletion wrapped;
  if (completion)
    wrapped = [completion = std::move(completion)](ImagePtr image, std::optional<std::string>) {
      completion(std::move(image));
    };
  impl_->loadIntoMemory(path, level, lane, priority, 0, std::move(wrapped));
}
void MultiResolutionCache::loadIntoMemory(const std::string& path, Resolution level, Lane lane, int priority,
                                          ImageKeyCompletion completion) {
  impl_->loadIntoMemory(path, level, lane, priority, 0, std::move(completion));
}
ImagePtr MultiResolutionCache::loadCachedLevelNow(const std::string& path, Resolution level) {
  return impl_->loadCachedLevelNow(path, level);
}
void MultiResolutionCache::generateCache(const std::string& path, Resolution level, Lane lane, int priority,
                                         bool force, ResultCompletion completion, int attempt) {
  impl_->generateCache(path, level, lane, priority, force, std::move(completion), attempt);
}
void MultiResolutionCache::generateAllCachesInBatch(const std::string& path,
                                                    const std::vector<Resolution>& levels, Lane lane,
                                                    int priority, bool force, LevelReady levelReady,
                                                    BatchCompletion completion) {
  impl_->generateAllCachesInBatch(path, levels, lane, priority, force, std::move(levelReady),
                                  std::move(completion));
}
void MultiResolutionCache::cancelPrefetchWork() {
  impl_->cancelPrefetchWork();
}
void MultiResolutionCache::cancelQueuedVisibleWork(const std::string& folder,
                                                   const std::optional<std::string>& label) {
  impl_->cancelQueuedVisibleWork(folder, label);
}
void MultiResolutionCache::cancelQueuedWork(const std::string& root) {
  impl_->cancelQueuedWork(root);
}

} // namespace pm::cache
