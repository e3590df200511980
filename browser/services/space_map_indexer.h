// SPDX-License-Identifier: GPL-3.0-or-later
// The space map's indexer: weighs folders on its own threads into the space-map store.
//
// One process-wide indexer with three queues, each served by one thread started with its first
// job: foreground walks, background walks (which yield to the user through the governor) and
// updates (re-listing one folder whose subfolders are all current, and deferred re-checks).
// Folders are told apart by pm::path::key; times kept here are seconds of a monotonic clock.
// A walk aggregates bottom-up over an explicit stack of at most 96 frames, writes progress at
// most every 0.5 s, and never follows links or crosses into another device (a mount point).
//
// Threading: every function may be called from any thread. The indexer's mutex is never held
// while listing folders, calling the store, logging, sleeping or calling the change handler.
// stopIndexer ends the three threads for good: queued jobs are dropped, sleeps are woken, a
// running walk ends at its next step without writing anything more, and the threads are joined.
#pragma once

#include "browser/controllers/space_map_index.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::browser::inspector::spacemap {

// One folder's direct entries as the walk sees them.
struct LevelScan {
  std::string path;
  double mtime = 0;
  std::vector<std::pair<std::string, double>> pending; // subfolders without a usable record
  std::vector<std::optional<uint64_t>> pendingDevices; // their devices, when already examined
  int64_t next = 0;                                    // the next pending subfolder to walk
  int64_t bytes = 0;
  int32_t files = 0;
  int32_t dirs = 0;
  std::vector<ChildEntry> entries;
  bool complete = true; // false when the listing failed or a subfolder was left out
  int32_t photos = 0;
  int64_t photoBytes = 0;
};

// The deepest stack of open folders a walk keeps; deeper folders are left out of it.
constexpr int kMaxWalkFrames = 96;
// The deepest a package's contents are summed.
constexpr int kMaxPackageDepth = 96;

// Asks for a walk of the folder. foreground picks the queue (and whether the walk yields);
// force walks even a current folder and skips the 60-second throttle.
void schedule(const std::string& path, bool foreground, bool force);
// A folder's files changed: weigh it again when its stored record is stale.
void noteFolderChanged(const std::string& path);
// The program changed a folder's files itself: weigh it again.
void noteFolderEdited(const std::string& path);
// Queues an update of the folder's record by re-listing it (once per path and force).
void requestUpdate(const std::string& path, bool force);
// Forgets the folder's subtree (and the records, not the entries, of its ancestors up to root
// when root contains it) and walks again from the top of that chain.
void requestRescan(const std::string& path, const std::optional<std::string>& root);
// The folder's photo count and photo bytes when known; asks for a background walk at most
// every 30 minutes when they are not.
std::optional<std::pair<int32_t, int64_t>> photoTotals(const std::string& path);
// Installs the function called after walks, progress writes, updates and rescans (empty: none).
void setChangeHandler(std::function<void()> handler);
// Calls the change handler, when there is one, without the lock held.
void notifyChanged();
// Stops the indexer's threads: queued jobs dropped, sleeps woken, a running walk ended; joined.
void stopIndexer();

// The store the indexer and the listings read and write: the process's store unless a test
// installed its own.
SpaceMapIndex& indexStore();

// The pieces of a walk, run on the caller's thread (the indexer's threads call them).
void walk(const std::string& root, bool background, bool force);
LevelScan scanLevel(const std::string& path, double mtime);
int64_t packageBytes(const std::string& path, int depth);
bool updateAtOnce(const std::string& path, bool force);
// The walk's closing log line, without its category.
std::string walkLogLine(const std::string& root, int count, double seconds, bool suspended);
// Whether a subfolder entry of folder is to be skipped: a link, or a folder on another device.
bool isLinkOrMountPoint(const std::string& child, bool isLink, uint64_t folderDevice, bool folderDeviceKnown);
// The device of a folder (stat), when it can be examined.
std::optional<uint64_t> deviceOf(const std::string& path);

// Seams for tests. Install them before the indexer's threads start (or after restarting it).
struct IndexerSeams {
  SpaceMapIndex* index = nullptr; // null: SpaceMapIndex::shared()
  std::function<double()> clock;  // monotonic seconds; empty: the steady clock
  std::function<void(double seconds, std::function<void()>)> postAfter; // empty: runOnUiThreadAfter
  std::function<void(double seconds)> sleep; // empty: a wait that stopIndexer wakes
};
void setIndexerSeams(IndexerSeams seams);
// Tests: blocks until every queue is empty and no job runs (true), or the indexer stopped.
bool waitUntilIndexerIdle();
// Tests: stops and joins the threads, forgets every queue, set, map and handler, and lets new
// jobs start the threads again.
void restartIndexer();

} // namespace pm::browser::inspector::spacemap
