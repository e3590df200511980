// SPDX-License-Identifier: GPL-3.0-or-later
// The neighbours the status and space-map tabs read, each behind a small interface: the thumbnail
// cache, the thumbnail scheduler, the background governor, the catalog and the space-map service;
// with the monotonic clock and the background jobs of the cache size and the favourite coverage.
// The defaults reach the browser services' objects (null while the browser has none); tests put
// fakes and a test clock in their place.
//
// Threading: the table is read on the UI thread; a tab takes the objects there and hands them to
// its jobs. The objects may be called from any thread (they guard themselves) and live until the
// process ends.
#pragma once

#include "browser/services/space_map_listing.h"
#include "cache/multi_resolution_cache.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
class FolderManager;
class SelectionMemory;
} // namespace pm::model

namespace pm::browser::inspector {

using CacheLevelStatus = pm::cache::MultiResolutionCache::LevelStatus;
using CacheWorkCounts = pm::cache::MultiResolutionCache::WorkCounts;

class CacheSource {
public:
  virtual ~CacheSource() = default;
  // One entry per level (256, 512, 1024, 2048) for the photo's current develop state.
  virtual std::vector<CacheLevelStatus> levelStatus(const std::string& path) = 0;
  virtual CacheWorkCounts workCounts() = 0;
  // At most limit entries, batches first: "path → 256,512 [lane, batch]", "path → 512 [lane]".
  virtual std::vector<std::string> queueSnapshot(int limit) = 0;
  // The photos of the queued work, batches first.
  virtual std::vector<std::string> queuedPaths() = 0;
  // Photos with a cache folder, and the bytes of every file below the cache's folder.
  virtual int64_t cachedSourceCount() = 0;
  virtual int64_t diskUsageBytes() = 0;
  virtual std::string cacheDirectory() = 0;
  // A level file of that size for the photo, for its current develop state or any other.
  virtual bool hasLevelFileForAnyDevelop(const std::string& path, int32_t levelPixels) = 0;
  // Shown by direct decode and never cached.
  virtual bool isBelowCacheThreshold(const std::string& path) = 0;
  // The level for the photo's current develop state, read now on the caller's thread; null when missing.
  virtual pm::cache::ImagePtr loadCachedLevelNow(const std::string& path, pm::cache::Resolution level) = 0;
  // Queues the levels' generation; done gets the levels it wrote (empty: none), on a cache thread.
  virtual void generateLevels(const std::string& path, const std::vector<pm::cache::Resolution>& levels,
                              std::function<void(const pm::cache::LevelMap& written)> done) = 0;
};

class SchedulerSource {
public:
  virtual ~SchedulerSource() = default;
  // Waiting (while active) and in-flight thumbnails.
  virtual int pendingCount() = 0;
  // The queue's photos in serving order, at most 200; empty while inactive.
  virtual std::vector<std::string> upcomingPhotos() = 0;
  // The level of its current work while active.
  virtual std::optional<int> currentFolderLevel() = 0;
  // The level that fills one grid cell: 256, 512, 1024 or 2048.
  virtual int gridLevel() = 0;
};

class GovernorSource {
public:
  virtual ~GovernorSource() = default;
  virtual bool isIdle() = 0;
  virtual double idleSeconds() = 0;
};

class CatalogSource {
public:
  virtual ~CatalogSource() = default;
  // The full paths of the catalogued files in the folders and below them.
  virtual std::vector<std::string> filesUnderFolders(const std::vector<std::string>& folders) = 0;
};

// The space map's listings and its indexer.
class SpaceMapSource {
public:
  virtual ~SpaceMapSource() = default;
  virtual spacemap::Listing buildListing(const std::string& folder) = 0;
  virtual spacemap::Listing listingForMap(const std::string& root,
                                          const std::optional<std::string>& focus) = 0;
  virtual spacemap::Listing photosOnly(const spacemap::Listing& listing) = 0;
  virtual void requestRescan(const std::string& folder, const std::optional<std::string>& root) = 0;
  // The one handler called (on the indexer's threads or the caller's) when measurements change;
  // empty removes it.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
};

struct InspectorSources {
  std::function<CacheSource*()> cache;
  std::function<SchedulerSource*()> scheduler;
  std::function<GovernorSource*()> governor;
  std::function<CatalogSource*()> catalog;
  std::function<SpaceMapSource*()> spaceMap;
  // Seconds of a monotonic clock. Any thread.
  std::function<double()> now;
};

// The process-wide table (the defaults until replaced).
InspectorSources& inspectorSources();
// Replaces every non-empty slot; empty slots keep what is there.
void installInspectorSources(InspectorSources sources);
// Puts the defaults back (for tests).
void resetInspectorSources();

// The table's objects, null when absent.
CacheSource* cacheSource();
SchedulerSource* schedulerSource();
GovernorSource* governorSource();
CatalogSource* catalogSource();
SpaceMapSource* spaceMapSource();
// The table's clock, for a job to read on its own thread.
std::function<double()> monotonicClock();

// Runs the job on foundation's concurrent queue; false, the job dropped, when no worker thread
// can be started for it. Any thread.
bool startBackgroundJob(std::function<void()> job);

// The panels' folder model and its selection memory; null while there is none. UI thread.
pm::model::FolderManager* folderModel();
pm::model::SelectionMemory* selectionMemory();

} // namespace pm::browser::inspector
