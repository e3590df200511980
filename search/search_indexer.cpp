// SPDX-License-Identifier: GPL-3.0-or-later
// The search indexer's operations, hooks, ingest jobs and status snapshot (the worker's passes
// are in search_indexer_loop.cpp).
#include "search/search_indexer.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "model/prefs_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <utility>

namespace pm::search {

namespace {

// Media files get no rows through the two hooks that call this. The order of the rest is kept, and
// the result may be empty, which callers check before they post a job.
std::vector<SearchFileStub> withoutMedia(const std::vector<SearchFileStub>& files) {
  std::vector<SearchFileStub> kept;
  kept.reserve(files.size());
  for (const SearchFileStub& file : files)
    if (!pm::filetypes::isMediaFile(file.path)) kept.push_back(file);
  return kept;
}

// Reads the steady clock directly, while the waits and the status throttle go by the model's
// clock. It measures what a count query really cost.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// With root "/a", "/a/b" is under it, but "/ab/c" and "/a" itself are not. Callers that want the
// root included test for equality as well. An empty root becomes "/", so it matches every longer
// absolute path.
bool isPathUnder(const std::string& path, const std::string& root) {
  std::string prefix = root;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

SearchIndexer::SearchIndexer(Config config) : config_(std::move(config)) {
  // The first count and the start of the worker run on the ingest queue, so constructing the
  // indexer does not query the index on the caller's thread.
  post([this] {
    refreshStatus(true);
    ensureWorker();
  });
}

SearchIndexer::~SearchIndexer() {
  stop();
}

void SearchIndexer::stop() {
  // The exchange lets only the first caller through, so the destructor's call after an explicit
  // stop does nothing.
  if (stopping_.exchange(true)) return;
  {
    // Taking the mutex before notifying closes a gap: a waiter has either not yet tested stopping_
    // and will see it, or is already asleep and gets the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  // The queue ends before the worker is joined, because its jobs call ensureWorker, which may
  // still be creating the thread.
  ingest_.stop();
  if (worker_.joinable()) worker_.join();
}

void SearchIndexer::post(std::function<void()> job) {
  ingest_.post(std::move(job));
}

void SearchIndexer::log(const std::string& line) const {
  if (config_.log) config_.log(line);
}

// Without a preference store, or with no value stored for the key, the answer is on. Only a stored
// false turns a feature off.
bool SearchIndexer::prefOn(const char* key) const {
  if (!config_.prefs) return true;
  const std::optional<bool> value = config_.prefs->getBool(key);
  return !value || *value;
}

bool SearchIndexer::indexingEnabled() const {
  return config_.index && config_.index->isOpen() && prefOn("KQSearchIndexingEnabled");
}

bool SearchIndexer::visionEnabled() const {
  return prefOn("KQSearchVisionEnabled");
}

// Gate for hooks that feed the index. It is tested on the caller's thread before posting, so a
// change reported while indexing is off is dropped, not kept for later.
bool SearchIndexer::accepting() const {
  return !stopping_.load() && indexingEnabled();
}

// Weaker than accepting(): preferences are not asked, so wipes and availability switches still
// reach the store while indexing is switched off.
bool SearchIndexer::storeUsable() const {
  return !stopping_.load() && config_.index;
}

void SearchIndexer::kick() {
  if (stopping_.load()) return;
  // Posted even when indexing is off, so that the status follows the changed preference.
  // ensureWorker makes its own check before it starts or wakes anything.
  post([this] {
    refreshStatus(true);
    ensureWorker();
  });
}

void SearchIndexer::noteFileChanged(const std::string& path) {
  if (!accepting()) return;
  bool postDrain = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new path starts as false and repeated changes fall on the same entry, so a file saved ten
    // times before the drain is reset once.
    bool& full = changedFiles_[path];
    if (!pm::filetypes::isSidecarFile(path)) full = true;
    // Only the call that finds no drain queued posts one. A thousand changes in a burst make one
    // job.
    if (!drainPosted_) postDrain = drainPosted_ = true;
  }
  if (postDrain) post([this] { drainChangedFiles(); });
}

void SearchIndexer::drainChangedFiles() {
  std::map<std::string, bool> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping the map and clearing the flag under one lock means a path noted from here on goes
    // into the fresh map and posts its own drain, so none is left behind.
    changed.swap(changedFiles_);
    drainPosted_ = false;
  }
  for (const auto& [path, full] : changed) {
    if (pm::filetypes::isSidecarFile(path))
      config_.index->resetStemSiblings(path);
    else
      config_.index->resetFile(path, full);
  }
  ensureWorker();
}

void SearchIndexer::noteMetadataChanged(const std::string& path) {
  if (!accepting()) return;
  post([this, path] {
    config_.index->resetFile(path, false);
    ensureWorker();
  });
}

void SearchIndexer::noteRenamed(const std::string& from, const std::string& to) {
  if (!accepting()) return;
  // Going through the same serial queue keeps the rename in order with resets posted before and
  // after it for either path.
  post([this, from, to] { config_.index->rename(from, to); });
}

void SearchIndexer::rebuildIndex() {
  if (!storeUsable()) return;
  post([this] {
    config_.index->wipeAll();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Both flags are set under one lock. The worker must not see rebuilding_ alone: the index
      // has just been emptied, so its next pass finds no metadata to read and would end the
      // rebuild before the walk has delivered anything.
      rebuilding_ = true;
      // Without roots or a model to walk them nothing will come: the rows come back as folders
      // are opened.
      rebuildAwaitsWalk_ = libraryWalker_ && libraryRoots_ && !libraryRoots_->empty();
    }
    log("SearchIndexer: index emptied for a rebuild; walking the library again");
    if (config_.indexChanged) config_.indexChanged();
    refreshStatus(true);
    askForWalk();
    ensureWorker();
  });
}

void SearchIndexer::askForWalk() {
  std::function<void()> walk;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The walker is copied under the lock and called outside it, since a walk may lead back into
    // hooks such as discover, which take the same mutex.
    walk = libraryWalker_;
  }
  if (walk) walk();
}

