// SPDX-License-Identifier: GPL-3.0-or-later
// The inside of the favourite thumbnail store, shared by its file half and its refresh half.
//
// Threads: `states`, `inFlight` and every Gather are touched only on workQueue; the files are read
// and written only on ioQueue; `previews` is guarded by previewsMutex and the invalidation batch by
// pendingMutex. No code holds both locks or calls out while holding one.
#pragma once

#include "cache/delayed_task_queue.h"
#include "cache/favorite_thumbnail_store.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::cache {

using FavoriteImage = std::shared_ptr<const vxlib::imageio::Image>;

// What the store last saw of one favourite; a missing state reads as all empty.
struct FavoriteState {
  std::vector<std::string> candidates; // photos shown, newest first (at most four)
  std::vector<int64_t> stamps;         // their modification times, ns since 1970
  std::optional<int64_t> folderStamp;  // the favourite's own modification time when looked at
  bool settled = false;                // that time could be trusted
  double lookedAt = 0;                 // steady seconds of the latest look
  bool hasImage = false;
  int64_t count = 0;
  int64_t bytes = 0;
  FavoriteImage image;
  std::optional<double> gatheredAt; // wall seconds at which the shown photos were listed
};

struct FavoriteCandidate {
  std::string path;
  int64_t stamp = 0;
};

struct CandidateListing {
  std::vector<FavoriteCandidate> candidates;
  int64_t count = 0;
  int64_t bytes = 0;
  bool exact = true; // count and bytes cover the whole tree (or come from Config::countPhotos)
};

// The tile answers of one refresh, one slot per candidate.
struct FavoriteGather {
  std::vector<FavoriteImage> images;
  uint64_t remaining = 0;
};

struct RefreshContext {
  FavoriteThumbnailStore::Impl* impl = nullptr;
  std::string key;
  std::string path;
  std::vector<std::string> candidates;
  std::vector<int64_t> stamps;
  std::optional<int64_t> folderStamp;
  bool settled = false;
  double wall = 0;
  int64_t count = 0;
  int64_t bytes = 0;
  std::shared_ptr<FavoriteGather> gather;
};

struct FavoriteThumbnailStore::Impl : std::enable_shared_from_this<Impl> {
  struct PendingFolder {
    std::string folder;
    std::vector<std::string> photos;
  };

  explicit Impl(Config configIn);
  // Stops ioQueue, then workQueue, before anything else goes.
  ~Impl();

  // File half.
  void loadPersistedOnQueue(const std::vector<std::string>& paths);
  void writeFiles(const FavoritePreview& preview, const std::string& key, const std::string& path);
  void notifyChanged(const std::string& path);
  void commit(const FavoritePreview& preview, const std::string& key, const std::string& path);
  void persist(const FavoritePreview& preview, const std::string& key, const std::string& path);
  std::string basePath(const std::string& key) const;
  std::string previewFilePath(const std::string& key) const;

  // Refresh half.
  void postWork(DelayedTaskQueue::Task task, double delaySeconds = 0);
  void refreshOnQueue(const std::string& path, bool force);
  CandidateListing gatherCandidates(const std::string& path, size_t maximum);
  void countNested(const std::string& path, int64_t& count, int64_t& bytes);
  void tileArrived(const RefreshContext& context, size_t slot, FavoriteImage image);
  void finishGather(const RefreshContext& context);
  void noteCacheInvalidated(std::string_view photoPath);
  void flushInvalidations();
  void recheckInvalidated(const std::string& folder, const std::vector<std::string>& photos);

  double steadyNow() const;
  double wallNow() const;

  // The store whose workQueue task runs on this thread, if any: answers that come back on that
  // thread need no weak reference, as the store cannot go while its own task runs.
  static thread_local const Impl* runningOnWorkQueue;

  Config config;
  const pm::decode::PreviewCodec* codec = nullptr;
  FileStatusCache* fileStatus = nullptr;

  mutable std::mutex previewsMutex;
  std::unordered_map<std::string, FavoritePreview> previews;

  std::unordered_map<std::string, FavoriteState> states; // workQueue only
  std::unordered_set<std::string> inFlight;              // workQueue only

  std::mutex pendingMutex;
  std::unordered_map<std::string, PendingFolder> pendingInvalidations;
  bool flushScheduled = false;

  // Declared last so that they are made after, and (stopped explicitly in ~Impl) gone before,
  // everything their tasks touch.
  DelayedTaskQueue workQueue{1};
  DelayedTaskQueue ioQueue{1};
};

} // namespace pm::cache
