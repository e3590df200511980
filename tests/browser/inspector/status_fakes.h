// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes of the neighbours the status and space-map tabs read (thumbnail cache, scheduler,
// governor, catalog, space-map service, search service), each with a switch that makes it
// absent, installed with a test clock for the test's lifetime; and waits for the status and
// thumbnail workers and the background jobs.
#pragma once

#include "browser/controllers/search_service.h"
#include "browser/inspector/inspector_sources.h"
#include "tests/browser/inspector/inspector_fixture.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pm::test {

// Every member may be called from the workers; the test sets the fields before it starts a tab
// (or under lock()).
class FakeCache : public pm::browser::inspector::CacheSource {
public:
  using LevelStatus = pm::browser::inspector::CacheLevelStatus;
  // Keyed by photo path. levelStatus() returns a copy, and a path with no entry gives an empty
  // vector, not an error.
  std::map<std::string, std::vector<LevelStatus>> levels;
  pm::browser::inspector::CacheWorkCounts counts;
  std::vector<std::string> listing; // the queue's entries; queueSnapshot gives at most its limit
  std::vector<std::string> queued;
  int64_t sources = 0, bytes = 0;
  std::string directory = "/cache/plovermark";
  // A covered entry is the path, an "@" and the level in pixels, such as "/p/1.jpg@1024"; a file
  // listed for one level says nothing about the others. The direct set holds bare paths.
  std::set<std::string> covered, direct; // level files, and photos decoded directly
  std::map<std::pair<std::string, int>, pm::cache::ImagePtr> images;
  // Requests kept with their callback. generateLevels() stores the callback without running it, so
  // a request stays unfinished until the test calls the stored function itself.
  std::vector<std::pair<std::string, std::function<void(const pm::cache::LevelMap&)>>> generations;
  // Atomic so that a test can read them without lock(). coverageTests counts finished tests: one
  // that is held back is not in it yet.
  std::atomic<int> levelQueries{0}, coverageTests{0}, summaries{0};
  // When set, a coverage test waits until released (after `blockAfter` tests).
  bool blockTests = false;
  // With blockTests set and a value of 2, two tests pass and the third waits, because the count of
  // finished tests has then reached 2. At 0 the first test already waits.
  int blockAfter = 0;

  // Holds the mutex for as long as the returned lock lives. The mutex is not recursive, so a
  // thread holding the lock must not call the members that take it, such as workCounts() or
  // release(), or it deadlocks.
  std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }
  void release() {
    {
      // The flag changes under the mutex so that a test which has just checked it, but does not
      // sleep yet, cannot miss the notification that follows.
      std::lock_guard l(mutex_);
      blockTests = false;
    }
    released_.notify_all();
  }
  void waitUntilBlocked() {
    withinTime("the blocked coverage test", [&] {
      std::unique_lock l(mutex_);
      // blocked_ is set once and stays set, so after the first held test this returns at once,
      // even when that test has been released since.
      blockedSeen_.wait(l, [&] { return blocked_; });
      return true;
    });
  }

  std::vector<LevelStatus> levelStatus(const std::string& path) override {
    ++levelQueries;
    std::lock_guard l(mutex_);
    const auto it = levels.find(path);
    return it == levels.end() ? std::vector<LevelStatus>{} : it->second;
  }
  pm::browser::inspector::CacheWorkCounts workCounts() override {
    std::lock_guard l(mutex_);
    return counts;
  }
  std::vector<std::string> queueSnapshot(int limit) override {
    std::lock_guard l(mutex_);
    // Clamps the limit at both ends: a negative one gives no entries, and one beyond the list
    // gives the whole list. With 2001 entries and a limit of 2000 the last entry is left out.
    return {listing.begin(), listing.begin() + std::min<size_t>(listing.size(), size_t(std::max(0, limit)))};
  }
  std::vector<std::string> queuedPaths() override {
    std::lock_guard l(mutex_);
    return queued;
  }
  int64_t cachedSourceCount() override {
    ++summaries;
    std::lock_guard l(mutex_);
    return sources;
  }
  int64_t diskUsageBytes() override {
    std::lock_guard l(mutex_);
    return bytes;
  }
  std::string cacheDirectory() override {
    std::lock_guard l(mutex_);
    return directory;
  }
  bool hasLevelFileForAnyDevelop(const std::string& path, int32_t level) override {
    std::unique_lock l(mutex_);
    if (blockTests && coverageTests >= blockAfter) {
      // Set while the mutex is held, which the wait below gives up only once this thread sleeps. A
      // test returning from waitUntilBlocked() therefore knows that the worker is really waiting
      // and that release() will reach it.
      blocked_ = true;
      blockedSeen_.notify_all();
      released_.wait(l, [&] { return !blockTests; });
    }
    ++coverageTests;
    return covered.count(path + "@" + std::to_string(level)) > 0;
  }
  bool isBelowCacheThreshold(const std::string& path) override {
    std::lock_guard l(mutex_);
    return direct.count(path) > 0;
  }
  pm::cache::ImagePtr loadCachedLevelNow(const std::string& path, pm::cache::Resolution level) override {
    std::lock_guard l(mutex_);
    const auto it = images.find({path, pm::cache::pixelsOf(level)});
    return it == images.end() ? nullptr : it->second;
  }
  void generateLevels(const std::string& path, const std::vector<pm::cache::Resolution>&,
                      std::function<void(const pm::cache::LevelMap&)> done) override {
    std::lock_guard l(mutex_);
    generations.emplace_back(path, std::move(done));
  }

