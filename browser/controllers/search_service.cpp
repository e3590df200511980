// SPDX-License-Identifier: GPL-3.0-or-later
// The search service's stand-in and the forwarding to the installed object.
#include "browser/controllers/search_service.h"

#include "browser/controllers/ai_models.h"
#include "foundation/stand_ins.h"
#include "win/shell/l10n.h"

#include <atomic>

namespace pm::search {

namespace search_service_detail {

void standInLine(const char* name) {
  pm::standin::announce("app", name);
}

// A function-local static is built on first use, so it is ready even for code that runs during
// static initialisation. The atomic lets one thread install an object while others look it up.
std::atomic<SearchServiceBase*>& installedService() {
  static std::atomic<SearchServiceBase*> installed{nullptr};
  return installed;
}

[[maybe_unused]] const bool searchServiceCensus =
    pm::standin::registerTable("search service", [](pm::standin::Names& out) {
      pm::standin::addWhenEmpty(
          out, !installedService().load(),
          {"pm::search::service::setDiscoveryListener", "pm::search::runTextQuery", "pm::search::runQuery",
           "pm::search::findSimilarPhotos", "pm::search::service::setStatusHandler",
           "pm::search::service::indexerStatus", "pm::search::service::counts",
           "pm::search::service::imageRow", "pm::search::service::tagsOf", "pm::search::kick",
           "pm::search::rebuildIndex", "pm::search::rebuildVisionIndex",
           "pm::search::vision::offerFacesModel", "pm::search::vision::labelsUnavailableReason",
           "pm::search::vision::labelsForDisplay"});
    });

} // namespace search_service_detail

// The reason pointer may be null when the caller wants only the yes or no.
bool SearchServiceBase::unavailableReason(std::string* reason) {
  if (reason) *reason = pm::l10n::tr("Search is not available: the search index is not open.");
  return false;
}
void SearchServiceBase::setDiscoveryListener(std::function<void(const std::string&)>) {
  search_service_detail::standInLine("pm::search::service::setDiscoveryListener");
}
// The error text is plain English for the caller, unlike the translated sentence that
// unavailableReason gives.
std::optional<SearchResult> SearchServiceBase::runTextQuery(const std::string&, std::string& error) {
  search_service_detail::standInLine("pm::search::runTextQuery");
  error = "the search index is not open";
  return std::nullopt;
}
std::optional<SearchResult> SearchServiceBase::runQuery(const SearchQuery&, std::string& error) {
  search_service_detail::standInLine("pm::search::runQuery");
  error = "the search index is not open";
  return std::nullopt;
}
// The list is cleared so that paths from an earlier call cannot pass for results. The answer is
// similarNotAnalysed (1) and not similarNoNeighbours (2), because nothing was looked up.
int SearchServiceBase::findSimilarPhotos(const std::string&, std::vector<std::string>& paths) {
  search_service_detail::standInLine("pm::search::findSimilarPhotos");
  paths.clear();
  return similarNotAnalysed;
}
// This goes through the virtual unavailableReason, so a derived class that overrides only that one
// also changes this answer, as it does for the people, faces and similar questions below.
bool SearchServiceBase::ocrUnavailableReason(std::string* reason) {
  return unavailableReason(reason);
}
bool SearchServiceBase::peopleUnavailableReason(std::string* reason) {
  return unavailableReason(reason);
}
void SearchServiceBase::offerFacesModel(std::function<void(bool)>) {
  search_service_detail::standInLine("pm::search::vision::offerFacesModel");
}
bool SearchServiceBase::facesOfferable(std::string* reason) {
  return unavailableReason(reason);
}

bool SearchServiceBase::similarReady(std::string* reason) {
  return unavailableReason(reason);
}
bool SearchServiceBase::similarOfferable(std::string* reason) {
  return unavailableReason(reason);
}
void SearchServiceBase::whenSimilarModelReady(std::function<void(bool)> done) {
  pm::ai::models::ensureReady("similarity", pm::l10n::tr("Find Similar"), std::move(done));
}

void SearchServiceBase::setStatusHandler(std::function<void()>) {
  search_service_detail::standInLine("pm::search::service::setStatusHandler");
}
std::optional<SearchIndexerStatus> SearchServiceBase::indexerStatus() {
  search_service_detail::standInLine("pm::search::service::indexerStatus");
  return std::nullopt;
}
SearchIndexCounts SearchServiceBase::counts(int32_t, const std::optional<std::string>&) {
  search_service_detail::standInLine("pm::search::service::counts");
  return {};
}
std::optional<SearchImageRow> SearchServiceBase::imageRow(const std::string&) {
  search_service_detail::standInLine("pm::search::service::imageRow");
  return std::nullopt;
}
std::vector<SearchTag> SearchServiceBase::tagsOf(int64_t) {
  search_service_detail::standInLine("pm::search::service::tagsOf");
  return {};
}
// Unlike the other availability questions, this one also logs its name before it answers false.
bool SearchServiceBase::labelsUnavailableReason(std::string* reason) {
  search_service_detail::standInLine("pm::search::vision::labelsUnavailableReason");
  return unavailableReason(reason);
}
std::string SearchServiceBase::labelsForDisplay(const std::string& label) {
  // Untranslated: the label as stored.
  search_service_detail::standInLine("pm::search::vision::labelsForDisplay");
  return label;
}

void SearchServiceBase::kick() {
  search_service_detail::standInLine("pm::search::kick");
}
void SearchServiceBase::rebuildIndex() {
  search_service_detail::standInLine("pm::search::rebuildIndex");
}
void SearchServiceBase::rebuildVisionIndex() {
  search_service_detail::standInLine("pm::search::rebuildVisionIndex");
}

SearchServiceBase& searchService() {
  static SearchServiceBase* standIn = new SearchServiceBase; // lives for the process
  SearchServiceBase* installed = search_service_detail::installedService().load();
  return installed ? *installed : *standIn;
}

// Only the pointer is stored. The caller keeps ownership, and an object that is replaced is
// neither deleted nor waited for, so it must outlive calls already running on it.
void installSearchService(SearchServiceBase* service) {
  search_service_detail::installedService().store(service);
}

// The free functions from here on hold no state: each finds the current object anew, so an install
// takes effect from the next call.
std::optional<SearchResult> runTextQuery(const std::string& text, std::string& error) {
  return searchService().runTextQuery(text, error);
}
std::optional<SearchResult> runQuery(const SearchQuery& query, std::string& error) {
  return searchService().runQuery(query, error);
}
int findSimilarPhotos(const std::string& path, std::vector<std::string>& paths) {
  return searchService().findSimilarPhotos(path, paths);
}
void kick() {
  searchService().kick();
}
void rebuildIndex() {
  searchService().rebuildIndex();
}
void rebuildVisionIndex() {
  searchService().rebuildVisionIndex();
}

namespace service {
bool unavailableReason(std::string* reason) {
  return searchService().unavailableReason(reason);
}
void setDiscoveryListener(std::function<void(const std::string&)> listener) {
  searchService().setDiscoveryListener(std::move(listener));
}
// The same order applies as for the discovery listener: a handler set before the install is lost.
void setStatusHandler(std::function<void()> handler) {
  searchService().setStatusHandler(std::move(handler));
}
std::optional<SearchIndexerStatus> indexerStatus() {
  return searchService().indexerStatus();
}
SearchIndexCounts counts(int32_t requiredParts, const std::optional<std::string>& scope) {
  return searchService().counts(requiredParts, scope);
}
std::optional<SearchImageRow> imageRow(const std::string& path) {
  return searchService().imageRow(path);
}
std::vector<SearchTag> tagsOf(int64_t imageId) {
  return searchService().tagsOf(imageId);
}
} // namespace service

namespace vision {
bool ocrUnavailableReason(std::string* reason) {
  return searchService().ocrUnavailableReason(reason);
}
bool peopleUnavailableReason(std::string* reason) {
  return searchService().peopleUnavailableReason(reason);
}
void offerFacesModel(std::function<void(bool)> done) {
  searchService().offerFacesModel(std::move(done));
}
bool facesOfferable(std::string* reason) {
  return searchService().facesOfferable(reason);
}
bool similarReady(std::string* reason) {
  return searchService().similarReady(reason);
}
bool similarOfferable(std::string* reason) {
  return searchService().similarOfferable(reason);
}
// Without an installed object this still reaches the model code, through the base class version.
void whenSimilarModelReady(std::function<void(bool)> done) {
  searchService().whenSimilarModelReady(std::move(done));
}
bool labelsUnavailableReason(std::string* reason) {
  return searchService().labelsUnavailableReason(reason);
}
std::string labelsForDisplay(const std::string& label) {
  return searchService().labelsForDisplay(label);
}
} // namespace vision

} // namespace pm::search
