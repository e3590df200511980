// SPDX-License-Identifier: GPL-3.0-or-later
// The tabs' neighbours over the browser services' objects, the clock and the background jobs.
#include "browser/inspector/inspector_sources.h"

#include "browser/controllers/panel_services.h"
#include "browser/services/browser_services.h"
#include "browser/services/space_map_indexer.h"
#include "cache/governor.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/dispatch.h"
#include "model/catalog_store.h"
#include "model/folder_manager.h"

#include <utility>

namespace pm::browser::inspector {

namespace inspector_sources_detail {

// Each adapter reads the services' pointer, which is set once at start and never freed.
class ServicesCache : public CacheSource {
public:
  // Dereferences without a test: the cache slot in defaults() gives out this adapter only once
  // services().cache is set, and any other user of the class must check first. The pointer is read
  // again on each call, so the adapter holds no state.
  static pm::cache::MultiResolutionCache& cache() { return *pm::browser::services().cache; }
  std::vector<CacheLevelStatus> levelStatus(const std::string& path) override {
    return cache().levelStatus(path);
  }
  CacheWorkCounts workCounts() override { return cache().workCounts(); }
  std::vector<std::string> queueSnapshot(int limit) override { return cache().queueSnapshot(limit); }
  std::vector<std::string> queuedPaths() override { return cache().queuedPaths(); }
  int64_t cachedSourceCount() override { return cache().cachedSourceCount(); }
  int64_t diskUsageBytes() override { return cache().diskUsageBytes(); }
  std::string cacheDirectory() override { return cache().cacheDirectory(); }
  bool hasLevelFileForAnyDevelop(const std::string& path, int32_t levelPixels) override {
    return cache().hasLevelFileForAnyDevelop(path, levelPixels);
  }
  bool isBelowCacheThreshold(const std::string& path) override { return cache().isBelowCacheThreshold(path); }
  pm::cache::ImagePtr loadCachedLevelNow(const std::string& path, pm::cache::Resolution level) override {
    return cache().loadCachedLevelNow(path, level);
  }
  void generateLevels(const std::string& path, const std::vector<pm::cache::Resolution>& levels,
                      std::function<void(const pm::cache::LevelMap&)> done) override {
    // Prefetch lane, ordinary priority: the picture of a block nobody waits on in the grid.
    cache().generateAllCachesInBatch(path, levels, pm::cache::Lane::prefetch, 0, false, nullptr,
                                     [done = std::move(done)](const pm::cache::LevelMap& written) {
                                       // An empty done is accepted; calling an empty std::function
                                       // would throw std::bad_function_call on the thread that
                                       // reports the result.
                                       if (done) done(written);
                                     });
  }
};

class ServicesScheduler : public SchedulerSource {
public:
  static pm::cache::ThumbnailScheduler& scheduler() { return *pm::browser::services().scheduler; }
  int pendingCount() override { return scheduler().pendingCount(); }
  std::vector<std::string> upcomingPhotos() override { return scheduler().upcomingPhotos(); }
  std::optional<int> currentFolderLevel() override { return scheduler().currentFolderLevel(); }
  int gridLevel() override { return scheduler().gridLevel(); }
};

class ServicesGovernor : public GovernorSource {
public:
  static pm::cache::Governor& governor() { return *pm::browser::services().governor; }
  bool isIdle() override { return governor().isIdle(); }
  double idleSeconds() override { return governor().idleSeconds(); }
};

class ServicesCatalog : public CatalogSource {
public:
  std::vector<std::string> filesUnderFolders(const std::vector<std::string>& folders) override {
    std::vector<std::string> paths;
    // Moves each path out of its row, so the rows must not be read after this loop.
    for (pm::model::CatalogFileRow& row : pm::browser::services().catalog->filesUnderFolders(folders))
      paths.push_back(std::move(row.path));
    return paths;
  }
};

// Forwards to the free functions of spacemap and needs no services pointer, so its default slot
// has nothing to test and does not return null.
class IndexerSpaceMap : public SpaceMapSource {
public:
  spacemap::Listing buildListing(const std::string& folder) override {
    // The spacemap:: qualifier matters in all these methods, which share their names with the
    // functions they call: without it the method would call itself without end.
    return spacemap::buildListing(folder);
  }
  spacemap::Listing listingForMap(const std::string& root, const std::optional<std::string>& focus) override {
    return spacemap::listingForMap(root, focus);
  }
  spacemap::Listing photosOnly(const spacemap::Listing& listing) override {
    return spacemap::photosOnly(listing);
  }
  void requestRescan(const std::string& folder, const std::optional<std::string>& root) override {
    spacemap::requestRescan(folder, root);
  }
  void setChangeHandler(std::function<void()> handler) override {
    spacemap::setChangeHandler(std::move(handler));
  }
};

// Each slot tests its services pointer when called, not when the table is made. A table built
// before the browser services exist thus answers null at first and gives the adapter once the
// pointer is set. The adapters are function-local statics, so a slot returns the same address
// every time and the caller frees nothing.
InspectorSources defaults() {
  InspectorSources s;
  s.cache = []() -> CacheSource* {
    static ServicesCache adapter;
    return pm::browser::services().cache ? &adapter : nullptr;
  };
  s.scheduler = []() -> SchedulerSource* {
    static ServicesScheduler adapter;
    return pm::browser::services().scheduler ? &adapter : nullptr;
  };
  s.governor = []() -> GovernorSource* {
    static ServicesGovernor adapter;
    return pm::browser::services().governor ? &adapter : nullptr;
  };
  s.catalog = []() -> CatalogSource* {
    static ServicesCatalog adapter;
    return pm::browser::services().catalog ? &adapter : nullptr;
  };
  s.spaceMap = []() -> SpaceMapSource* {
    static IndexerSpaceMap adapter;
    return &adapter;
  };
  // Converts to double before dividing, to keep the fraction: 2,500,000,000 ns gives 2.5 s.
  s.now = [] { return double(vxdispatch::monotonicNowNs()) / 1e9; };
  return s;
}

// Turns an empty slot into null instead of the exception an empty std::function throws, so callers
// meet one kind of absence.
template <class T> T* call(const std::function<T*()>& get) {
  return get ? get() : nullptr;
}

} // namespace inspector_sources_detail

// Made on first use and kept on the heap for good, so no static destructor takes the table from
// code still running at exit. The slots have no lock; change them on the UI thread, where they are
// read.
InspectorSources& inspectorSources() {
  static InspectorSources* table = new InspectorSources(inspector_sources_detail::defaults());
  return *table;
}

// Merges slot by slot: a test that fills only now gets its own clock and keeps the cache slot that
// was there. A slot cannot be emptied this way, and object pointers handed out earlier still point
// to the old objects.
void installInspectorSources(InspectorSources sources) {
  InspectorSources& t = inspectorSources();
  if (sources.cache) t.cache = std::move(sources.cache);
  if (sources.scheduler) t.scheduler = std::move(sources.scheduler);
  if (sources.governor) t.governor = std::move(sources.governor);
  if (sources.catalog) t.catalog = std::move(sources.catalog);
  if (sources.spaceMap) t.spaceMap = std::move(sources.spaceMap);
  if (sources.now) t.now = std::move(sources.now);
}

void resetInspectorSources() {
  inspectorSources() = inspector_sources_detail::defaults();
}

CacheSource* cacheSource() {
  return inspector_sources_detail::call(inspectorSources().cache);
}
SchedulerSource* schedulerSource() {
  return inspector_sources_detail::call(inspectorSources().scheduler);
}
GovernorSource* governorSource() {
  return inspector_sources_detail::call(inspectorSources().governor);
}
CatalogSource* catalogSource() {
  return inspector_sources_detail::call(inspectorSources().catalog);
}
SpaceMapSource* spaceMapSource() {
  return inspector_sources_detail::call(inspectorSources().spaceMap);
}

// Hands out a copy, so a job can go on using its clock after the table changes and need not read
// the table off the UI thread.
std::function<double()> monotonicClock() {
  std::function<double()> now = inspectorSources().now;
  if (!now) now = [] { return double(vxdispatch::monotonicNowNs()) / 1e9; };
  return now;
}

bool startBackgroundJob(std::function<void()> job) {
  // An empty job is refused before it reaches the queue. A true result means the job was accepted,
  // not that it has run.
  if (!job) return false;
  return dispatch_get_global_queue()->pushOrWithdraw(std::move(job));
}

pm::model::FolderManager* folderModel() {
  const PanelServices& s = pm::browser::panelServices();
  return s.folderModel ? s.folderModel() : nullptr;
}

// Goes through folderModel(), so a missing slot and a missing model both give null. The pointer
// comes from the current model and must not be kept beyond it.
pm::model::SelectionMemory* selectionMemory() {
  pm::model::FolderManager* model = folderModel();
  return model ? &model->selection() : nullptr;
}

} // namespace pm::browser::inspector