private:
  std::mutex mutex_;
  std::condition_variable released_, blockedSeen_;
  bool blocked_ = false;
};

// The counters are atomic and can change while a tab runs. upcoming and level have no lock, so
// change them only while the status worker is idle, for instance after settleStatus().
class FakeScheduler : public pm::browser::inspector::SchedulerSource {
public:
  std::atomic<int> pending{0};
  std::vector<std::string> upcoming;
  std::optional<int> level;
  std::atomic<int> grid{512};
  int pendingCount() override { return pending; }
  std::vector<std::string> upcomingPhotos() override { return upcoming; }
  std::optional<int> currentFolderLevel() override { return level; }
  int gridLevel() override { return grid; }
};

class FakeGovernor : public pm::browser::inspector::GovernorSource {
public:
  std::atomic<bool> idle{false};
  std::atomic<double> seconds{3.4};
  bool isIdle() override { return idle; }
  double idleSeconds() override { return seconds; }
};

// Each favourite's files; every listing advances the clock by `listingSeconds`.
class FakeCatalog : public pm::browser::inspector::CatalogSource {
public:
  std::map<std::string, std::vector<std::string>> files;
  // May stay null, and then listing takes no time. FakeSources points it at its own clock.
  std::atomic<double>* clock = nullptr;
  double listingSeconds = 0;
  std::vector<std::string> listed; // folders in the order they were listed

