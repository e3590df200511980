// SPDX-License-Identifier: GPL-3.0-or-later
// The search indexer: keeps the index store in step with the library. The folder model's walks
// reach it through its search hooks, single changes through its public operations; one serial
// queue ("pm.search.ingest") applies them in order, one worker thread reads the metadata of new
// and changed photos and then runs the vision analysis, giving way to the user and the thumbnail
// cache.
//
// Every operation may be called from any thread except stop and the destructor, which must not
// run on the worker. The indexer's mutex is never held across a store call or a Config function.
// Waits read the folder model's clock (pm::model::clock()).
#pragma once

#include "model/folder_manager_hooks.h"
#include "model/work_queues.h"
#include "search/search_index.h"
#include "search/search_vocabulary.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pm::model {
class PrefsStore;
}

namespace pm::search {

class SearchIndexer : public pm::model::FolderManagerSearchHooks {
public:
  using Status = SearchIndexerStatus;

  struct Config {
    // Results of analyze: done (the record is written), retryLater (offered again after 600 s),
    // failed (the row gets the error). Any other value leaves the photo untouched.
    enum Analysis : int32_t { done = 0, retryLater = 1, failed = 2 };

    SearchIndex* index = nullptr;                           // not owned; null or closed: no work
    pm::model::PrefsStore* prefs = nullptr;                 // null: indexing and vision on
    std::function<std::optional<double>()> backgroundPause; // a value: the user is busy
    std::function<bool()> cacheIdle;                        // false: the cache has queued work
    std::function<bool()> beginBackgroundTask;              // false: not now
    std::function<void()> endBackgroundTask;
    std::function<bool()> visionFullSpeed;
    std::function<std::optional<SearchMetaRecord>(const std::string& path)> readMetadata;
    // The modification time of the photo's sidecar now, 0 without one (seconds since 1970).
    std::function<double(const std::string& path)> sidecarTime;
    std::function<int32_t()> visionParts; // 1 text, 2 faces, 4 labels and feature print
    std::function<int32_t(const std::string& path, int32_t wanted, SearchVisionRecord& record,
                          std::string& error)>
        analyze;
    std::function<bool(const std::string& path)> isUnavailable;
    std::function<std::string(const std::string& path)> volumeRootOf;
    std::function<bool(const std::string& root)> isVolumeMounted;
    std::function<void(const std::string& folder)> filesDiscovered;
    std::function<void()> statusChanged;
    std::function<void()> indexChanged;
    std::function<void(const std::string& line)> log;
  };

  // Batch sizes, paces and waits of the worker.
  static constexpr int32_t kMetadataBatch = 50;
  static constexpr double kMetadataPerSecond = 50;
  static constexpr int32_t kRowsPerIndexChange = 500;
  static constexpr double kIndexChangePause = 0.5;
  static constexpr double kMaxPauseWait = 5;
  static constexpr double kCacheBusyWait = 1;
  static constexpr double kGovernorWait = 0.5;
  static constexpr int32_t kVisionBatchFull = 16;
  static constexpr int32_t kVisionBatch = 8;
  static constexpr double kVisionPace = 0.25;
  static constexpr double kVisionRetrySeconds = 600;
  static constexpr double kIdleVisionWait = 2;
  static constexpr int32_t kIdleVisionRounds = 20;
  static constexpr size_t kPriorityFolders = 3;

  explicit SearchIndexer(Config config);
  ~SearchIndexer() override;
  SearchIndexer(const SearchIndexer&) = delete;
  SearchIndexer& operator=(const SearchIndexer&) = delete;

  // Ends the ingest queue (queued jobs dropped) and the worker. Idempotent.
  void stop();
  // Refreshes the status and wakes the worker (preferences or vision providers changed).
  void kick();
  void noteFileChanged(const std::string& path);
  void noteMetadataChanged(const std::string& path);
  void noteRenamed(const std::string& from, const std::string& to);
  // Empties the index and asks the folder model to walk every library root again (and to list the
  // open folder again); until that walk has been taken in and its photos read, status() says
  // rebuilding.
  void rebuildIndex();
  void rebuildVisionIndex();
  Status status() const;
  bool indexingEnabled() const;
  bool visionEnabled() const;
  // The priority folders, most recent first (tests and the inspector).
  std::vector<std::string> priorityFolders() const;

  // The folder model's hooks.
  void setLibraryRoots(const std::vector<std::string>& roots, bool apply) override;
  void prioritize(const std::string& folder, const std::vector<SearchFileStub>& files) override;
  void setRootAvailable(const std::string& root, bool available) override;
  void setVolumeAvailable(const std::string& mountPoint, bool available) override;
  void discover(const std::vector<SearchFileStub>& files, const std::string& folder) override;
  void reconcile(const std::vector<SearchFileStub>& files, const std::vector<std::string>& roots) override;
  // Each path as the disk has it now: a sidecar's photos are read again; a photo that exists is
  // added or, when changed, read again; a path that is gone leaves the index with everything
  // below it; a folder that appeared asks for a walk.
  void filesChanged(const std::vector<std::string>& paths) override;
  void setLibraryWalker(std::function<void()> walk) override;

  // Blocks until the ingest queue has run every job posted so far and the worker sleeps with
  // nothing pending (tests and the command-line tool). Not from the worker or the ingest queue.
  void waitUntilIdle();

private:
  void post(std::function<void()> job);
  bool accepting() const;
  bool storeUsable() const;
  void ensureWorker();
  void refreshStatus(bool forced);
  bool waitFor(double seconds);
  bool userBusy();
  void drainChangedFiles();
  void applyDiskChanges(const std::vector<std::string>& paths);
  void askForWalk();
  void endRebuildIfDone(bool metadataLeft);
  // Reads again the photos whose sidecar appeared, changed or went while nobody was watching
  // (the program was not running, or the folder was not followed): every read photo, or those
  // of one opened folder.
  void recheckSidecars(const std::optional<std::string>& under = {});
  void workerBody();
  void runPasses();
  // False when the pass must return (stopping).
  bool metadataBatch(const std::vector<SearchFileStub>& batch);
  bool visionPass(const std::vector<std::string>& folders, bool onlyPriority);
  void skipUnavailable(const std::string& path);
  bool prefOn(const char* key) const;
  void log(const std::string& line) const;

  Config config_;
  pm::model::SerialQueue ingest_{"pm.search.ingest"};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  std::atomic<bool> stopping_{false};
  bool workPending_ = false;
  bool running_ = false;
  bool inCycle_ = false; // from taking the work to the status refresh after it
  bool analysing_ = false;
  std::vector<std::string> priorityFolders_;
  std::optional<std::vector<std::string>> libraryRoots_;
  std::function<void()> libraryWalker_;
  bool rebuilding_ = false;        // from the wipe until the walk is in and read
  bool rebuildAwaitsWalk_ = false; // the wipe's walk has not been taken in yet
  std::map<std::string, bool> changedFiles_;
  bool drainPosted_ = false;
  int32_t idleVisionRounds_ = 0;  // the worker's only
  int32_t sinceIndexChanged_ = 0; // the worker's only
  double statusAt_ = 0;
  double statusCost_ = 0;
  Status status_;
};

// The path lies below the root: root plus "/" (unless it ends with one) is a proper prefix of
// the path, compared byte for byte.
bool isPathUnder(const std::string& path, const std::string& root);

} // namespace pm::search
