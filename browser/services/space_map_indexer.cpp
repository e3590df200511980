// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's indexer: the queues and their threads, walks, updates at once and rescans.
#include "browser/services/space_map_indexer.h"

#include "browser/services/browser_services.h"
#include "cache/governor.h"
#include "cache/multi_resolution_cache.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "win/shell/ui_thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace pm::browser::inspector::spacemap {

namespace {

// Walks of one folder are throttled to one per minute unless forced.
constexpr double kWalkThrottleSeconds = 60;
// Photo-count requests ask for a walk at most every 30 minutes per folder.
constexpr double kPhotoRequestSeconds = 1800;
// Progress reaches the store and the change handler at most this often.
constexpr double kProgressSeconds = 0.5;
// A walk hands its finished folders to the update thread once they hold this many rows (a
// folder's own row and one per entry), so the store writes while the walk goes on.
constexpr size_t kHandOverRows = 1024;
// The update thread writes at most this many handed-over rows in one transaction: one
// transaction for many folders costs about what one costs, and readers wait for one at most.
constexpr size_t kWriteRowsPerTransaction = 8192;
// A walk waits while this many of its rows are handed over and not yet written.
constexpr size_t kMaxUnwrittenRows = 65536;
// A background walk works this many steps per grant of the governor's slot.
constexpr int kStepsPerSlot = 25;
// A background walk gives up after waiting this long for the machine to calm down.
constexpr double kPacerPatienceSeconds = 120;

constexpr const char* kLogCategory = "spacemap";

// The finished folders of one walk on their way to the store, guarded by the indexer's mutex.
struct HandedOverWrites {
  SpaceMapIndex* store = nullptr;
  std::deque<std::vector<FolderWrite>> batches;
  size_t unwrittenRows = 0; // handed over, neither written nor dropped yet
  bool jobQueued = false;   // a write job for these batches is queued or running
  bool writing = false;     // the update thread is in the store with some of them
};

struct IndexJob {
  enum Kind : int32_t { walkJob = 0, updateJob = 1, recheckJob = 2, writeJob = 3 };
  int32_t kind = walkJob;
  std::string path;
  bool force = false;
  bool foreground = false;
  std::shared_ptr<HandedOverWrites> writes; // write jobs only
};

struct JobQueue {
  std::deque<IndexJob> jobs;
  std::condition_variable wake;
  bool started = false;
  std::thread thread;
};

struct Indexer {
  std::mutex mutex;
  JobQueue foregroundWalks;
  JobQueue backgroundWalks;
  JobQueue updates;
  std::set<std::string> pendingWalks;
  std::unordered_map<std::string, double> lastWalkAt;
  std::unordered_map<std::string, double> lastPhotoRequestAt;
  std::set<std::string> deferredRechecks;
  std::function<void()> changeHandler;

  bool stopped = false;
  std::condition_variable stopWake; // wakes the pacer's sleeps
  int running = 0;                  // jobs taken and not yet finished
  std::condition_variable idleWake;
  std::condition_variable writesWake; // a handed-over batch was written or dropped
  IndexerSeams seams;
};

Indexer& indexer() {
  static Indexer* one = new Indexer();
  return *one;
}

double monotonicNow() {
  Indexer& ix = indexer();
  if (ix.seams.clock) return ix.seams.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool indexerStopped() {
  Indexer& ix = indexer();
  std::lock_guard lock(ix.mutex);
  return ix.stopped;
}

// Sleeps the calling walk; stopIndexer cuts the sleep short.
void pacerSleep(double seconds) {
  Indexer& ix = indexer();
  if (ix.seams.sleep) {
    ix.seams.sleep(seconds);
    return;
  }
  std::unique_lock lock(ix.mutex);
  ix.stopWake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ix.stopped; });
}

double folderMtime(const std::string& path) {
  const std::optional<pm::path::FileStatus> st = pm::path::statusTimes(path);
  return st && st->modificationTime ? *st->modificationTime : 0.0;
}

