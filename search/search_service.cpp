// SPDX-License-Identifier: GPL-3.0-or-later
// The search service: its process-wide state, start and stop, the indexer's wiring to the
// program's services, the metadata reader, and the browser's search service object.
#include "search/search_service.h"

#include "cache/file_monitor.h"
#include "cache/governor.h"
#include "cache/multi_resolution_cache.h"
#include "cache/thumbnail_scheduler.h"
#include "foundation/filetypes.h"
#include "foundation/folders.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/filter_facts.h"
#include "model/folder_scan.h"
#include "platform/system_state.h"
#include "platform/volume.h"
#include "search/query_parser.h"
#include "search/search_query.h"
#include "search/vision_analysis.h"
#include "win/shell/l10n.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_manager.h"

#include <atomic>
#include <mutex>
#include <set>

namespace pm::search {

namespace {

// The store must outlive the indexer, whose configuration holds a plain pointer to it. The indexer
// exists only after a successful open, so a store without an indexer means that opening failed.
struct ServiceState {
  service::Deps deps;
  std::unique_ptr<SearchIndex> store;
  std::unique_ptr<SearchIndexer> indexer;
  std::string openError;
  // Atomic because callbacks test it outside the mutex. It is set once by stop and cleared only by
  // resetForTesting.
  std::atomic<bool> stopped{false};
  std::mutex mutex; // the two vision providers
  service::VisionPartsProvider visionParts;
  service::AnalysisProvider analysis;
  // Set and called on the UI thread.
  std::function<void(const std::string&)> discoveryHandler;
  std::function<void()> statusHandler;
  std::optional<std::string> databasePathForTesting;
};

// Never deleted, so callbacks that hold a reference to the state stay valid even during process
// exit.
ServiceState& serviceState() {
  static ServiceState* const made = new ServiceState(); // lives for the process
  return *made;
}

// A time this far in the past makes the cached camera and lens names count as out of date. The
// list itself is left in place.
void forgetEquipment() {
  service::State& vocabulary = service::state();
  std::lock_guard<std::mutex> lock(vocabulary.mutex);
  vocabulary.vocabularyTime = -1e18;
}

// Wires the indexer to the program through callbacks. Those for the scheduler, the cache and the
// governor capture plain pointers, so these objects must outlive the indexer, and they stay unset
// when the service is missing. The sidecar manager is shared and lives as long as the callbacks
// that hold it.
SearchIndexer::Config indexerConfig(ServiceState& st, std::shared_ptr<pm::xmp::XMPSidecarManager> sidecars) {
  SearchIndexer::Config c;
  c.index = st.store.get();
  c.prefs = st.deps.prefs;
  if (pm::cache::ThumbnailScheduler* scheduler = st.deps.scheduler)
    c.backgroundPause = [scheduler] { return scheduler->backgroundPause(); };
  if (pm::cache::MultiResolutionCache* cache = st.deps.cache)
    c.cacheIdle = [cache] { return cache->isIdle(); };
  if (pm::cache::Governor* governor = st.deps.governor) {
    // A begin that succeeds takes a background slot of the governor, which the end callback gives
    // back.
    c.beginBackgroundTask = [governor] { return governor->tryBeginBackgroundTask("SearchIndexer"); };
    c.endBackgroundTask = [governor] { governor->endBackgroundTask(); };
    c.visionFullSpeed = [governor] {
      return governor->isIdle() && !pm::platform::powerStatus().batterySaver;
    };
  } else {
    // Without a governor nothing can tell whether the program is idle, so the vision work never
    // goes to full speed.
    c.visionFullSpeed = [] { return false; };
  }
  c.readMetadata = [sidecars](const std::string& path) { return readSearchMetadata(*sidecars, path); };
  c.sidecarTime = [sidecars](const std::string& path) { return sidecarModificationTime(*sidecars, path); };
  c.visionParts = [] { return service::visionParts(); };
  c.analyze = [&st](const std::string& path, int32_t wanted, SearchVisionRecord& record, std::string& error) {
    service::AnalysisProvider analysis;
    {
      // The provider is copied under the lock and called outside it, so a long analysis does not
      // block setVisionProviders or visionParts. A call already running finishes with the old
      // provider after a change.
      std::lock_guard<std::mutex> lock(st.mutex);
      analysis = st.analysis;
    }
    // No provider yet is not a failure of the image: the answer asks for another try later.
    if (!analysis) return int32_t(SearchIndexer::Config::retryLater);
    return analysis(path, wanted, record, error);
  };
  c.isUnavailable = [](const std::string& path) { return pm::platform::isSecondaryVolumeUnavailable(path); };
  c.volumeRootOf = [](const std::string& path) { return pm::platform::secondaryVolumeRootOf(path); };
  c.isVolumeMounted = [](const std::string& root) { return pm::platform::isVolumeMountPoint(root); };
  c.filesDiscovered = [&st](const std::string& folder) {
    // The handlers belong to the UI thread, so the call is posted there. The stopped flag is
    // tested when the posted call runs, because stop may come between posting and running. The
    // folder is copied, as the reference may be gone by then.
    pm::runOnUiThread([&st, folder] {
      if (st.stopped.load()) return;
      if (st.discoveryHandler) st.discoveryHandler(folder);
    });
  };
  c.statusChanged = [&st] {
    pm::runOnUiThread([&st] {
      if (st.stopped.load()) return;
      if (st.statusHandler) st.statusHandler();
    });
  };
  // New index contents may bring new cameras or lenses, so the vocabulary has to be read again.
  c.indexChanged = [] { forgetEquipment(); };
  c.log = [](const std::string& line) { service::log(line); };
  return c;
}

} // namespace

// Gives 0 both without a sidecar and when its time cannot be read.
double sidecarModificationTime(pm::xmp::XMPSidecarManager& sidecars, const std::string& path) {
  const std::optional<std::string> sidecar = sidecars.findSidecar(path);
  return sidecar ? pm::path::modificationTime(*sidecar).value_or(0) : 0;
}

// Builds the record of one image from its EXIF facts, the file system and its sidecar. No result
// means that the file gave no facts and is not an existing vector document.
std::optional<SearchMetaRecord> readSearchMetadata(pm::xmp::XMPSidecarManager& sidecars,
                                                   const std::string& path) {
  SearchMetaRecord record;
  const std::optional<pm::model::ImageEXIFMetadata> facts = pm::model::readImageEXIFMetadata(path);
  if (facts) {
    const std::optional<pm::model::SidecarOrientation> turned = pm::model::sidecarOrientation(path);
    // An orientation in the sidecar wins over the one in the file.
    record.orientation = turned ? pm::model::exifOrientationOf(*turned) : facts->orientation;
    // EXIF orientations 5 to 8 include a quarter turn, so the sides change places: 6000 by 4000
    // with orientation 6 is recorded as 4000 by 6000, a portrait.
    const bool swapped = record.orientation >= 5 && record.orientation <= 8;
    record.width = swapped ? facts->height : facts->width;
    record.height = swapped ? facts->width : facts->height;
    // The creation date from the facts stands in when there is no capture date.
    record.captureDate = facts->captureDate ? facts->captureDate : facts->dateCreated;
    record.cameraMake = facts->cameraMake;
    record.cameraModel = facts->cameraModel;
    record.lens = facts->lens;
    record.iso = facts->iso;
    record.aperture = facts->aperture;
    record.shutter = facts->shutterSpeed;
    record.focalLength = facts->focalLength;
    record.fileSize = facts->fileSize;
  } else {
    // Vector documents may have no EXIF facts but are still indexed, with upright orientation and
    // their size. Their dimensions keep the record's defaults.
    if (!pm::filetypes::isVectorDocument(path) || !pm::path::exists(path)) return std::nullopt;
    record.orientation = 1;
    record.fileSize = int64_t(pm::path::fileSize(path).value_or(0));
  }
  if (const std::optional<double> mtime = pm::path::modificationTime(path))
    record.fileMtime = *mtime;
  else
    record.fileMtime = facts && facts->dateModified ? *facts->dateModified : 0;
  // Read before the sidecar's contents. If the sidecar is written in between, the record holds the
  // older time, and the difference from the file still shows.
  record.sidecarMtime = sidecarModificationTime(sidecars, path);
  if (const std::optional<pm::xmp::XMPMetadata> xmp = sidecars.metadataCopy(path, std::nullopt)) {
    if (xmp->basic) {
      // Only values that are present are copied, so a sidecar without a rating or label leaves the
      // record's own defaults.
      if (xmp->basic->rating) record.rating = xmp->basic->rating;
      if (xmp->basic->label) record.label = xmp->basic->label;
    }
    // One set serves all three merges, so a keyword given in several of the fields can be
    // recognised as already seen.
    std::set<std::string> seen;
    if (xmp->dc) mergeKeywords(seen, record, xmp->dc->subject);
    if (xmp->iptc) mergeKeywords(seen, record, xmp->iptc->keywords);
    // A keyword path ("Places|Europe|Alps") is found by each of its levels.
    if (xmp->hierarchicalSubject) {
      std::vector<std::string> levels;
      for (const std::string& keywordPath : *xmp->hierarchicalSubject) {
        for (std::string& level : pm::text::splitAt(keywordPath, '|')) levels.push_back(std::move(level));
      }
      mergeKeywords(seen, record, levels);
    }
  }
  return record;
}

namespace service {

// Lines are dropped until start has supplied a log function.
void log(const std::string& line) {
  ServiceState& st = serviceState();
  if (st.deps.log) st.deps.log(line);
}

// Opens the index, hands it to the vocabulary, then makes the indexer and connects it to the file
// monitor. The order matters: the indexer's configuration takes the store's pointer, and the
// monitor's callback needs the indexer.
void start(Deps deps) {
  ServiceState& st = serviceState();
  // A second call does nothing. That also holds after a failed open or after stop, since the store
  // is kept in both cases; only resetForTesting makes another start possible.
  if (st.store) return;
  // Must come before the store is made, because the store's log callback goes through these
  // services.
  st.deps = std::move(deps);
  SearchIndex::Config config;
  config.databasePath = st.databasePathForTesting
                            ? *st.databasePathForTesting
                            : pm::path::join(pm::folders::localDataRoot(), "search.sqlite");
  config.mountPointOf = [](const std::string& path) { return pm::platform::secondaryVolumeRootOf(path); };
  config.log = [](const std::string& line) { service::log(line); };
  st.store = std::make_unique<SearchIndex>(std::move(config));
  // The closed store stays in place without an indexer. openStore and unavailableReason recognise
  // this state and report the saved reason.
  if (!st.store->isOpen()) {
    st.openError = st.store->lastOpenError();
    log("search: the index could not be opened (" + st.openError + "): search is unavailable");
    return;
  }
  {
    State& vocabulary = state();
    // The vocabulary has its own mutex, separate from the one for the vision providers.
    std::lock_guard<std::mutex> lock(vocabulary.mutex);
    vocabulary.index = st.store.get();
    vocabulary.vocabularyTime = -1e18;
  }
  log("search: index " + st.store->databasePath() +
      (st.store->ftsAvailable() ? " (FTS5 + trigram)" : " (LIKE only)"));
  auto sidecars = std::make_shared<pm::xmp::XMPSidecarManager>();
  st.indexer = std::make_unique<SearchIndexer>(indexerConfig(st, sidecars));
  if (st.deps.fileMonitor)
    st.deps.fileMonitor->addClient("SearchIndexer", [&st](const std::string& path) {
      // Changes can still be reported while the service is stopping; they are ignored then.
      if (st.stopped.load() || !st.indexer) return;
      st.indexer->noteFileChanged(pm::path::normalized(path));
    });
}

// Only the first call does the work. The flag goes up first so that callbacks turn away, then the
// monitor is disconnected so that no new changes reach the indexer while it stops. The indexer and
// the store are not deleted, so pointers handed out earlier stay valid.
void stop() {
  ServiceState& st = serviceState();
  if (st.stopped.exchange(true)) return;
  if (st.deps.fileMonitor) st.deps.fileMonitor->removeClient("SearchIndexer");
  if (st.indexer) st.indexer->stop();
  vision::joinRelabelling(); // the stopped flag ends it within one page
}

// Also false before start, so it does not tell whether search is running.
bool isStopped() {
  return serviceState().stopped.load();
}

// Null before start and after a failed open, but not after stop.
SearchIndexer* indexer() {
  return serviceState().indexer.get();
}

// May be a store that failed to open, so a caller has to check isOpen.
SearchIndex* database() {
  return serviceState().store.get();
}

const Deps& deps() {
  return serviceState().deps;
}

// The equipment list is fetched when the parser asks for it, not when the environment is made.
SearchQueryEnvironment environment() {
  SearchQueryEnvironment environment;
  environment.knownEquipment = [] { return cameraLensVocabulary(); };
  environment.translate = [](const std::string& english) { return pm::l10n::tr(english.c_str()); };
  return environment;
}

void setFilesDiscoveredHandler(std::function<void(const std::string&)> handler) {
  serviceState().discoveryHandler = std::move(handler);
}

// Both providers change under one lock, so no reader sees half of a change. The indexer is then
// woken to take up images that were waiting for a provider; before start there is none to wake,
// and the providers are simply kept.
void setVisionProviders(VisionPartsProvider parts, AnalysisProvider analysis) {
  ServiceState& st = serviceState();
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.visionParts = std::move(parts);
    st.analysis = std::move(analysis);
  }
  // Called after the lock is released, because the indexer's callbacks take the same mutex.
  if (st.indexer) st.indexer->kick();
}

// Without a provider the answer is 0, no parts. The provider runs outside the lock, as in the
// analyze callback.
int32_t visionParts() {
  ServiceState& st = serviceState();
  VisionPartsProvider parts;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    parts = st.visionParts;
  }
  return parts ? parts() : 0;
}