void SearchIndexer::setLibraryWalker(std::function<void()> walk) {
  std::lock_guard<std::mutex> lock(mutex_);
  libraryWalker_ = std::move(walk);
}

// Called by the worker once a metadata pass found nothing (left) to read.
void SearchIndexer::endRebuildIfDone(bool metadataLeft) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty metadata pass alone is no proof of the end: the walk must have been taken in too.
    // Outside a rebuild this returns at once, so the worker may call it after every empty batch.
    if (!rebuilding_ || rebuildAwaitsWalk_ || metadataLeft) return;
    rebuilding_ = false;
  }
  log("SearchIndexer: rebuild done");
  refreshStatus(true);
}

void SearchIndexer::recheckSidecars(const std::optional<std::string>& under) {
  if (!config_.sidecarTime) return;
  int32_t changed = 0;
  // The worker is not woken here, so callers call ensureWorker afterwards. A sidecar deleted since
  // it was read has time 0 now against, say, 1000 known, which differs and resets its photo just
  // as an edit would.
  for (const auto& [path, known] : config_.index->readSidecarTimes(under)) {
    if (stopping_.load()) return;
    // An opened folder: its own photos (its subfolders are not listed with it).
    if (under && pm::path::parent(path) != *under) continue;
    // Times within 2 ms are one version of the file, as for the photos themselves.
    if (std::abs(config_.sidecarTime(path) - known) < 0.002) continue;
    config_.index->resetFile(path, false);
    ++changed;
  }
  if (changed > 0)
    log("SearchIndexer: " + std::to_string(changed) + " sidecars changed since they were read");
}

void SearchIndexer::filesChanged(const std::vector<std::string>& paths) {
  if (!accepting() || paths.empty()) return;
  post([this, paths] { applyDiskChanges(paths); });
}