bool isPackagePath(const std::string& path) {
  return pm::platform::isPackageExtension(pm::path::lowercaseExtension(pm::path::lastComponent(path)));
}

bool listFolder(const std::string& path, std::vector<pm::model::DirectoryEntryFacts>& entries) {
  static const pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
  return lister && lister(path, entries);
}

void walkerLoop(JobQueue& queue, bool background);
void updateLoop();

// Starts the queue's thread unless it runs; called with the lock held. False when the thread
// could not be made (the job stays queued for a later attempt).
bool startQueueThread(JobQueue& queue, bool isUpdates, bool background) {
  if (queue.started) return true;
  try {
    if (isUpdates)
      queue.thread = std::thread(updateLoop);
    else
      queue.thread = std::thread(walkerLoop, std::ref(queue), background);
    queue.started = true;
  } catch (const std::system_error& e) {
    pm::log::write(kLogCategory, std::string("the indexer's thread could not be started: ") + e.what());
    return false;
  }
  return true;
}

// Whether a walk should stop now: asked before every step of a walk.
struct BackgroundPacer {
  bool background = false;
  bool holdsSlot = false;
  int32_t calls = 0;

  bool shouldStop() {
    if (!background) return false;
    Services& s = services();
    if (!pm::browser::detail::isRunning() || s.governor == nullptr) return false;
    ++calls;
    if (holdsSlot) {
      if (calls < kStepsPerSlot) return false;
      s.governor->endBackgroundTask();
      holdsSlot = false;
    }
    calls = 0;
    const double deadline = monotonicNow() + kPacerPatienceSeconds;
    while (monotonicNow() < deadline) {
      if (!pm::browser::detail::isRunning() || indexerStopped()) break;
      if (s.scheduler != nullptr) {
        if (std::optional<double> wait = s.scheduler->backgroundPause()) {
          if (*wait > 0) pacerSleep(std::min(*wait, 5.0));
          continue;
        }
      }
      if (s.cache != nullptr && !s.cache->isIdle()) {
        pacerSleep(1.0);
        continue;
      }
      if (std::optional<double> wait = s.governor->backgroundPause()) {
        if (*wait > 0) pacerSleep(std::min(*wait, 2.0));
        continue;
      }
      if (s.governor->tryBeginBackgroundTask("spacemap")) {
        pacerSleep(0.02);
        holdsSlot = true;
        return false;
      }
      pacerSleep(0.5);
    }
    return true;
  }
};

void walkerLoop(JobQueue& queue, bool background) {
  Indexer& ix = indexer();
  std::unique_lock lock(ix.mutex);
  for (;;) {
    queue.wake.wait(lock, [&] { return ix.stopped || !queue.jobs.empty(); });
    if (ix.stopped) return;
    IndexJob job = std::move(queue.jobs.front());
    queue.jobs.pop_front();
    ++ix.running;
    lock.unlock();
    walk(job.path, background, job.force);
    const std::string key = pm::path::key(job.path);
    const double ended = monotonicNow();
    lock.lock();
    ix.pendingWalks.erase(key);
    ix.lastWalkAt[key] = ended;
    const bool stopped = ix.stopped;
    lock.unlock();
    if (!stopped) notifyChanged();
    lock.lock();
    --ix.running;
    ix.idleWake.notify_all();
  }
}

size_t rowsOf(const FolderWrite& write) {
  return 1 + (write.children ? write.children->size() : 0);
}