// Takes the service down completely so that start can run again in the same process, with another
// database path if one is given.
void resetForTesting(std::optional<std::string> databasePath) {
  ServiceState& st = serviceState();
  // Has to come before the join: relabelling ends only once it sees the flag.
  st.stopped = true;
  vision::joinRelabelling();
  if (st.indexer) st.indexer->stop();
  if (st.deps.fileMonitor) st.deps.fileMonitor->removeClient("SearchIndexer");
  {
    State& vocabulary = state();
    std::lock_guard<std::mutex> lock(vocabulary.mutex);
    // Cleared before the store is deleted, or the vocabulary would keep a pointer to a dead index.
    vocabulary.index = nullptr;
    vocabulary.vocabularyCache.clear();
    vocabulary.vocabularyTime = -1e18;
  }
  // The indexer goes first because it works on the store through a plain pointer.
  st.indexer.reset();
  st.store.reset();
  st.openError.clear();
  st.deps = Deps();
  // Without this the next start would have its callbacks ignored, since start does not clear the
  // flag itself.
  st.stopped = false;
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    st.visionParts = nullptr;
    st.analysis = nullptr;
  }
  st.discoveryHandler = nullptr;
  st.statusHandler = nullptr;
  st.databasePathForTesting = std::move(databasePath);
}

} // namespace service