void SearchIndexer::applyDiskChanges(const std::vector<std::string>& paths) {
  // Asked again because the preference may have been switched off while the job stood in the
  // queue.
  if (!indexingEnabled()) return;
  std::vector<std::string> roots;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (libraryRoots_) roots = *libraryRoots_;
  }
  std::vector<SearchFileStub> present;
  std::vector<std::string> gone;
  bool folderAppeared = false;
  std::string someFolder;
  for (const std::string& path : paths) {
    if (pm::filetypes::isSidecarFile(path)) {
      // Made, changed or removed: its photos are read again either way.
      config_.index->resetStemSiblings(path);
      continue;
    }
    std::error_code error;
    // The error_code overload reports a failure through the status instead of throwing, and it
    // follows symbolic links, so a link to a folder counts as a folder.
    const std::filesystem::file_status st = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(st)) {
      folderAppeared = true;
    } else if (std::filesystem::is_regular_file(st)) {
      if (!pm::filetypes::isSupportedFile(path) || pm::filetypes::isMediaFile(path)) continue;
      SearchFileStub file;
      file.path = path;
      // The first matching root in list order becomes the file's folder. A file outside all of
      // them keeps the field as it was created.
      for (const std::string& root : roots)
        if (path == root || isPathUnder(path, root)) {
          file.folder = root;
          break;
        }
      file.modificationTime = pm::path::modificationTime(path).value_or(0);
      file.size = int64_t(pm::path::fileSize(path).value_or(0));
      present.push_back(std::move(file));
      // Only the last added or removed photo's parent survives the loop, and one notification is
      // sent for the whole batch, not one per folder.
      someFolder = pm::path::parent(path);
    } else if (!std::filesystem::exists(st)) {
      gone.push_back(path);
      someFolder = pm::path::parent(path);
    }
  }
  const int32_t removed = gone.empty() ? 0 : config_.index->removeFiles(gone);
  if (!present.empty()) config_.index->upsertPrioritized(present);
  if (removed > 0 || !present.empty()) {
    log("SearchIndexer: followed the disk: " + std::to_string(present.size()) + " photos added or changed, " +
        std::to_string(removed) + " rows gone");
    if (config_.indexChanged) config_.indexChanged();
    refreshStatus(true);
    ensureWorker();
    // A search on screen is run again, so that it shows what the disk now holds.
    if (config_.filesDiscovered) config_.filesDiscovered(someFolder);
  } else {
    // Batches with only sidecars end up here: no rows came or went, but their photos were reset
    // and the worker has to read them.
    ensureWorker();
  }
  if (folderAppeared) askForWalk();
}

void SearchIndexer::rebuildVisionIndex() {
  if (!storeUsable()) return;
  post([this] {
    config_.index->wipeVision();
    refreshStatus(true);
    ensureWorker();
  });
}

SearchIndexer::Status SearchIndexer::status() const {
  // Returns the last snapshot under the lock without querying the store, so it can be called
  // often. refreshStatus is what renews it.
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

std::vector<std::string> SearchIndexer::priorityFolders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return priorityFolders_;
}

void SearchIndexer::setLibraryRoots(const std::vector<std::string>& roots, bool apply) {
  if (stopping_.load()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored at once, even when apply is false, so that discover filters by the new roots before
    // any queued job has run.
    libraryRoots_ = roots;
  }
  if (!apply || !config_.index) return;
  post([this, roots] {
    const int32_t n = config_.index->applyLibraryRoots(roots);
    if (n < 1) return;
    log("SearchIndexer: " + std::to_string(n) +
        " rows outside the favourites switched off (they stay in the index)");
    if (config_.indexChanged) config_.indexChanged();
    refreshStatus(true);
  });
}

void SearchIndexer::setRootAvailable(const std::string& root, bool available) {
  if (!storeUsable()) return;
  post([this, root, available] {
    const int32_t n = config_.index->setRootAvailable(root, available);
    log(std::string("SearchIndexer: ") + (available ? "switched on " : "switched off ") + std::to_string(n) +
        " rows under " + root);
    // Nothing switched means no listener needs to hear of it. The worker is woken only when rows
    // come back, as switching off adds no candidates.
    if (n < 1) return;
    if (config_.indexChanged) config_.indexChanged();
    refreshStatus(true);
    if (available) ensureWorker();
  });
}