  std::vector<std::string> filesUnderFolders(const std::vector<std::string>& folders) override {
    std::lock_guard l(mutex_);
    std::vector<std::string> out;
    for (const std::string& f : folders) {
      // Noted before the lookup, so a folder without an entry in files is recorded too; it just
      // adds no paths to the result.
      listed.push_back(f);
      const auto it = files.find(f);
      if (it != files.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    // The step is taken once per call, not per folder: asking for three folders together with
    // listingSeconds at 5 moves the clock by 5, while three separate calls move it by 15.
    if (clock) clock->store(clock->load() + listingSeconds);
    return out;
  }
  std::vector<std::string> listings() {
    std::lock_guard l(mutex_);
    return listed;
  }

private:
  std::mutex mutex_;
};

// Listings by folder (or by root for the overview); the calls are recorded.
class FakeSpaceMap : public pm::browser::inspector::SpaceMapSource {
public:
  std::map<std::string, pm::browser::inspector::spacemap::Listing> listings;
  std::vector<std::string> calls; // "build /a", "map /a /a/b", "photos /a", "rescan /a /root"
  std::function<void()> handler;
  int handlerChanges = 0;

  pm::browser::inspector::spacemap::Listing buildListing(const std::string& folder) override {
    // Recording and lookup each take the mutex on their own, one after the other. Holding it
    // around both would deadlock, since it is not recursive.
    record("build " + folder);
    return find(folder);
  }
  pm::browser::inspector::spacemap::Listing listingForMap(const std::string& root,
                                                          const std::optional<std::string>& focus) override {
    // A missing focus is recorded as "-", so the call reads "map /a -". The focus does not affect
    // the answer, which is the listing stored for the root.
    record("map " + root + " " + focus.value_or("-"));
    return find(root);
  }
  // Gives the listing back unfiltered; a test can tell that the filter was asked for only from the
  // recorded call.
  pm::browser::inspector::spacemap::Listing
  photosOnly(const pm::browser::inspector::spacemap::Listing& l) override {
    record("photos " + l.path.value_or("-"));
    return l;
  }
  void requestRescan(const std::string& folder, const std::optional<std::string>& root) override {
    record("rescan " + folder + " " + root.value_or("-"));
  }
  // Keeps the handler without calling it, so the test decides when a change is reported. Taking a
  // handler away with an empty function counts in handlerChanges as well.
  void setChangeHandler(std::function<void()> h) override {
    std::lock_guard l(mutex_);
    handler = std::move(h);
    ++handlerChanges;
  }
  // Empties the record as it returns it, so each call gives just what was recorded since the one
  // before.
  std::vector<std::string> takeCalls() {
    std::lock_guard l(mutex_);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  void setListing(const std::string& folder, pm::browser::inspector::spacemap::Listing listing) {
    std::lock_guard l(mutex_);
    listings[folder] = std::move(listing);
  }

private:
  void record(std::string call) {
    std::lock_guard l(mutex_);
    calls.push_back(std::move(call));
  }
  pm::browser::inspector::spacemap::Listing find(const std::string& folder) {
    std::lock_guard l(mutex_);
    const auto it = listings.find(folder);
    return it == listings.end() ? pm::browser::inspector::spacemap::Listing{} : it->second;
  }
  std::mutex mutex_;
};

// The fakes installed as the tabs' neighbours on the UI queue's clock; a switch set false makes
// that neighbour absent.
class FakeSources {
public:
  // The installed functions hold a pointer to this object, so the fakes have to stay at this
  // address until the destructor has run.
  FakeCache cache;
  FakeScheduler scheduler;
  FakeGovernor governor;
  FakeCatalog catalog;
  FakeSpaceMap spaceMap;
  // Read each time a source is asked for, not at installation, so a switch flipped in the middle
  // of a test counts from the next request.
  bool haveCache = true, haveScheduler = true, haveGovernor = true, haveCatalog = true;
  std::atomic<double> clock{100};

  FakeSources() {
    pm::browser::inspector::resetInspectorSources();
    pm::browser::inspector::InspectorSources s;
    s.cache = [this]() -> pm::browser::inspector::CacheSource* { return haveCache ? &cache : nullptr; };
    s.scheduler = [this]() -> pm::browser::inspector::SchedulerSource* {
      return haveScheduler ? &scheduler : nullptr;
    };
    s.governor = [this]() -> pm::browser::inspector::GovernorSource* {
      return haveGovernor ? &governor : nullptr;
    };
    s.catalog = [this]() -> pm::browser::inspector::CatalogSource* {
      return haveCatalog ? &catalog : nullptr;
    };
    s.spaceMap = [this]() -> pm::browser::inspector::SpaceMapSource* { return &spaceMap; };
    s.now = [this] { return clock.load(); };
    pm::browser::inspector::installInspectorSources(std::move(s));
    // Listings move the same clock that the installed now() reads, so a slow catalogue shows up as
    // elapsed time.
    catalog.clock = &clock;
  }
  // The reset runs before the members are destroyed, while the functions that point to them can
  // still be called.
  ~FakeSources() { pm::browser::inspector::resetInspectorSources(); }
};

// The search service with every answer the test's; installed for the test's lifetime.
class FakeSearch : public pm::search::SearchServiceBase {
public:
  bool open = true;
  std::string closedReason = "Search is not available: the search index is not open.";
  std::optional<pm::search::SearchIndexerStatus> status = pm::search::SearchIndexerStatus{};
  pm::search::SearchIndexCounts indexCounts;
  // Stays -1 until counts() is first called, which tells "never asked" from a request for 0 parts.
  int32_t lastParts = -1;
  std::map<std::string, pm::search::SearchImageRow> rows;
  std::map<int64_t, std::vector<pm::search::SearchTag>> tags;
  bool ocr = true, people = true, similar = true, labels = true;
  std::string ocrWhy, peopleWhy, similarWhy, labelsWhy;
  std::function<void()> handler;
  int handlerInstalls = 0;
  // Counts the calls of indexerStatus(); the other queries leave it alone.
  std::atomic<int> jobs{0};

  FakeSearch() { pm::search::installSearchService(this); }
  ~FakeSearch() override { pm::search::installSearchService(nullptr); }

  // True means available, despite the name. The reason is written only when the search is closed
  // and the caller passed a string; otherwise the string keeps its content.
  bool unavailableReason(std::string* reason) override {
    if (!open && reason) *reason = closedReason;
    return open;
  }
  bool ocrUnavailableReason(std::string* r) override { return answer(ocr, ocrWhy, r); }
  bool peopleUnavailableReason(std::string* r) override { return answer(people, peopleWhy, r); }
  bool similarReady(std::string* r) override { return answer(similar, similarWhy, r); }
  bool labelsUnavailableReason(std::string* r) override { return answer(labels, labelsWhy, r); }
  std::string labelsForDisplay(const std::string& label) override { return label + " (shown)"; }
  void setStatusHandler(std::function<void()> h) override {
    handler = std::move(h);
    ++handlerInstalls;
  }
  std::optional<pm::search::SearchIndexerStatus> indexerStatus() override {
    ++jobs;
    return status;
  }
  pm::search::SearchIndexCounts counts(int32_t parts, const std::optional<std::string>&) override {
    lastParts = parts;
    return indexCounts;
  }
  std::optional<pm::search::SearchImageRow> imageRow(const std::string& path) override {
    const auto it = rows.find(path);
    return it == rows.end() ? std::nullopt : std::optional(it->second);
  }
  std::vector<pm::search::SearchTag> tagsOf(int64_t id) override {
    const auto it = tags.find(id);
    return it == tags.end() ? std::vector<pm::search::SearchTag>{} : it->second;
  }

private:
  // Shared by the four feature queries, with the same convention: true is ready, and the reason is
  // touched only on a refusal. An empty why therefore clears the caller's string.
  static bool answer(bool ready, const std::string& why, std::string* reason) {
    if (!ready && reason) *reason = why;
    return ready;
  }
};

// Lets the status worker finish what was posted and hands its results over.
inline void settleStatus(FakePanelServices& services) {
  // The worker has to finish before the queue runs, because its results are posted there; the
  // other way round they would stay in the queue and the tab would show its old snapshot.
  drainWorker(pm::browser::inspector::postStatusWork);
  services.queue.run();
}

} // namespace pm::test
