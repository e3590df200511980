// SPDX-License-Identifier: GPL-3.0-or-later
// The texture preloader's state: its warm-image store and its pass record (the preloader's files
// and the cache's tests reach it; nothing else should).
#pragma once

#include "cache/texture_preloader.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace pm::cache {

class TexturePreloader::Impl {
public:
  struct PreloadJob {
    std::vector<std::string> paths;
    std::string folderName;
    int32_t passId = 0;
    double startedAt = 0; // steady seconds
  };

  explicit Impl(Config config);

  double now() const;

  // --- the store (storeMutex) -----------------------------------------------------------------
  ImagePtr warmImage(const std::string& path, int32_t pixelSize);
  void forget(const std::string& path);
  void noteVisibleRange(int32_t visibleCount, int32_t centreIndex);
  void clearAll();
  // False when the image was loaded across a forget of its key or a clear (seqAtStart is the
  // touchSeq read before the load began).
  bool storeWarm(ImagePtr image, const std::string& key, int32_t pixelSize, uint64_t seqAtStart);
  // The 512 map's cap for the largest visible count so far.
  static int32_t cap512(int32_t maxVisible);
  // The 512 window [first, last) over n images.
  static std::pair<int32_t, int32_t> window512(int32_t n, int32_t visibleCentre, int32_t maxVisible);

  // --- the passes (passMutex) -----------------------------------------------------------------
  void preloadFolder(const std::vector<std::string>& paths, const std::string& folder);
  void reset();
  void workerMain();
  void stop();
  void memoryCheck();
  void handleMemoryPressure();
  void runPass(const PreloadJob& job);
  // False when the pass was superseded (or the worker stops) before the range ended.
  bool preloadLevel(const PreloadJob& job, const std::vector<std::string>& keys, int32_t first, int32_t last,
                    int32_t size, const char* label);
  void publishProgress();
  // Whether the job's pass is still the current one and the worker is not stopping.
  bool passIsCurrent(int32_t passId);

  std::weak_ptr<Impl> self;
  PreloaderCacheOperations* cache = nullptr;
  std::unique_ptr<PreloaderCacheOperations> ownedAdapter; // over Config::cache
  std::function<void(std::function<void()>)> post;
  int32_t memoryLoadThreshold = 0;
  int32_t memoryLoadHysteresis = 0;
  double memoryCheckInterval = 0;
  std::function<pm::platform::MemoryStatus()> memoryStatus;
  std::function<double()> clock;

  std::mutex storeMutex;
  std::unordered_map<std::string, ImagePtr> warm256;
  std::unordered_map<std::string, ImagePtr> warm512;
  uint64_t touchSeq = 0;
  std::unordered_map<std::string, uint64_t> touchedAt;
  uint64_t clearedAtSeq = 0;
  int32_t maxVisible = 0;
  int32_t visibleCentre = 0;
  std::unordered_map<std::string, int32_t> folderOrder;
  std::unordered_map<std::string, int32_t> evictedSinceLog;
  bool evictionLogged = false;
  double lastEvictionLogAt = 0;

  std::mutex passMutex;
  std::condition_variable passChanged;
  int32_t passId = 0;
  bool passRunning = false;
  bool hasFolder = false;
  std::string currentFolderKey;
  Progress progress;
  std::optional<PreloadJob> pendingJob;
  bool stopping = false;

  std::mutex callbackMutex;
  std::function<void(Progress)> onProgress;
  std::function<void()> onMemoryPressure;

  std::mutex workerMutex; // guards the handle: stop may run on two threads at once
  std::thread worker;

  // The worker's alone.
  bool memoryChecked = false;
  bool underPressure = false;
  double lastMemoryCheckAt = 0;

private:
  // Under storeMutex; the message to log, or empty.
  std::string evictFar(std::unordered_map<std::string, ImagePtr>& map, int32_t cap, int64_t byteCap,
                       const std::string& label);
};

} // namespace pm::cache