// The update thread's part of a write job: the walk's batches, in order, a few per transaction,
// until none waits. When other jobs wait (another walk's writes, updates), the job takes its
// turn again behind them after each transaction. Once the indexer stops, what waits is dropped.
void writeHandedOver(const std::shared_ptr<HandedOverWrites>& writes) {
  Indexer& ix = indexer();
  HandedOverWrites& w = *writes;
  std::unique_lock lock(ix.mutex);
  for (bool first = true;; first = false) {
    if (!first && !ix.stopped && !w.batches.empty() && !ix.updates.jobs.empty()) {
      IndexJob again;
      again.kind = IndexJob::writeJob;
      again.writes = writes;
      ix.updates.jobs.push_back(std::move(again));
      return;
    }
    if (ix.stopped || w.batches.empty()) {
      w.batches.clear();
      w.unwrittenRows = 0;
      w.jobQueued = false;
      ix.writesWake.notify_all();
      return;
    }
    std::vector<FolderWrite> folders = std::move(w.batches.front());
    w.batches.pop_front();
    size_t rows = 0;
    for (const FolderWrite& write : folders) rows += rowsOf(write);
    while (!w.batches.empty()) {
      size_t more = 0;
      for (const FolderWrite& write : w.batches.front()) more += rowsOf(write);
      if (rows + more > kWriteRowsPerTransaction) break;
      std::move(w.batches.front().begin(), w.batches.front().end(), std::back_inserter(folders));
      w.batches.pop_front();
      rows += more;
    }
    w.writing = true;
    lock.unlock();
    // In path order the rows land in neighbouring places of the store's indexes; the order of
    // each folder's own entries is kept.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderWrite& a, const FolderWrite& b) { return a.path < b.path; });
    if (!indexerStopped()) w.store->saveFolders(folders);
    folders.clear(); // the entries are freed before the walk is told
    lock.lock();
    w.writing = false;
    w.unwrittenRows -= std::min(rows, w.unwrittenRows);
    ix.writesWake.notify_all();
  }
}

// A walk's writes of finished folders. They are handed to the update thread, which writes them
// while the walk lists and weighs the next folders; when that thread cannot take them (or the
// walk runs on it) they are written at once.
class WalkWriter {
public:
  explicit WalkWriter(SpaceMapIndex& store) : store_(store), writes_(std::make_shared<HandedOverWrites>()) {
    writes_->store = &store;
  }
  WalkWriter(const WalkWriter&) = delete;
  WalkWriter& operator=(const WalkWriter&) = delete;
  ~WalkWriter() { drain(); }

  // Hands the folders over; waits while too many rows are still unwritten.
  void handOver(std::vector<FolderWrite> batch) {
    if (batch.empty()) return;
    size_t rows = 0;
    for (const FolderWrite& write : batch) rows += rowsOf(write);
    Indexer& ix = indexer();
    std::unique_lock lock(ix.mutex);
    if (ix.stopped) return;
    const bool onUpdateThread =
        ix.updates.started && ix.updates.thread.get_id() == std::this_thread::get_id();
    if (!onUpdateThread && (writes_->jobQueued || queueWriteJob())) {
      writes_->batches.push_back(std::move(batch));
      writes_->unwrittenRows += rows;
      lock.unlock();
      ix.updates.wake.notify_one();
      lock.lock();
      ix.writesWake.wait(lock, [&] {
        return (ix.stopped && !writes_->writing) || writes_->unwrittenRows <= kMaxUnwrittenRows;
      });
      return;
    }
    lock.unlock();
    store_.saveFolders(batch);
  }

  // Waits until every folder handed over is written, or dropped by a stop (and no write of them
  // is still under way).
  void drain() {
    Indexer& ix = indexer();
    std::unique_lock lock(ix.mutex);
    ix.writesWake.wait(lock, [&] {
      return (ix.stopped && !writes_->writing) || (writes_->unwrittenRows == 0 && !writes_->writing);
    });
  }

private:
  // Puts a write job for this walk first in the update queue; with the lock held. False when
  // the update thread could not be started.
  bool queueWriteJob() {
    Indexer& ix = indexer();
    IndexJob job;
    job.kind = IndexJob::writeJob;
    job.writes = writes_;
    ix.updates.jobs.push_front(std::move(job));
    if (!startQueueThread(ix.updates, true, false)) {
      ix.updates.jobs.pop_front();
      return false;
    }
    writes_->jobQueued = true;
    return true;
  }

  SpaceMapIndex& store_;
  std::shared_ptr<HandedOverWrites> writes_;
};

void runRecheck(const IndexJob& job) {
  const FolderRecord record = indexStore().readFolder(job.path);
  if (!record.found || record.complete) schedule(job.path, job.foreground, false);
}