namespace {

// The open store, or null with the reason in error.
SearchIndex* openStore(std::string& error) {
  // The gate for the calls that read the index. It refuses before start, after stop and after a
  // failed open; only the last has a saved reason to add. On success the error text is left as it
  // was.
  ServiceState& st = serviceState();
  if (!st.indexer || st.stopped.load() || !st.store || !st.store->isOpen()) {
    error = st.openError.empty() ? "the search index is not open"
                                 : "the search index could not be opened (" + st.openError + ")";
    return nullptr;
  }
  return st.store.get();
}

// For callers that answer with an empty result and have no way to pass on a reason.
SearchIndex* openStore() {
  std::string ignored;
  return openStore(ignored);
}

} // namespace

// True means that search is available, and the reason is then left untouched. The text is written
// only on false, and the pointer may be null.
bool SearchServiceObject::unavailableReason(std::string* reason) {
  ServiceState& st = serviceState();
  if (st.indexer && !st.stopped.load()) return true;
  if (reason) {
    if (!st.openError.empty())
      *reason = pm::l10n::format("Search is not available: the search index could not be opened (%s).",
                                 st.openError.c_str());
    else
      *reason = pm::l10n::tr("Search is not available: the search index is not open.");
  }
  return false;
}

void SearchServiceObject::setDiscoveryListener(std::function<void(const std::string&)> listener) {
  service::setFilesDiscoveredHandler(std::move(listener));
}

