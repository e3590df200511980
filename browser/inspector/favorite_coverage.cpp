// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite coverage pass.
#include "browser/inspector/favorite_coverage.h"

#include "browser/inspector/inspector_workers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

namespace pm::browser::inspector {

namespace favorite_coverage_detail {

// Counts, favourite by favourite, how many catalogued files the cache covers, in a background job
// that keeps its findings for the next pass. run claims the shared State under its mutex and hands
// a Pass to the job; the Pass refreshes listings, tests the files not yet known as covered and
// posts rows made by rowsOf. Cancelling raises the generation, and a pass whose own number no
// longer matches stops. The folder map has no lock: it relies on running letting one pass in at a
// time.
struct FolderCoverage {
  std::vector<std::string> files;
  double listedAt = 0;
  std::set<std::string> covered;
  bool listed = false;
};

} // namespace favorite_coverage_detail

struct FavoriteCoverageWorker::State {
  mutable std::mutex mutex; // guards running, generation and notBefore
  bool running = false;
  int32_t generation = 0;
  double notBefore = 0;
  // Touched only by the running pass.
  std::map<std::string, favorite_coverage_detail::FolderCoverage> folders;
  std::optional<int32_t> lastLevel;

  // Takes the mutex itself, so it must not be called with the mutex held; the end of the pass
  // compares the generation directly for that reason.
  bool cancelled(int32_t pass) const {
    std::lock_guard lock(mutex);
    return generation != pass;
  }
};

namespace favorite_coverage_detail {

using Favorites = std::vector<FavoriteCoverageWorker::Favorite>;

// One row per favourite; `counting` is pending too.
std::vector<CoverageRow> rowsOf(const std::map<std::string, FolderCoverage>& folders,
                                const Favorites& favourites, const std::string* counting) {
  std::vector<CoverageRow> rows;
  rows.reserve(favourites.size());
  for (const FavoriteCoverageWorker::Favorite& f : favourites) {
    // These values stand for a favourite without an entry yet: no total, nothing covered, pending.
    // One counted in an earlier pass shows its old figures, not pending, until its turn comes.
    CoverageRow row{f.path, f.name, std::nullopt, 0, true};
    const auto it = folders.find(f.path);
    if (it != folders.end()) {
      if (it->second.listed) row.total = int32_t(it->second.files.size());
      row.covered = int32_t(it->second.covered.size());
      row.pending = counting && *counting == f.path;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

struct Pass {
  std::shared_ptr<FavoriteCoverageWorker::State> state;
  Favorites favourites;
  int32_t level = 0;
  FavoriteCoverageWorker::Delivery callback;
  int32_t generation = 0;
  CacheSource* cache = nullptr;
  CatalogSource* catalog = nullptr;
  std::function<void(std::function<void()>)> post;
  std::function<double()> now;

  void deliver(std::vector<CoverageRow> rows) const {
    if (!post || !callback) return;
    // The callback is copied because one pass delivers several times; mutable lets the rows be
    // moved out when the posted call runs.
    post([callback = callback, rows = std::move(rows)]() mutable { callback(std::move(rows)); });
  }

  bool isCovered(const std::string& path) const {
    // Either test is enough. Without a cache source no file counts as covered.
    return cache && (cache->hasLevelFileForAnyDevelop(path, level) || cache->isBelowCacheThreshold(path));
  }

  // Lists the favourite again when its listing is missing or old.
  void list(const std::string& folder, FolderCoverage& entry) const {
    // A listing made at 100 s is used again up to and including 220 s. An empty result leaves
    // listed false, so the next pass asks the catalog again whatever the age.
    if (entry.listed && now() - entry.listedAt <= FavoriteCoverageWorker::kListingLifetime) return;
    std::vector<std::string> files =
        catalog ? catalog->filesUnderFolders({folder}) : std::vector<std::string>{};
    entry.listed = !files.empty();
    entry.listedAt = now();
    // Forgetting covered files that left the listing keeps covered a subset of files, so a row's
    // covered count cannot exceed its total.
    const std::unordered_set<std::string> present(files.begin(), files.end());
    for (auto it = entry.covered.begin(); it != entry.covered.end();)
      it = present.count(*it) ? std::next(it) : entry.covered.erase(it);
    entry.files = std::move(files);
  }

  void operator()() const {
    FavoriteCoverageWorker::State& s = *state;
    const double t0 = now();
    // A file covered at one level says nothing about another, so a new level discards every entry,
    // listings included.
    if (!s.lastLevel || *s.lastLevel != level) {
      s.folders.clear();
      s.lastLevel = level;
    }
    std::set<std::string> wanted;
    // Entries of folders that are no longer favourites are dropped, so the map doesn't grow with
    // past ones.
    for (const FavoriteCoverageWorker::Favorite& f : favourites) wanted.insert(f.path);
    for (auto it = s.folders.begin(); it != s.folders.end();)
      it = wanted.count(it->first) ? std::next(it) : s.folders.erase(it);

    for (const FavoriteCoverageWorker::Favorite& f : favourites) {
      if (s.cancelled(generation)) break;
      FolderCoverage& entry = s.folders[f.path];
      list(f.path, entry);
      int64_t tested = 0;
      for (const std::string& path : entry.files) {
        if (entry.covered.count(path)) continue;
        if (isCovered(path)) entry.covered.insert(path);
        // Files already known as covered don't count towards the step, and the count restarts with
        // each favourite: 10000 untested files give deliveries after 4000 and 8000, the rest
        // showing in later rows.
        if (++tested % FavoriteCoverageWorker::kDeliveryStep != 0) continue;
        // The next favourite's look ends the pass.
        if (s.cancelled(generation)) break;
        deliver(rowsOf(s.folders, favourites, &f.path));
      }
    }
    std::vector<CoverageRow> rows = rowsOf(s.folders, favourites, nullptr);
    // Held to the end, so a cancel falls either before the generation check or after running is
    // cleared, not between.
    std::lock_guard lock(s.mutex);
    // Posted before the pass counts as ended, so that whoever sees it ended finds its rows queued.
    if (s.generation == generation) deliver(std::move(rows));
    s.running = false;
    const double end = now();
    // A pass of 1 s gives a pause of 5 s, one of 4 s a pause of 12 s.
    s.notBefore = end + std::max(FavoriteCoverageWorker::kMinimumPause,
                                 FavoriteCoverageWorker::kPauseFactor * (end - t0));
  }
};

} // namespace favorite_coverage_detail

FavoriteCoverageWorker::FavoriteCoverageWorker() : state_(std::make_shared<State>()) {}

FavoriteCoverageWorker::~FavoriteCoverageWorker() {
  cancel();
}

void FavoriteCoverageWorker::run(std::vector<Favorite> favourites, int32_t level, Delivery callback) {
  favorite_coverage_detail::Pass pass;
  pass.now = monotonicClock();
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running || pass.now() < state_->notBefore) return;
    state_->running = true;
    // Read under the same lock that sets running, so any cancel after this point is noticed by the
    // pass.
    pass.generation = state_->generation;
  }
  pass.state = state_;
  pass.favourites = std::move(favourites);
  pass.level = level;
  pass.callback = std::move(callback);
  pass.cache = cacheSource();
  pass.catalog = catalogSource();
  pass.post = uiThreadPost();
  if (startBackgroundJob(std::move(pass))) return;
  // No thread to count on: the next request tries again.
  std::lock_guard lock(state_->mutex);
  state_->running = false;
}

void FavoriteCoverageWorker::cancel() {
  std::lock_guard lock(state_->mutex);
  ++state_->generation;
  state_->notBefore = 0;
}

bool FavoriteCoverageWorker::isRunning() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

} // namespace pm::browser::inspector