void updateLoop() {
  Indexer& ix = indexer();
  std::unique_lock lock(ix.mutex);
  for (;;) {
    ix.updates.wake.wait(lock, [&] { return ix.stopped || !ix.updates.jobs.empty(); });
    if (ix.stopped) return;
    IndexJob job = std::move(ix.updates.jobs.front());
    ix.updates.jobs.pop_front();
    ++ix.running;
    lock.unlock();
    if (job.kind == IndexJob::writeJob)
      writeHandedOver(job.writes);
    else if (job.kind == IndexJob::recheckJob)
      runRecheck(job);
    else if (updateAtOnce(job.path, job.force) && !indexerStopped())
      notifyChanged();
    lock.lock();
    --ix.running;
    ix.idleWake.notify_all();
  }
}

// Appends a job to the update queue and wakes its thread.
void enqueueUpdateJob(IndexJob job) {
  Indexer& ix = indexer();
  {
    std::lock_guard lock(ix.mutex);
    if (ix.stopped) return;
    ix.updates.jobs.push_back(std::move(job));
    if (!startQueueThread(ix.updates, true, false)) {
      ix.updates.jobs.pop_back();
      return;
    }
  }
  ix.updates.wake.notify_one();
}

} // namespace

SpaceMapIndex& indexStore() {
  Indexer& ix = indexer();
  return ix.seams.index != nullptr ? *ix.seams.index : SpaceMapIndex::shared();
}

std::optional<uint64_t> deviceOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_dev);
}

namespace {

// isLinkOrMountPoint, also giving the subfolder's device when it was examined.
bool skippedSubfolder(const std::string& child, bool isLink, const std::optional<uint64_t>& folderDevice,
                      std::optional<uint64_t>& childDevice) {
  if (isLink) return true;
  if (!folderDevice) return false;
  childDevice = deviceOf(child);
  return childDevice && *childDevice != *folderDevice;
}

} // namespace

bool isLinkOrMountPoint(const std::string& child, bool isLink, uint64_t folderDevice,
                        bool folderDeviceKnown) {
  std::optional<uint64_t> childDevice;
  return skippedSubfolder(
      child, isLink, folderDeviceKnown ? std::optional<uint64_t>(folderDevice) : std::nullopt, childDevice);
}

std::string walkLogLine(const std::string& root, int count, double seconds, bool suspended) {
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
  std::string line = "indexed " + pm::path::lastComponent(root) + " - " + std::to_string(count) +
                     " folders in " + elapsed + " s";
  if (suspended) line += " (suspended: the machine was busy)";
  return line;
}

void schedule(const std::string& path, bool foreground, bool force) {
  Indexer& ix = indexer();
  const std::string key = pm::path::key(path);
  const double now = monotonicNow();
  std::unique_lock lock(ix.mutex);
  if (ix.stopped || ix.pendingWalks.count(key) != 0) return;
  for (const std::string& pending : ix.pendingWalks)
    if (pm::path::isInside(key, pending, false)) return;
  if (!force) {
    auto last = ix.lastWalkAt.find(key);
    if (last != ix.lastWalkAt.end() && now - last->second < kWalkThrottleSeconds) {
      const bool inserted = ix.deferredRechecks.insert(key).second;
      const double delay = std::max(kWalkThrottleSeconds - (now - last->second), 1.0);
      auto postAfter = ix.seams.postAfter;
      lock.unlock();
      if (!inserted) return;
      auto recheck = [path, key, foreground] {
        Indexer& ixr = indexer();
        {
          std::lock_guard relock(ixr.mutex);
          ixr.deferredRechecks.erase(key);
        }
        IndexJob job;
        job.kind = IndexJob::recheckJob;
        job.path = path;
        job.foreground = foreground;
        enqueueUpdateJob(std::move(job));
      };
      if (postAfter)
        postAfter(delay, std::move(recheck));
      else
        pm::runOnUiThreadAfter(delay, std::move(recheck));
      return;
    }
  }
  JobQueue& queue = foreground ? ix.foregroundWalks : ix.backgroundWalks;
  ix.pendingWalks.insert(key);
  IndexJob job;
  job.kind = IndexJob::walkJob;
  job.path = path;
  job.force = force;
  queue.jobs.push_back(std::move(job));
  if (!startQueueThread(queue, false, !foreground)) {
    queue.jobs.pop_back();
    ix.pendingWalks.erase(key);
    return;
  }
  lock.unlock();
  queue.wake.notify_one();
}

