// SPDX-License-Identifier: GPL-3.0-or-later
// The search service: the process-wide owner of the index store on search.sqlite and of the one
// indexer, wired to the thumbnail scheduler, the cache, the governor, the file monitor, the
// volumes, the sidecars and the UI thread; and the object the program installs as the browser's
// search service. start, stop and the handler setters run on the UI thread; the accessors on any.
#pragma once

#include "browser/controllers/search_service.h"
#include "search/search_index.h"
#include "search/search_indexer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pm::cache {
class MultiResolutionCache;
class ThumbnailScheduler;
class Governor;
class FileMonitor;
} // namespace pm::cache
namespace pm::model {
class PrefsStore;
}
namespace pm::xmp {
class XMPSidecarManager;
}

namespace pm::search {

// One photo's metadata for the index: the photo's properties with the sidecar's orientation,
// rating, label and keywords; none when the file has no readable properties (a vector document
// with no properties still gets its file facts and sidecar fields).
std::optional<SearchMetaRecord> readSearchMetadata(pm::xmp::XMPSidecarManager& sidecars,
                                                   const std::string& path);
// The modification time of the photo's sidecar as readSearchMetadata records it; 0 without one.
double sidecarModificationTime(pm::xmp::XMPSidecarManager& sidecars, const std::string& path);

namespace service {

struct Deps {
  pm::model::PrefsStore* prefs = nullptr;
  pm::cache::MultiResolutionCache* cache = nullptr;
  pm::cache::ThumbnailScheduler* scheduler = nullptr;
  pm::cache::Governor* governor = nullptr;
  pm::cache::FileMonitor* fileMonitor = nullptr;
  std::function<void(const std::string&)> log;
};

using VisionPartsProvider = std::function<int32_t()>;
using AnalysisProvider = decltype(SearchIndexer::Config::analyze);

// Opens the store and creates the indexer; once per process (a second call does nothing).
void start(Deps deps);
// Ends the indexer's threads and the file-monitor client; the store and the indexer stay.
void stop();
bool isStopped();
SearchIndexer* indexer();
SearchIndex* database(); // null before start; a store that did not open is returned too
SearchQueryEnvironment environment();
void setFilesDiscoveredHandler(std::function<void(const std::string&)> handler);
// Replaces both vision providers, then kicks the indexer.
void setVisionProviders(VisionPartsProvider parts, AnalysisProvider analysis);
// The dependencies start was given (the vision set-up reads them).
const Deps& deps();
void log(const std::string& line);
// The vision parts the installed provider offers now (0 without one).
int32_t visionParts();

// Tests: stops and forgets the store and the indexer, so that start runs again. The database
// path, when given, replaces search.sqlite under the local data folder.
void resetForTesting(std::optional<std::string> databasePath = std::nullopt);

} // namespace service

// The browser's search service over the service above.
class SearchServiceObject : public SearchServiceBase {
public:
  bool unavailableReason(std::string* reason) override;
  void setDiscoveryListener(std::function<void(const std::string&)> listener) override;
  std::optional<SearchResult> runTextQuery(const std::string& text, std::string& error) override;
  std::optional<SearchResult> runQuery(const SearchQuery& query, std::string& error) override;
  int findSimilarPhotos(const std::string& path, std::vector<std::string>& paths) override;
  void setStatusHandler(std::function<void()> handler) override;
  std::optional<SearchIndexerStatus> indexerStatus() override;
  SearchIndexCounts counts(int32_t requiredParts, const std::optional<std::string>& scope) override;
  std::optional<SearchImageRow> imageRow(const std::string& path) override;
  std::vector<SearchTag> tagsOf(int64_t imageId) override;
  void kick() override;
  void rebuildIndex() override;
  void rebuildVisionIndex() override;
  // The vision set-up's questions and offers (search/vision_setup.cpp).
  bool ocrUnavailableReason(std::string* reason) override;
  bool peopleUnavailableReason(std::string* reason) override;
  void offerFacesModel(std::function<void(bool installed)> done) override;
  bool facesOfferable(std::string* reason) override;
  bool similarReady(std::string* reason) override;
  bool similarOfferable(std::string* reason) override;
  void whenSimilarModelReady(std::function<void(bool ready)> done) override;
  bool labelsUnavailableReason(std::string* reason) override;
  std::string labelsForDisplay(const std::string& label) override;
};

// The process's object (made on first use, never freed).
SearchServiceObject& searchServiceObject();

} // namespace pm::search
