// SPDX-License-Identifier: GPL-3.0-or-later
// The search index and the on-device vision models as the browser's window controller uses
// them. The base object is the stand-in: the index is never open (unavailableReason answers
// "Search is not available: the search index is not open."), the other calls log "stand-in: "
// and their name (category "app", once per name) and answer nothing. The search subsystem installs its own
// object once, at start-up. Queries run on the caller's thread (the search queue); the listener
// and the vision questions belong to the UI thread.
#pragma once

#include "browser/controllers/search_records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::search {

// Answers of findSimilarPhotos.
enum SimilarAnswer : int { similarFound = 0, similarNotAnalysed = 1, similarNoNeighbours = 2 };

class SearchServiceBase {
public:
  virtual ~SearchServiceBase() = default;
  // True when the index is open; else false with the translated reason in *reason.
  virtual bool unavailableReason(std::string* reason);
  // The one listener called on the UI thread when the indexer reports discovered files.
  virtual void setDiscoveryListener(std::function<void(const std::string&)> listener);
  // Parses and runs the text over the open index with the service's query environment; nothing
  // (with an error text) when the text cannot be parsed or run.
  virtual std::optional<SearchResult> runTextQuery(const std::string& text, std::string& error);
  // Runs a parsed query again.
  virtual std::optional<SearchResult> runQuery(const SearchQuery& query, std::string& error);
  // similarFound with the photo first and then up to 200 nearest photos, similarNotAnalysed,
  // or similarNoNeighbours.
  virtual int findSimilarPhotos(const std::string& path, std::vector<std::string>& paths);
  // True when text in photos can be read; else false with the reason.
  virtual bool ocrUnavailableReason(std::string* reason);
  // True when people can be searched; else false with the reason.
  virtual bool peopleUnavailableReason(std::string* reason);
  // Offers the face model's download; calls back with true once it is installed.
  virtual void offerFacesModel(std::function<void(bool installed)> done);
  // True when the face model is missing and this version can offer its download; else false with
  // the reason.
  virtual bool facesOfferable(std::string* reason);
  // True when Find Similar can run now; else false with the translated reason.
  virtual bool similarReady(std::string* reason);
  // True when Find Similar can run now or once its model is fetched; else false with the reason.
  virtual bool similarOfferable(std::string* reason);
  // Runs done(true) at once when the similarity model is here; otherwise offers its download
  // (titled "Find Similar") and runs done with the outcome.
  virtual void whenSimilarModelReady(std::function<void(bool ready)> done);

  // What the inspector reads. The status handler is the one function called on the UI thread
  // when the indexer publishes a changed status (empty: none). The other calls run on the
  // caller's thread (the inspector's status worker).
  virtual void setStatusHandler(std::function<void()> handler);
  // The indexer's last published status; none while there is no indexer.
  virtual std::optional<SearchIndexerStatus> indexerStatus();
  // The index's counts; requiredParts is the bit set of analysis parts a row needs for visionDone
  // (1 text, 2 faces, 4 similarity), scope a folder or none for the whole index. All 0 when the
  // index is not open.
  virtual SearchIndexCounts counts(int32_t requiredParts, const std::optional<std::string>& scope);
  // The row whose path is exactly this one.
  virtual std::optional<SearchImageRow> imageRow(const std::string& path);
  // The photo's content labels, highest confidence first.
  virtual std::vector<SearchTag> tagsOf(int64_t imageId);
  // True when photos are being labelled by content; else false with the reason.
  virtual bool labelsUnavailableReason(std::string* reason);
  // A stored content label as the user reads it.
  virtual std::string labelsForDisplay(const std::string& label);

  // The indexer's work as the Settings window asks for it (UI thread): wake it after a switch
  // changed, throw the index away and build it again, throw only the content analysis away.
  virtual void kick();
  virtual void rebuildIndex();
  virtual void rebuildVisionIndex();
};

// The installed object, else the stand-in.
SearchServiceBase& searchService();
// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installSearchService(SearchServiceBase* service);

std::optional<SearchResult> runTextQuery(const std::string& text, std::string& error);
std::optional<SearchResult> runQuery(const SearchQuery& query, std::string& error);
int findSimilarPhotos(const std::string& path, std::vector<std::string>& paths);
void kick();
void rebuildIndex();
void rebuildVisionIndex();

namespace service {
bool unavailableReason(std::string* reason);
void setDiscoveryListener(std::function<void(const std::string&)> listener);
void setStatusHandler(std::function<void()> handler);
std::optional<SearchIndexerStatus> indexerStatus();
SearchIndexCounts counts(int32_t requiredParts, const std::optional<std::string>& scope);
std::optional<SearchImageRow> imageRow(const std::string& path);
std::vector<SearchTag> tagsOf(int64_t imageId);
} // namespace service

namespace vision {
bool ocrUnavailableReason(std::string* reason);
bool peopleUnavailableReason(std::string* reason);
void offerFacesModel(std::function<void(bool installed)> done);
bool facesOfferable(std::string* reason);
bool similarReady(std::string* reason);
bool similarOfferable(std::string* reason);
void whenSimilarModelReady(std::function<void(bool ready)> done);
bool labelsUnavailableReason(std::string* reason);
std::string labelsForDisplay(const std::string& label);
} // namespace vision

} // namespace pm::search