void noteFolderChanged(const std::string& path) {
  requestUpdate(pm::path::normalized(path), false);
}

void noteFolderEdited(const std::string& path) {
  requestUpdate(pm::path::normalized(path), true);
}

void requestUpdate(const std::string& path, bool force) {
  if (path.empty()) return;
  Indexer& ix = indexer();
  {
    std::lock_guard lock(ix.mutex);
    if (ix.stopped) return;
    for (const IndexJob& queued : ix.updates.jobs)
      if (queued.kind == IndexJob::updateJob && queued.force == force && queued.path == path) return;
  }
  IndexJob job;
  job.kind = IndexJob::updateJob;
  job.path = path;
  job.force = force;
  enqueueUpdateJob(std::move(job));
}

void requestRescan(const std::string& path, const std::optional<std::string>& root) {
  Indexer& ix = indexer();
  const std::string key = pm::path::key(path);
  std::vector<std::string> chain;
  if (root && pm::path::isInside(path, *root, false)) {
    const std::string rootKey = pm::path::key(*root);
    std::string folder = pm::path::parent(path);
    for (;;) {
      if (folder.empty()) break;
      chain.push_back(folder);
      if (pm::path::key(folder) == rootKey) break;
      const std::string up = pm::path::parent(folder);
      if (up.empty() || pm::path::key(up) == pm::path::key(folder)) break;
      folder = up;
    }
  }
  std::set<std::string> chainKeys;
  for (const std::string& member : chain) chainKeys.insert(pm::path::key(member));
  {
    std::lock_guard lock(ix.mutex);
    for (auto it = ix.lastWalkAt.begin(); it != ix.lastWalkAt.end();) {
      if (it->first == key || pm::path::isInside(it->first, key, false) || chainKeys.count(it->first) != 0)
        it = ix.lastWalkAt.erase(it);
      else
        ++it;
    }
  }
  SpaceMapIndex& store = indexStore();
  store.removeSubtree(path);
  for (const std::string& member : chain) store.removeFolder(member);
  pm::log::write(kLogCategory, "rescan requested for " + path);
  notifyChanged();
  schedule(chain.empty() ? path : chain.back(), true, false);
}

std::optional<std::pair<int32_t, int64_t>> photoTotals(const std::string& path) {
  if (!pm::path::isDirectory(path)) return std::nullopt;
  const double m = folderMtime(path);
  SpaceMapIndex& store = indexStore();
  const FolderRecord record = store.readFolder(path);
  Indexer& ix = indexer();
  const std::string key = pm::path::key(path);
  if (!(store.isFresh(record, m, path) && record.photos >= 0)) {
    const double now = monotonicNow();
    bool ask = false;
    {
      std::lock_guard lock(ix.mutex);
      auto it = ix.lastPhotoRequestAt.find(key);
      if (it == ix.lastPhotoRequestAt.end() || now - it->second >= kPhotoRequestSeconds) {
        ix.lastPhotoRequestAt[key] = now;
        ask = true;
      }
    }
    if (ask) schedule(path, false, false);
  }
  if (!record.found || record.photos < 0) return std::nullopt;
  bool busy = false;
  {
    std::lock_guard lock(ix.mutex);
    for (const std::string& pending : ix.pendingWalks)
      if (pending == key || pm::path::isInside(key, pending, false) ||
          pm::path::isInside(pending, key, false)) {
        busy = true;
        break;
      }
  }
  if (busy && !record.complete) return std::nullopt;
  return std::make_pair(record.photos, record.photoBytes);
}

