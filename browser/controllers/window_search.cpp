// SPDX-License-Identifier: GPL-3.0-or-later
// The window controller's search: the field's debounce, generations and the search queue, the
// photos similar to one photo, the re-run after index discoveries and the vision notices.
#include "browser/controllers/window_controller.h"

#include "foundation/path.h"
#include "foundation/text.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"

#include <utility>

namespace pm::browser {

namespace window_search_detail {

// The similar-photos list: the photo itself and at most this many neighbours.
constexpr size_t kMaxSimilarNeighbours = 200;

// Puts a line break between lines and none at the end: "a" and "b" give "a\nb", and an empty list
// gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Why the query cannot be answered in full, for the search field: the first part it needs that
// is off, or the index being rebuilt; empty when nothing is missing.
std::string missingPartNote(const pm::search::SearchQuery& query, size_t hits) {
  // Despite its name, ocrUnavailableReason() answers true when the part can be used and false when
  // it is off; the other functions named this way read the same. Null means that the reason text
  // is not wanted.
  if (query.withText && !pm::search::vision::ocrUnavailableReason(nullptr))
    return pm::l10n::tr("text in photos is off");
  if (query.withPeople && !pm::search::vision::peopleUnavailableReason(nullptr))
    return pm::l10n::tr("people search is off");
  // Free words are looked for in names and keywords, and in what photos show only while content
  // search is on: with no hit, that part being off is the likely reason.
  if (hits == 0 && !query.words.empty() && !pm::search::vision::labelsUnavailableReason(nullptr))
    return pm::l10n::tr("content search is off");
  // Tested last, so a part that is off is named in preference to a rebuild. No status counts as
  // not rebuilding.
  if (const std::optional<pm::search::SearchIndexerStatus> status = pm::search::service::indexerStatus();
      status && status->rebuilding)
    return pm::l10n::tr("the index is being rebuilt");
  return {};
}

// The interpretation's lines, closed by the note (so that the assistant reads it too).
std::string description(const std::vector<std::string>& chips, const std::string& note) {
  // With the lines "beach" and "2023" and the note "people search is off" the result has three
  // lines. With no lines the note stands alone, without a leading line break.
  std::string out = joinLines(chips);
  if (!note.empty()) out += (out.empty() ? "" : "\n") + note;
  return out;
}

// Whether the hits name other photos, or the same photos in another order, than those shown.
bool differentPhotos(const std::vector<pm::model::ImageFile>& shown,
                     const std::vector<pm::search::SearchRow>& hits) {
  // The equal-length test keeps the index below within both lists. Only paths are compared, so a
  // photo whose modification time alone changed counts as the same.
  if (shown.size() != hits.size()) return true;
  for (size_t i = 0; i < hits.size(); ++i)
    if (shown[i].path != hits[i].path) return true;
  return false;
}

} // namespace window_search_detail

// Each row takes a new serial, even when its path was on show before, so presenting a list again
// gives its photos other serials.
std::vector<pm::model::ImageFile> hitsToImageFiles(const std::vector<pm::search::SearchRow>& rows) {
  std::vector<pm::model::ImageFile> images;
  images.reserve(rows.size());
  for (const pm::search::SearchRow& row : rows)
    images.emplace_back(row.path, pm::model::nextImageSerial(), row.fileModified, std::nullopt, false,
                        nullptr, std::nullopt);
  return images;
}

// Debounces typing: each edit moves the generation on, and only the timer that still finds its own
// number starts the search. Typing "c" (1) and then "ca" (2) within 0.25 s leaves the first timer
// stale; the second runs "ca".
void NanoWindowController::scheduleSearch(const std::string& text) {
  searchText_ = text;
  const int32_t generation = generation_->fetch_add(1) + 1;
  env_.postAfter(0.25, whileAlive([this, generation] {
                   if (generation_->load() == generation) runSearch(searchText_);
                 }));
}

// Skips the delay. runSearch() moves the generation on, so a timer left from the last keystroke
// finds another number and does not search a second time.
void NanoWindowController::searchSubmitted(const std::string& text) {
  searchText_ = text;
  runSearch(text);
}

// Takes a new generation, then clears, reports or queues. The query runs on the search queue and
// its answer is posted back to textSearchAnswered(), which compares the generation once more,
// because a newer request may arrive at any point on the way.
void NanoWindowController::runSearch(const std::string& text) {
  if (!running()) return;
  const std::string trimmed = pm::text::trimWhitespace(text);
  // Taken before the empty and unavailable cases, so those also drop a search that is still
  // running.
  const int32_t generation = generation_->fetch_add(1) + 1;
  if (trimmed.empty()) {
    // The flag covers the model call, so that a change 10 it sends is not handled as a search
    // ended from elsewhere.
    publishing_ = true;
    if (pm::model::FolderManager* m = model()) m->clearSearch();
    publishing_ = false;
    query_.reset();
    searchDescription_.clear();
    searchNote_.clear();
    searchActive_ = false;
    return;
  }
  std::string reason;
  // The function answers true when searching is possible. On false the search already on show
  // stays, and only the notice appears.
  if (!pm::search::service::unavailableReason(&reason)) {
    showNotice(reason, {}, true, {});
    return;
  }
  // The queue's work shares the counter and copies the post slot, so it needs no field of the
  // controller off the UI thread. The pointer to the controller is only carried along, and used
  // after the token test on the UI thread.
  auto current = generation_;
  auto answer = [this, alive = std::weak_ptr<int>(alive_), post = env_.post, generation,
                 trimmed](std::optional<pm::search::SearchResult> result) {
    // The lambda is mutable so that the result can be moved out of it rather than copied.
    post([this, alive, generation, trimmed, result = std::move(result)]() mutable {
      if (alive.lock()) textSearchAnswered(generation, trimmed, std::move(result));
    });
  };
  env_.postSearch([current, generation, trimmed, answer = std::move(answer)] {
    if (current->load() != generation) return; // a newer request came first
    std::string error;                         // the parser's error is not shown
    answer(pm::search::runTextQuery(trimmed, error));
  });
}

void NanoWindowController::textSearchAnswered(int32_t generation, const std::string& text,
                                              std::optional<pm::search::SearchResult> result) {
  // Covers the time between the end of the query and this call: a keystroke in that gap has
  // already moved the generation on.
  if (generation_->load() != generation || !running()) return;
  pm::model::FolderManager* m = model();
  publishing_ = true;
  if (result) {
    // query_ and searchActive_ together allow refreshSearchAfterDiscovery() to run this search
    // again later.
    query_ = result->query;
    searchNote_ = window_search_detail::missingPartNote(result->query, result->rows.size());
    searchDescription_ = window_search_detail::description(result->query.chips, searchNote_);
    searchActive_ = true;
    if (m) m->presentSearch({text, hitsToImageFiles(result->rows), false});
    // Called for a new search only; a re-run after discoveries updates the note but raises no
    // notice again.
    noteMissingVisionParts(result->query);
  } else {
    // No result means that the query could not be run, which ends the search on show. searchText_
    // is left alone, so the field keeps what was typed.
    query_.reset();
    searchDescription_.clear();
    searchNote_.clear();
    searchActive_ = false;
    if (m) m->clearSearch();
  }
  publishing_ = false;
  refreshSoon();
}

// Raises at most one notice, as a second would replace the first: when both text and people are
// needed and missing, only the text reason is shown, and the face model is not offered.
void NanoWindowController::noteMissingVisionParts(const pm::search::SearchQuery& query) {
  std::string reason;
  if (query.withText && !pm::search::vision::ocrUnavailableReason(&reason)) {
    showNotice(reason, {}, true, {});
    return;
  }
  reason.clear();
  if (query.withPeople && !pm::search::vision::peopleUnavailableReason(&reason)) {
    showNotice(reason, {}, true, {});
    pm::search::vision::offerFacesModel([this, alive = std::weak_ptr<int>(alive_)](bool installed) {
      // The answer can come long after the search, so both the install result and the token are
      // tested before a notice is shown.
      if (!installed || !alive.lock()) return;
      showNotice(pm::l10n::tr("The face model is installed: photos with people will appear as the library is "
                              "analyzed."),
                 {}, false, {});
    });
  }
}

// Gathers discoveries into one re-run. The first starts a 3-second timer and those arriving
// meanwhile are ignored: discoveries at 0, 1 and 2 s give one re-run at 3 s. Only an active text
// search with a parsed query qualifies, so a list of similar photos is not re-run.
void NanoWindowController::refreshSearchAfterDiscovery(const std::string&) {
  pm::model::FolderManager* m = model();
  if (!running() || !searchActive_ || !query_ || discoveryRefreshPending_ || !m || !m->searchPresented())
    return;
  discoveryRefreshPending_ = true;
  const std::string captured = query_->text;
  env_.postAfter(3.0, whileAlive([this, captured] {
                   // Cleared before the checks, so that every way out leaves the next discovery
                   // able to start a new timer.
                   discoveryRefreshPending_ = false;
                   pm::model::FolderManager* model = this->model();
                   // Everything is tested again because 3 seconds have passed: the search may have
                   // been cleared, or replaced by one with another text.
                   if (!running() || !searchActive_ || !query_ || query_->text != captured || !model ||
                       !model->searchPresented())
                     return;
                   // Copied for the search queue, as query_ may change on the UI thread while the
                   // work waits.
                   const pm::search::SearchQuery query = *query_;
                   // Read and not raised: a newer request still drops the re-run, but the re-run
                   // cannot make a waiting keystroke's timer stale.
                   const int32_t generation = generation_->load(); // a re-run is no new request
                   auto current = generation_;
                   auto answer = [this, alive = std::weak_ptr<int>(alive_), post = env_.post, generation,
                                  captured](std::vector<pm::search::SearchRow> hits) {
                     post([this, alive, generation, captured, hits = std::move(hits)]() mutable {
                       if (alive.lock()) discoveryAnswered(generation, captured, std::move(hits));
                     });
                   };
                   env_.postSearch([current, generation, query, answer = std::move(answer)] {
                     if (current->load() != generation) return;
                     // Availability can have changed since the re-run was asked for. Here, as with
                     // a query that fails, no answer is sent and the photos on show stay.
                     if (!pm::search::service::unavailableReason(nullptr)) return;
                     std::string error;
                     std::optional<pm::search::SearchResult> result = pm::search::runQuery(query, error);
                     if (!result) return;
                     answer(std::move(result->rows));
                   });
                 }));
}

// Brings the shown search up to date with the re-run. The grid gets a new list only when the paths
// or their order differ; the note is renewed either way, since the hit count can change what it
// says.
void NanoWindowController::discoveryAnswered(int32_t generation, const std::string& text,
                                             std::vector<pm::search::SearchRow> hits) {
  if (generation_->load() != generation || !running() || !searchActive_) return;
  pm::model::FolderManager* m = model();
  if (!m) return;
  const auto& presented = m->presentedSearch();
  // The presented title is the trimmed text given by textSearchAnswered(), so the captured text is
  // trimmed before comparing.
  if (!presented || presented->query != pm::text::trimWhitespace(text)) return;
  if (query_) {
    searchNote_ = window_search_detail::missingPartNote(*query_, hits.size());
    searchDescription_ = window_search_detail::description(query_->chips, searchNote_);
  }
  // The same photos leave the grid alone; a photo renamed, removed or added on disk is shown as
  // the index now has it.
  if (!window_search_detail::differentPhotos(presented->images, hits)) {
    refreshSoon();
    return;
  }
  // The pending selection and the title are read before presentSearch() replaces the search they
  // come from.
  const std::optional<std::string> pending = m->pendingSelection();
  const std::string title = presented->query;
  publishing_ = true;
  m->presentSearch({title, hitsToImageFiles(hits), false});
  publishing_ = false;
  // Held again after the new list is in place; with nothing pending the selection is left alone.
  if (pending) m->selection().holdSelection(*pending, 6.0);
  refreshSoon();
}

// Shares the generation with the text search, so whichever request is newer wins. The number is
// taken only after the availability test: when searching is not possible, a text search under way
// carries on.
void NanoWindowController::findSimilar(const std::string& path) {
  if (!running()) return;
  std::string reason;
  if (!pm::search::service::unavailableReason(&reason)) {
    showNotice(reason, {}, true, {});
    return;
  }
  const int32_t generation = generation_->fetch_add(1) + 1;
  auto current = generation_;
  auto answer = [this, alive = std::weak_ptr<int>(alive_), post = env_.post, generation,
                 path](int result, std::vector<pm::model::ImageFile> images) {
    post([this, alive, generation, path, result, images = std::move(images)]() mutable {
      if (alive.lock()) similarAnswered(generation, path, result, std::move(images));
    });
  };
  // The modification-time slot is copied into the work, which calls it on the search queue; that
  // slot may be used from any thread.
  env_.postSearch([current, generation, path, mtime = env_.modificationTime, answer = std::move(answer)] {
    if (current->load() != generation) return;
    std::vector<std::string> paths;
    const int result = pm::search::findSimilarPhotos(path, paths);
    std::vector<pm::model::ImageFile> images;
    if (result == pm::search::similarFound) {
      // The list includes the photo itself, hence the one extra: of 350 paths the first 201 are
      // kept, and the rest cost no file lookup.
      if (paths.size() > window_search_detail::kMaxSimilarNeighbours + 1)
        paths.resize(window_search_detail::kMaxSimilarNeighbours + 1);
      images.reserve(paths.size());
      // A file that is missing by now keeps its place in the list with a time of 0.
      for (const std::string& p : paths)
        images.emplace_back(p, pm::model::nextImageSerial(), mtime ? mtime(p).value_or(0.0) : 0.0,
                            std::nullopt, false, nullptr, std::nullopt);
    }
    // Sent for every outcome, unlike in the discovery re-run, so that the user is told why no list
    // appears. Without a match the image list is empty.
    answer(result, std::move(images));
  });
}

// The two answers without a list return before any search field is touched, so the search on show
// stays and only a notice appears.
void NanoWindowController::similarAnswered(int32_t generation, const std::string& path, int answer,
                                           std::vector<pm::model::ImageFile> images) {
  if (generation_->load() != generation || !running()) return;
  if (answer == pm::search::similarNotAnalysed) {
    showNotice(
        pm::l10n::tr("This photo has not been analyzed yet"),
        pm::l10n::tr("The on-device analysis runs in the background, after the thumbnail of a photo has "
                     "been made, and it stops while you are working."),
        false, {});
    return;
  }
  if (answer != pm::search::similarFound) {
    showNotice(
        pm::l10n::tr("No similar photos yet"),
        pm::l10n::tr("There is no other analyzed photo to compare this one with. The analysis runs in the "
                     "background; try again once more of your library has been through it."),
        false, {});
    return;
  }
  // The list belongs to no typed query, so the field is emptied. With query_ reset and
  // searchActive_ false, later discoveries do not start a re-run over it.
  searchText_.clear();
  query_.reset();
  searchActive_ = false;
  searchDescription_ = pm::l10n::tr("sorted by visual similarity (on-device model)");
  searchNote_.clear();
  // Set around presentSearch(), as for a text search: otherwise a change 10 sent from inside it
  // could reach clearSearchIfNotPresented() and wipe the description just set.
  publishing_ = true;
  if (pm::model::FolderManager* m = model())
    m->presentSearch(
        {pm::l10n::format("similar to %s", pm::path::lastComponent(path).c_str()), std::move(images), true});
  publishing_ = false;
  refreshSoon();
}

} // namespace pm::browser