// No result means either that the index is not open or that the text gave no query; the error
// tells which. A query that finds nothing is still a result, with no rows.
std::optional<SearchResult> SearchServiceObject::runTextQuery(const std::string& text, std::string& error) {
  SearchIndex* store = openStore(error);
  if (!store) return std::nullopt;
  std::optional<SearchResult> result = searchText(*store, text, service::environment());
  if (!result) error = "the query asks for nothing";
  return result;
}

std::optional<SearchResult> SearchServiceObject::runQuery(const SearchQuery& query, std::string& error) {
  SearchIndex* store = openStore(error);
  if (!store) return std::nullopt;
  // The qualified name is needed, as the member of the same name would hide the free function. No
  // folder is passed, so the whole index is searched.
  return pm::search::runQuery(*store, query);
}

// A closed index is reported like an image that has not been analysed; other answers are the codes
// of similarPaths.
int SearchServiceObject::findSimilarPhotos(const std::string& path, std::vector<std::string>& paths) {
  paths.clear();
  SearchIndex* store = openStore();
  if (!store) return similarNotAnalysed;
  return store->similarPaths(path, paths);
}

void SearchServiceObject::setStatusHandler(std::function<void()> handler) {
  serviceState().statusHandler = std::move(handler);
}

// Needs only the indexer, so a status is still given after stop.
std::optional<SearchIndexerStatus> SearchServiceObject::indexerStatus() {
  SearchIndexer* indexer = service::indexer();
  if (!indexer) return std::nullopt;
  return indexer->status();
}