void setChangeHandler(std::function<void()> handler) {
  Indexer& ix = indexer();
  std::lock_guard lock(ix.mutex);
  ix.changeHandler = std::move(handler);
}

void notifyChanged() {
  Indexer& ix = indexer();
  std::function<void()> handler;
  {
    std::lock_guard lock(ix.mutex);
    handler = ix.changeHandler;
  }
  if (handler) handler();
}

int64_t packageBytes(const std::string& path, int depth) {
  std::vector<pm::model::DirectoryEntryFacts> entries;
  if (!listFolder(path, entries)) return 0;
  const std::optional<uint64_t> device = deviceOf(path);
  int64_t sum = 0;
  for (const pm::model::DirectoryEntryFacts& e : entries) {
    if (!e.isDirectory) {
      sum += e.size.value_or(0);
      continue;
    }
    const std::string child = pm::path::join(path, e.name);
    if (depth >= kMaxPackageDepth ||
        isLinkOrMountPoint(child, e.isLink, device.value_or(0), device.has_value()))
      continue;
    sum += packageBytes(child, depth + 1);
  }
  return sum;
}

namespace {

// scanLevel with the folder's device when it is already known (none: examined here).
LevelScan scanLevelOn(const std::string& path, double mtime, const std::optional<uint64_t>& knownDevice) {
  LevelScan scan;
  scan.path = path;
  scan.mtime = mtime;
  std::vector<pm::model::DirectoryEntryFacts> entries;
  if (!listFolder(path, entries)) {
    scan.complete = false;
    return scan;
  }
  SpaceMapIndex& store = indexStore();
  const std::optional<uint64_t> device = knownDevice ? knownDevice : deviceOf(path);
  // The subfolders to weigh (links and mount points left out), with their stored records read
  // under one lock of the store.
  std::vector<std::string> subfolders;
  std::vector<std::optional<uint64_t>> subfolderDevices;
  std::vector<size_t> subfolderOf(entries.size(), SIZE_MAX);
  for (size_t i = 0; i < entries.size(); ++i) {
    const pm::model::DirectoryEntryFacts& e = entries[i];
    if (!e.isDirectory) continue;
    std::string child = pm::path::join(path, e.name);
    std::optional<uint64_t> childDevice;
    if (skippedSubfolder(child, e.isLink, device, childDevice)) continue;
    subfolderOf[i] = subfolders.size();
    subfolders.push_back(std::move(child));
    subfolderDevices.push_back(childDevice);
  }
  const std::vector<FolderRecord> records =
      subfolders.empty() ? std::vector<FolderRecord>() : store.readFolders(subfolders);
  scan.entries.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    pm::model::DirectoryEntryFacts& e = entries[i];
    const double childMtime = e.mtime.value_or(0);
    if (!e.isDirectory) {
      const int64_t size = e.size.value_or(0);
      scan.bytes += size;
      scan.files += 1;
      // Photos are told by name alone.
      if (pm::filetypes::isRasterImageFile(e.name)) {
        scan.photos += 1;
        scan.photoBytes += size;
      }
      scan.entries.push_back(ChildEntry{std::move(e.name), false, size, childMtime});
      continue;
    }
    if (subfolderOf[i] == SIZE_MAX) continue;
    const std::string& child = subfolders[subfolderOf[i]];
    const FolderRecord& record = records[subfolderOf[i]];
    const bool current = store.isFresh(record, childMtime, child) && record.photos >= 0;
    if (e.isPackage) {
      int64_t size = 0;
      if (current) {
        size = record.bytes;
      } else {
        size = packageBytes(child, 0);
        FolderRecord pkg;
        pkg.mtime = childMtime;
        pkg.bytes = size;
        pkg.files = 1;
        pkg.complete = true;
        if (!indexerStopped()) store.saveFolder(child, pkg, std::nullopt, false);
      }
      scan.bytes += size;
      scan.files += 1;
      scan.entries.push_back(ChildEntry{std::move(e.name), false, size, childMtime});
      continue;
    }
    if (current) {
      scan.bytes += record.bytes;
      scan.files += record.files;
      scan.photos += record.photos;
      scan.photoBytes += record.photoBytes;
      scan.dirs += record.dirs + 1;
      scan.entries.push_back(ChildEntry{std::move(e.name), true, record.bytes, childMtime});
    } else {
      scan.pending.emplace_back(child, childMtime);
      scan.pendingDevices.push_back(subfolderDevices[subfolderOf[i]]);
    }
  }
  return scan;
}

} // namespace