void SearchIndexer::setVolumeAvailable(const std::string& mountPoint, bool available) {
  if (!storeUsable()) return;
  post([this, mountPoint, available] {
    config_.index->setVolumeAvailable(mountPoint, available);
    refreshStatus(true);
    if (available) ensureWorker();
  });
}

void SearchIndexer::prioritize(const std::string& folder, const std::vector<SearchFileStub>& files) {
  if (!accepting()) return;
  std::vector<SearchFileStub> kept = withoutMedia(files);
  if (kept.empty()) return;
  post([this, folder, kept = std::move(kept)] {
    if (!indexingEnabled()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Removing the folder before inserting it in front avoids duplicates and keeps the latest
      // first. With A, B, C held, opening B gives B, A, C; opening D then gives D, B, A and drops
      // C.
      priorityFolders_.erase(std::remove(priorityFolders_.begin(), priorityFolders_.end(), folder),
                             priorityFolders_.end());
      priorityFolders_.insert(priorityFolders_.begin(), folder);
      if (priorityFolders_.size() > kPriorityFolders) priorityFolders_.resize(kPriorityFolders);
    }
    config_.index->upsertPrioritized(kept);
    recheckSidecars(folder);
    refreshStatus(true);
    ensureWorker();
  });
}

void SearchIndexer::discover(const std::vector<SearchFileStub>& files, const std::string& folder) {
  if (!accepting() || files.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Until roots have been set, every folder is accepted. Once they are set, even to an empty
    // list, a folder outside them is ignored.
    if (libraryRoots_) {
      const bool inside =
          std::any_of(libraryRoots_->begin(), libraryRoots_->end(),
                      [&](const std::string& root) { return folder == root || isPathUnder(folder, root); });
      if (!inside) return;
    }
  }
  std::vector<SearchFileStub> kept = withoutMedia(files);
  if (kept.empty()) return;
  post([this, folder, kept = std::move(kept)] {
    const int32_t n = config_.index->insertDiscovered(kept);
    if (n < 1) return;
    log("SearchIndexer: +" + std::to_string(n) + " new files from the walk of " +
        pm::path::lastComponent(folder) + " (batch of " + std::to_string(kept.size()) + ")");
    // Not forced, because a walk delivers many batches and counting after each would be costly.
    // The throttle in refreshStatus spaces them out.
    refreshStatus(false);
    ensureWorker();
    if (config_.filesDiscovered) config_.filesDiscovered(folder);
  });
}

void SearchIndexer::reconcile(const std::vector<SearchFileStub>& files,
                              const std::vector<std::string>& roots) {
  if (!accepting()) return;
  if (files.empty()) {
    // An empty library's walk: a rebuild waits for nothing more.
    post([this] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        rebuildAwaitsWalk_ = false;
      }
      ensureWorker();
    });
    return;
  }
  post([this, files, roots] {
    std::vector<std::string> volumes{std::string()};
    for (const std::string& root : roots) {
      const std::string volume = config_.volumeRootOf ? config_.volumeRootOf(root) : std::string();
      // A volume known to be unmounted is left off the list given to the store. Without an
      // isVolumeMounted function, each volume found counts as mounted.
      if (!volume.empty() && (!config_.isVolumeMounted || config_.isVolumeMounted(volume)))
        volumes.push_back(volume);
    }
    std::vector<SearchFileStub> list;
    list.reserve(files.size());
    for (const SearchFileStub& file : files) {
      if (pm::filetypes::isMediaFile(file.path)) continue;
      // The stub is copied so its folder can be worked out anew from these roots. With "/a" listed
      // before "/a/b", the file "/a/b/c.jpg" gets "/a".
      SearchFileStub copy = file;
      copy.folder.clear();
      for (const std::string& root : roots)
        if (file.path == root || isPathUnder(file.path, root)) {
          copy.folder = root;
          break;
        }
      list.push_back(std::move(copy));
    }
    if (list.empty()) return;
    config_.index->reconcile(list, volumes, roots);
    recheckSidecars();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared only after the store has taken the walk in, so a worker pass that finds nothing to
      // read before that cannot end the rebuild.
      rebuildAwaitsWalk_ = false;
    }
    if (config_.indexChanged) config_.indexChanged();
    refreshStatus(true);
    ensureWorker();
  });
}