// A closed index gives default counts rather than an error, so callers cannot tell it from an
// empty one here.
SearchIndexCounts SearchServiceObject::counts(int32_t requiredParts,
                                              const std::optional<std::string>& scope) {
  SearchIndex* store = openStore();
  return store ? store->counts(requiredParts, scope) : SearchIndexCounts();
}

std::optional<SearchImageRow> SearchServiceObject::imageRow(const std::string& path) {
  SearchIndex* store = openStore();
  return store ? store->imageRow(path) : std::nullopt;
}

std::vector<SearchTag> SearchServiceObject::tagsOf(int64_t imageId) {
  SearchIndex* store = openStore();
  return store ? store->tagsOf(imageId) : std::vector<SearchTag>();
}

// Ignored when there is no indexer, as are the two rebuild calls below.
void SearchServiceObject::kick() {
  if (SearchIndexer* indexer = service::indexer()) indexer->kick();
}

void SearchServiceObject::rebuildIndex() {
  if (SearchIndexer* indexer = service::indexer()) indexer->rebuildIndex();
}

void SearchServiceObject::rebuildVisionIndex() {
  if (SearchIndexer* indexer = service::indexer()) indexer->rebuildVisionIndex();
}

// Holds no state of its own in the code here: its methods go to the service state, so it may be
// fetched before start.
SearchServiceObject& searchServiceObject() {
  static SearchServiceObject* const made = new SearchServiceObject(); // lives for the process
  return *made;
}

} // namespace pm::search