LevelScan scanLevel(const std::string& path, double mtime) {
  return scanLevelOn(path, mtime, std::nullopt);
}

namespace {

FolderRecord recordOf(const LevelScan& scan, bool complete) {
  FolderRecord r;
  r.mtime = scan.mtime;
  r.bytes = scan.bytes;
  r.files = scan.files;
  r.dirs = scan.dirs;
  r.complete = complete;
  r.photos = scan.photos;
  r.photoBytes = scan.photoBytes;
  return r;
}

} // namespace

void walk(const std::string& root, bool background, bool force) {
  SpaceMapIndex& store = indexStore();
  const double m = folderMtime(root);
  if (!force) {
    const FolderRecord record = store.readFolder(root);
    if (store.isFresh(record, m, root) && record.photos >= 0) return;
  }
  if (!pm::path::isDirectory(root)) return;
  if (isPackagePath(root)) {
    FolderRecord pkg;
    pkg.mtime = m;
    pkg.bytes = packageBytes(root, 0);
    pkg.files = 1;
    pkg.complete = true;
    if (!indexerStopped()) store.saveFolder(root, pkg, std::nullopt, false);
    return;
  }

  const double started = monotonicNow();
  double lastProgress = started;
  BackgroundPacer pacer;
  pacer.background = background;
  int count = 0;
  bool suspended = false;
  std::vector<LevelScan> stack;
  stack.push_back(scanLevel(root, m));
  // Finished folders are written in batches, by the update thread while the walk goes on. Once
  // the indexer stops, what waits is dropped with the walk.
  WalkWriter writer(store);
  std::vector<FolderWrite> pendingWrites;
  size_t pendingRows = 0;
  auto handOverFinished = [&] {
    if (pendingWrites.empty() || indexerStopped()) return;
    writer.handOver(std::move(pendingWrites));
    pendingWrites.clear();
    pendingRows = 0;
  };
  // Everything finished so far is in the store (unless the indexer stopped).
  auto flushFinished = [&] {
    handOverFinished();
    writer.drain();
  };

  auto releaseSlot = [&] {
    if (pacer.holdsSlot && services().governor != nullptr) services().governor->endBackgroundTask();
    pacer.holdsSlot = false;
  };

  while (!stack.empty()) {
    if (indexerStopped()) {
      releaseSlot();
      return; // stopped: nothing more is written
    }
    if (pacer.shouldStop()) {
      suspended = true;
      break;
    }
    if (indexerStopped()) {
      releaseSlot();
      return;
    }
    LevelScan& top = stack.back();
    if (top.next < static_cast<int64_t>(top.pending.size())) {
      const auto [childPath, childMtime] = top.pending[static_cast<size_t>(top.next)];
      const std::optional<uint64_t> childDevice = top.pendingDevices[static_cast<size_t>(top.next)];
      top.next += 1;
      if (stack.size() < static_cast<size_t>(kMaxWalkFrames))
        stack.push_back(scanLevelOn(childPath, childMtime, childDevice));
      else
        top.complete = false;
    } else {
      LevelScan finished = std::move(stack.back());
      stack.pop_back();
      if (stack.empty()) {
        // The walk's root: what waits is written first, then the root carries its totals up.
        flushFinished();
        if (indexerStopped()) {
          releaseSlot();
          return;
        }
        store.saveFolder(finished.path, recordOf(finished, finished.complete), finished.entries, true);
      } else {
        pendingRows += 1 + finished.entries.size();
        pendingWrites.push_back(
            {finished.path, recordOf(finished, finished.complete), std::move(finished.entries)});
        if (pendingRows >= kHandOverRows) handOverFinished();
      }
      count += 1;
      if (!stack.empty()) {
        LevelScan& parent = stack.back();
        parent.bytes += finished.bytes;
        parent.files += finished.files;
        parent.photos += finished.photos;
        parent.photoBytes += finished.photoBytes;
        parent.dirs += finished.dirs + 1;
        parent.entries.push_back(
            ChildEntry{pm::path::lastComponent(finished.path), true, finished.bytes, finished.mtime});
        if (!finished.complete) parent.complete = false;
      }
    }
    const double now = monotonicNow();
    if (now - lastProgress >= kProgressSeconds && !stack.empty()) {
      flushFinished();
      for (const LevelScan& frame : stack) {
        if (indexerStopped()) break;
        store.saveFolder(frame.path, recordOf(frame, false), std::nullopt, false);
      }
      notifyChanged();
      lastProgress = now;
    }
  }
  releaseSlot();
  if (indexerStopped()) return;
  flushFinished(); // a suspended walk keeps the folders it finished
  pm::log::write(kLogCategory, walkLogLine(root, count, monotonicNow() - started, suspended));
}

