// SPDX-License-Identifier: GPL-3.0-or-later
// The folder preview cache's state and work, shared by its request/storage half and its
// generation/walk/refresh half.
//
// Locks: stateMutex, waitersMutex, failureMutex and generationMutex are never held together, and
// no callback, codec call, file access or governor call runs under any of them. Jobs on the
// cache's own queues hold a plain pointer (the queues stop before the state goes); work that may
// outlive the cache holds a weak pointer.
#pragma once

#include "cache/delayed_task_queue.h"
#include "cache/folder_preview_cache.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::cache {

class FolderPreviewCache::Impl : public std::enable_shared_from_this<FolderPreviewCache::Impl> {
public:
  // One awaited image, shared by the waiting thread and the callback that fills it, so a late
  // delivery after the wait gave up is harmless.
  class Waiter {
  public:
    void deliver(Icon image);
    // True once delivered; false when the queue stops or the seconds pass first.
    bool wait(DelayedTaskQueue& queue, double seconds);
    Icon image();

  private:
    std::mutex mutex_;
    std::condition_variable delivered_;
    bool done_ = false;
    Icon image_;
  };

  struct Composite {
    Icon image;
    bool retryable = true; // false: the folder has no photo to show
    std::vector<std::string> sources;
  };

  explicit Impl(Config config);
  ~Impl();

  // Stops the walk, refresh, generation and request queues in that order (idempotent).
  void shutdown();

  // Requests and storage.
  void getPreview(const std::string& path, bool prewarm, Callback callback);
  bool isGivenUp(const std::string& key);
  void clear();
  void requestJob(const std::string& path, const std::string& key, bool prewarm);
  void generationJob(const std::string& path, const std::string& key);
  void finishComposite(const std::string& path, const std::string& key, Icon image,
                       std::vector<std::string> sources, bool retryable);
  void remember(const std::string& key, const std::string& path, Icon image); // under stateMutex
  void deliverToWaiters(const std::string& key, Icon image);
  Icon loadFromDisk(const std::string& path);
  void writeComposite(const vxlib::imageio::Image& image, const std::string& path,
                      const std::optional<FolderSignature>& signature);
  std::string fileBase(const std::string& path) const;
  std::string iconPath(const std::string& path) const;
  std::string signaturePath(const std::string& path) const;

  // Generation, the walk ahead and refresh.
  Composite generateCompositeIcon(const std::string& folder);
  void preGenerateTree(const std::string& root, int32_t maxDepth, int32_t maxCount);
  void stopCrawl();
  void crawl(const std::string& root, int32_t maxDepth, int32_t maxCount, int32_t generation);
  bool crawlIsCurrent(int32_t generation);
  bool isKnown(const std::string& key); // in memory or given up
  void noteCacheInvalidated(const std::string& photo);
  void refreshComposites(const std::string& photo);

  Config config;
  const pm::decode::PreviewCodec* codec = nullptr;
  Governor* governor = nullptr;

  std::mutex stateMutex;
  std::unordered_map<std::string, Icon> images;
  std::deque<std::string> imageOrder;
  std::unordered_map<std::string, std::vector<std::string>> sourcesByFolder;
  std::unordered_map<std::string, std::string> pathsByKey;

  std::mutex waitersMutex;
  std::unordered_map<std::string, std::vector<Callback>> waiters;

  std::mutex failureMutex;
  std::unordered_set<std::string> givenUp;
  std::unordered_map<std::string, int32_t> failureCounts;

  std::mutex generationMutex;
  int32_t generation = 0;

  // Declared last so that they stop first, in reverse order: walk, refresh, generation, request.
  DelayedTaskQueue requestQueue{1};
  DelayedTaskQueue generateQueue{2};
  DelayedTaskQueue refreshQueue{1};
  DelayedTaskQueue crawlQueue{1};
};

// Icons kept in memory.
constexpr size_t kFolderPreviewMemoryLimit = 100;
// Failed compositions after which a folder is given up.
constexpr int32_t kFolderPreviewFailureLimit = 3;

} // namespace pm::cache