void SearchIndexer::waitUntilIdle() {
  // The queue is drained first because its jobs are what set workPending_. Waiting on the worker
  // first could return while a queued job was about to wake it.
  ingest_.waitUntilIdle();
  std::unique_lock<std::mutex> lock(mutex_);
  // inCycle_ is tested, not running_, since running_ is cleared before the closing status refresh
  // and a caller could then read an old status.
  wake_.wait(lock, [this] { return stopping_.load() || (!inCycle_ && !workPending_); });
}

void SearchIndexer::ensureWorker() {
  if (stopping_.load() || !indexingEnabled()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before the thread is created, so a new worker finds work on its first test. It is a flag,
  // not a count: several calls during a cycle lead to one more cycle.
  workPending_ = true;
  if (!worker_.joinable()) worker_ = std::thread([this] { workerBody(); });
  wake_.notify_all();
}

void SearchIndexer::refreshStatus(bool forced) {
  if (stopping_.load() || !config_.index) return;
  bool running = false;
  bool analysing = false;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const double now = pm::model::monotonicSeconds();
    // An unforced refresh waits at least 2 seconds, or 25 times the last query's cost. A count
    // that took 0.2 s is not repeated for 5 s, which keeps counting to about 4% of the time.
    if (!forced && now - statusAt_ < std::max(2.0, 25 * statusCost_)) return;
    // Marked before the query, so an unforced call from the other thread meanwhile returns instead
    // of counting too.
    statusAt_ = now;
    running = running_;
    analysing = analysing_;
    // Taken from the previous snapshot, as the new count is not made yet.
    known = status_.total > 0;
  }
  // What the analysis can do is asked only once the index holds a photo: the question starts the
  // OCR engine and the models' checks, work an empty index (a first launch, a run that quits at
  // once) has no use for, and which its quit would wait on.
  const int32_t parts = known && config_.visionParts ? config_.visionParts() : 0;
  const double started = steadySeconds();
  const SearchIndexCounts counts = config_.index->counts(parts, std::nullopt);
  const double cost = steadySeconds() - started;
  Status next;
  next.total = counts.total;
  next.available = counts.available;
  next.metadataDone = counts.metadataDone;
  next.visionDone = counts.visionDone;
  next.analysing = analysing;
  next.visionActive = visionEnabled() && parts != 0;
  next.running = running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next.rebuilding = rebuilding_;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    statusCost_ = cost;
    // Listeners are told only of a real change, so forced refreshes that find the same numbers
    // stay silent.
    if (next == status_) return;
    status_ = next;
  }
  if (config_.statusChanged) config_.statusChanged();
}

// Returns false once the indexer is stopping, which callers take as the order to leave their pass.
// Zero or negative seconds return at once.
bool SearchIndexer::waitFor(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (seconds > 0) {
    pm::model::Clock& clock = pm::model::clock();
    const double deadline = clock.monotonicSeconds() + seconds;
    while (!stopping_.load()) {
      // The time left is worked out anew after every wake-up. If ensureWorker notifies 2 seconds
      // into a wait of 5, the remaining 3 are still waited, so new work does not shorten a pause.
      const double left = deadline - clock.monotonicSeconds();
      if (left <= 0) break;
      clock.waitFor(wake_, lock, left);
    }
  }
  return !stopping_.load();
}

bool SearchIndexer::userBusy() {
  // Any value counts as busy, even 0, since the test is whether the optional holds one. A missing
  // function counts as not busy.
  if (config_.backgroundPause && config_.backgroundPause()) return true;
  return config_.cacheIdle && !config_.cacheIdle();
}

} // namespace pm::search