bool updateAtOnce(const std::string& path, bool force) {
  if (!pm::path::isDirectory(path)) return false;
  const double m = folderMtime(path);
  SpaceMapIndex& store = indexStore();
  const FolderRecord old = store.readFolder(path);
  if (!old.found) return false;
  if (!force && store.isFresh(old, m, path) && old.photos >= 0) return false;
  const LevelScan scan = scanLevel(path, m);
  if (!scan.complete) return false;
  if (!scan.pending.empty()) {
    if (force) schedule(path, false, true);
    return false;
  }
  if (indexerStopped()) return false;
  store.saveFolder(path, recordOf(scan, true), scan.entries, true);
  pm::log::write(kLogCategory, pm::path::lastComponent(path) + " updated at once (" +
                                   std::to_string(scan.files) + " files, " + std::to_string(old.bytes) +
                                   " -> " + std::to_string(scan.bytes) + " B)");
  return true;
}

void stopIndexer() {
  Indexer& ix = indexer();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(ix.mutex);
    ix.stopped = true;
    for (JobQueue* q : {&ix.foregroundWalks, &ix.backgroundWalks, &ix.updates}) {
      q->jobs.clear();
      if (q->thread.joinable()) threads.push_back(std::move(q->thread));
    }
    ix.pendingWalks.clear();
    ix.deferredRechecks.clear();
  }
  ix.stopWake.notify_all();
  ix.foregroundWalks.wake.notify_all();
  ix.backgroundWalks.wake.notify_all();
  ix.updates.wake.notify_all();
  ix.idleWake.notify_all();
  ix.writesWake.notify_all();
  for (std::thread& t : threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach(); // stopped from its own change handler: it ends on its own
    else
      t.join();
  }
}

void setIndexerSeams(IndexerSeams seams) {
  Indexer& ix = indexer();
  std::lock_guard lock(ix.mutex);
  ix.seams = std::move(seams);
}

bool waitUntilIndexerIdle() {
  Indexer& ix = indexer();
  std::unique_lock lock(ix.mutex);
  ix.idleWake.wait(lock, [&] {
    return ix.stopped || (ix.running == 0 && ix.foregroundWalks.jobs.empty() &&
                          ix.backgroundWalks.jobs.empty() && ix.updates.jobs.empty());
  });
  return !ix.stopped;
}

void restartIndexer() {
  stopIndexer();
  Indexer& ix = indexer();
  std::lock_guard lock(ix.mutex);
  for (JobQueue* q : {&ix.foregroundWalks, &ix.backgroundWalks, &ix.updates}) {
    q->jobs.clear();
    q->started = false;
  }
  ix.pendingWalks.clear();
  ix.lastWalkAt.clear();
  ix.lastPhotoRequestAt.clear();
  ix.deferredRechecks.clear();
  ix.changeHandler = nullptr;
  ix.running = 0;
  ix.stopped = false;
}

} // namespace pm::browser::inspector::spacemap
