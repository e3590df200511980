// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for the full-screen viewer's tests: the viewer's neighbours' table made of recording
// fakes (folder model, cache, preloader, decoders, grid coordinator, overlay host), a UI queue on
// a test clock and a background queue, both drained by the test.
#pragma once

#include "tests/browser/viewer/test_ui_queue.h"

#include "browser/viewer/viewer.h"
#include "foundation/path.h"
#include "xmp/sidecar_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pm::test {

using pm::browser::ViewerImagePtr;
using pm::cache::Resolution;

// Makes a tightly packed image of four bytes per pixel, every byte 128. A 3 × 2 image gets
// rowBytes 12 and 24 bytes of pixels. The casts come before the multiplications, so large sizes
// are not computed in int.
inline ViewerImagePtr viewerImage(int width, int height) {
  auto image = std::make_shared<vxlib::imageio::Image>();
  image->width = width;
  image->height = height;
  image->rowBytes = uint64_t(width) * 4;
  image->pixels.assign(size_t(width) * size_t(height) * 4, 128);
  return image;
}

// The world hands this same object to each undo transaction the viewer begins, so captures and
// commits add up over the whole test instead of starting afresh.
struct FakeUndoTransaction : pm::xmp::SidecarUndoTransaction {
  std::vector<std::string> captured;
  int commits = 0;
  void capture(const std::string& path) override { captured.push_back(path); }
  void commit() override { ++commits; }
};

// The neighbours of one viewer; installed for the test's lifetime.
class FakeViewerWorld {
public:
  // A batch request of the cache, answered by the test.
  struct Batch {
    std::string path;
    // Levels are kept as pixel counts rather than as Resolution values, so tests can compare them
    // with plain numbers.
    std::vector<int> levels;
    pm::cache::Lane lane;
    int priority;
    // May be empty: ladderBatches tells the ladder's requests from other batches by whether this
    // is set.
    pm::cache::MultiResolutionCache::LevelReady delivery;
    pm::cache::MultiResolutionCache::BatchCompletion completion;
  };
  // A single-level request, answered by the test.
  struct Single {
    std::string path;
    int level;
    pm::cache::Lane lane;
    int priority;
    // Doubles as the "unanswered" mark: answerSingle empties it before calling it, so each request
    // is answered at most once.
    pm::cache::MultiResolutionCache::ImageKeyCompletion completion;
  };
  // The fake only stores the two callbacks. A test plays the rotation by calling beforeWrite and
  // then done itself, which lets it look at the viewer in between.
  struct Rotation {
    std::string path;
    int turns;
    std::function<void()> beforeWrite;
    std::function<void(bool, const std::string&)> done;
  };

  // ---- What the fakes answer
  bool running = true;
  std::string selected;
  std::vector<std::string> images;
  std::map<std::string, pm::browser::ViewerImageFacts> facts;
  std::map<std::string, std::pair<double, double>> probedSizes; // what the file's properties say
  std::map<std::string, std::map<int, std::string>> levelFiles; // path → level → level file
  // Independent of levelFiles: a path can have a current recipe, and so a level name from
  // cachedLevelPath, without any level file being there.
  std::map<std::string, std::string> currentRecipe;             // path → recipe key of the current develop
  std::map<std::pair<std::string, int>, ViewerImagePtr> warm;
  std::set<std::string> networkPaths, undecodable, failed;
  std::map<std::string, ViewerImagePtr> previews;
  std::map<std::string, int32_t> pages;
  std::map<std::tuple<std::string, int, int>, ViewerImagePtr> pageImages;
  // A missing path and an entry holding nullopt both read as no answer. An entry holding a null
  // image is a different case: the optional has a value, and that value is null.
  std::map<std::string, std::optional<ViewerImagePtr>> masks;
  std::map<std::string, int32_t> ratings;
  std::map<std::string, std::optional<std::string>> labels;
  std::optional<std::string> crossingRoot;
  bool pendingCrossing = false;
  std::optional<std::string> openFolder;
  std::function<std::optional<std::string>(bool)> walk;
  bool hasCoordinator = true;
  // Returned for keys passed to the grid while hasCoordinator is true; without a coordinator the
  // answer is nullopt whatever is set here.
  std::optional<bool> gridKeyAnswer = true;
  std::optional<std::string> menuChoice; // none: no overlay host
  // Answers the modifierFlags service and is separate from the flags viewerKey puts into an event;
  // a test that needs both to agree sets both.
  uint64_t heldModifiers = 0;
  std::map<std::string, std::string> translations; // English → translated
  std::map<std::string, std::string> editRefusals; // path → the editor's reason for refusing it

  // ---- What the viewer did
  std::vector<std::string> logLines;
  std::vector<Batch> batches;
  std::vector<Single> singles;
  std::vector<Rotation> rotations;
  std::vector<std::string> cachedLevelQueries; // paths asked for their level files
  std::vector<std::string> notices;
  std::vector<std::pair<int32_t, std::string>> menuRatings;
  std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> labelWrites;
  std::vector<NUIKeyEvent> gridKeys;
  std::vector<std::string> editorOpened;
  std::vector<std::vector<PMMenuItem>> menusShown;
  std::vector<std::pair<std::string, bool>> foldersOpened;
  std::vector<std::tuple<std::string, int, int>> pageLoads;
  std::vector<std::pair<std::string, std::vector<int>>> warmedPages;
  std::vector<std::optional<std::string>> viewerPhotos;
  int walksStarted = 0;
  int ratingReads = 0;
  int gridUpdates = 0;
  std::shared_ptr<FakeUndoTransaction> transaction = std::make_shared<FakeUndoTransaction>();
  // A single slot: a later addPathObserver call replaces the earlier observer, and each
  // registration gets the id 1.
  std::function<void(int, const std::string&)> observer;
  // Called on every redraw request (tests record the viewer's status there).
  std::function<void()> onRedraw;

  // The UI thread's queue and clock.
  pm::test::TestUiQueue ui;

  // Starts from a reset table, fills a local one and installs it in one move at the end. Nearly
  // all the lambdas capture this and read the public fields when called, so a test can change an
  // answer at any time after construction.
  FakeViewerWorld() {
    pm::browser::resetViewerServices();
    pm::browser::ViewerServices s;
    s.isRunning = [this] { return running; };
    s.selectedPath = [this] { return selected; };
    s.selectImage = [this](const std::string& path) {
      // The selection is stored before the observer is told, so an observer that asks for the
      // selected path gets the new one.
      selected = path;
      if (observer) observer(17, path);
    };
    s.imagePaths = [this] { return images; };
    s.selectedImageFacts = [this]() -> std::optional<pm::browser::ViewerImageFacts> {
      // Explicit facts win even when the selected path is not in images. Without them a listed
      // image gets plain facts with its file name, and an unlisted one gets nullopt.
      auto it = facts.find(selected);
      if (it != facts.end()) return it->second;
      if (std::find(images.begin(), images.end(), selected) == images.end()) return std::nullopt;
      return pm::browser::ViewerImageFacts{pm::path::lastComponent(selected), false, std::nullopt};
    };
    s.selectedSizeProbe = [this]() -> pm::browser::ViewerServices::SizeProbe {
      // An unlisted selection gets an empty function, while a listed one without a probed size
      // gets a probe that returns nullopt.
      if (std::find(images.begin(), images.end(), selected) == images.end()) return {};
      auto it = probedSizes.find(selected);
      std::optional<std::pair<double, double>> size;
      if (it != probedSizes.end()) size = it->second;
      // The probe carries its own copy of the size, looked up when the probe was made. It can run
      // later, after the selection has changed, and still answer for the image it was made for.
      return [size] { return size; };
    };
    s.addPathObserver = [this](std::function<void(int, const std::string&)> o) {
      observer = std::move(o);
      return uint64_t(1);
    };
    s.crossingRoot = [this] { return crossingRoot; };
    s.hasPendingCrossingSelection = [this] { return pendingCrossing; };
    s.openFolder = [this] { return openFolder; };
    s.crossingWalk = [this](const std::string&) -> pm::browser::ViewerServices::FolderWalk {
      // Counts each request for a walk, even when walk is empty; the folder passed in does not
      // affect the answer.
      ++walksStarted;
      return walk;
    };
    s.openFolderForViewer = [this](const std::string& folder, bool last) {
      foldersOpened.push_back({folder, last});
    };

    s.cachedLevelPaths = [this](const std::string& path, const std::vector<Resolution>& levels) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded once per call, however many levels are asked for.
      cachedLevelQueries.push_back(path);
      pm::cache::LevelMap out;
      // Levels without a file are left out of the result, so asking for three levels when one
      // exists gives a map of one entry.
      for (Resolution r : levels)
        if (auto it = levelFiles[path].find(pm::cache::pixelsOf(r)); it != levelFiles[path].end())
          out[r] = it->second;
      return out;
    };
    s.cachedLevelPath = [this](const std::string& path, Resolution r) -> std::string {
      std::lock_guard<std::mutex> lock(mutex_);
      auto recipe = currentRecipe.find(path);
      if (recipe == currentRecipe.end()) return {};
      // A level of 2048 pixels with recipe key "r1" gives "/cache/2048_xr1.jxl". A path without a
      // recipe has already returned an empty string.
      return "/cache/" + std::to_string(pm::cache::pixelsOf(r)) + "_x" + recipe->second + ".jxl";
    };
    s.loadCachedLevelNow = [this](const std::string& path, Resolution r) -> ViewerImagePtr {
      std::lock_guard<std::mutex> lock(mutex_);
      const int px = pm::cache::pixelsOf(r);
      if (!levelFiles[path].count(px)) return nullptr;
      // The picture is made up at 3:2 from the level alone: 2048 gives 2048 × 1365, since the
      // integer division drops the fraction. The level file's name is not opened.
      return viewerImage(px, px * 2 / 3);
    };
    s.hasUsableLevel = [this](const std::string& path, Resolution r) {
      std::lock_guard<std::mutex> lock(mutex_);
      return levelFiles[path].count(pm::cache::pixelsOf(r)) > 0;
    };
    s.failedRecently = [this](const std::string& path) { return failed.count(path) > 0; };
    s.isNetworkSharePath = [this](const std::string& path) { return networkPaths.count(path) > 0; };
    s.setViewerPhoto = [this](const std::optional<std::string>& path) { viewerPhotos.push_back(path); };
    s.stopWarmingPages = [] {};
    s.warmPages = [this](const std::string& path, const std::vector<int>& list, Resolution) {
      warmedPages.push_back({path, list});
    };
    s.generateAllCachesInBatch = [this](const std::string& path, const std::vector<Resolution>& levels,
                                        pm::cache::Lane lane, int priority,
                                        pm::cache::MultiResolutionCache::LevelReady delivery,
                                        pm::cache::MultiResolutionCache::BatchCompletion completion) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<int> px;
      for (Resolution r : levels) px.push_back(pm::cache::pixelsOf(r));
      // Nothing is answered here. The callbacks wait in the record until the test calls them, so
      // the test decides when and in what order levels arrive.
      batches.push_back({path, px, lane, priority, std::move(delivery), std::move(completion)});
    };
    s.loadIntoMemory = [this](const std::string& path, Resolution r, pm::cache::Lane lane, int priority,
                              pm::cache::MultiResolutionCache::ImageKeyCompletion completion) {
      std::lock_guard<std::mutex> lock(mutex_);
      singles.push_back({path, pm::cache::pixelsOf(r), lane, priority, std::move(completion)});
    };
    s.pageCount = [this](const std::string& path) {
      auto it = pages.find(path);
      return it == pages.end() ? int32_t(1) : it->second;
    };
    s.loadPageLevel = [this](const std::string& path, int page, int level) -> ViewerImagePtr {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before the lookup, so loads that find no image are recorded too.
      pageLoads.push_back({path, page, level});
      auto it = pageImages.find({path, page, level});
      return it == pageImages.end() ? nullptr : it->second;
    };
    s.applyNondestructiveRotation = [this](const std::string& path, int turns, std::function<void()> before,
                                           std::function<void(bool, const std::string&)> done) {
      rotations.push_back({path, turns, std::move(before), std::move(done)});
    };
    s.warmImage = [this](const std::string& path, int32_t level) -> ViewerImagePtr {
      auto it = warm.find({path, level});
      return it == warm.end() ? nullptr : it->second;
    };
    s.forgetWarmImages = [this](const std::string& path) {
      // Drops the path's images at every level. erase returns the following iterator, so the loop
      // never steps on from an erased entry.
      for (auto it = warm.begin(); it != warm.end();)
        it = it->first.first == path ? warm.erase(it) : std::next(it);
    };
    s.orientationUnchanged = [this](const std::string& path) { return !turnedBySidecar.count(path); };
    s.embeddedPreview = [this](const std::string& path, int32_t) -> ViewerImagePtr {
      auto it = previews.find(path);
      return it == previews.end() ? nullptr : it->second;
    };
    s.isUndecodable = [this](const std::string& path) { return undecodable.count(path) > 0; };
    s.hasDocumentRenderer = [](const std::string&) { return false; };
    s.documentNoticeImage = [](const std::string&, int32_t px) { return viewerImage(px, px); };
    s.documentNoticeText = [this](const std::string& path) {
      auto it = noticeTexts.find(path);
      return it == noticeTexts.end() ? std::string() : it->second;
    };
    s.readMaskFile = [this](const std::string& path) -> std::optional<ViewerImagePtr> {
      auto it = masks.find(path);
      return it == masks.end() ? std::nullopt : it->second;
    };
    s.ratingOf = [this](const std::string& path) {
      ++ratingReads;
      // A path without a rating reads as 0, and the lookup adds that entry to the map.
      return ratings[path];
    };
    s.labelOf = [this](const std::string& path) { return labels[path]; };
    s.beginUndoTransaction =
        [this](const std::string& title) -> std::shared_ptr<pm::xmp::SidecarUndoTransaction> {
      undoTitles.push_back(title);
      return transaction;
    };
    s.hasGridCoordinator = [this] { return hasCoordinator; };
    s.notice = [this](const std::string& text, bool) { notices.push_back(text); };
    s.gridKeyDown = [this](const NUIKeyEvent& event) -> std::optional<bool> {
      // Without a coordinator the key is not recorded, so gridKeys holds just the keys a
      // coordinator received.
      if (!hasCoordinator) return std::nullopt;
      gridKeys.push_back(event);
      return gridKeyAnswer;
    };
    s.rateFromMenu = [this](int32_t rating, const std::string& path) {
      menuRatings.push_back({rating, path});
    };
    s.writeLabel = [this](const std::optional<std::string>& label, const std::vector<std::string>& paths) {
      labelWrites.push_back({label, paths});
    };
    s.updateGridView = [this] { ++gridUpdates; };
    s.canEdit = [this](const std::string& path, std::string& reason) {
      auto it = editRefusals.find(path);
      // The reason is overwritten on success as well, so no old text remains in the caller's
      // string. An entry with an empty reason counts as permission to edit.
      reason = it == editRefusals.end() ? std::string() : it->second;
      return reason.empty();
    };
    s.openInEditor = [this](const std::string& path) { editorOpened.push_back(path); };
    s.redraw = [this] {
      if (onRedraw) onRedraw();
    };
    s.focusStage = [] {};
    s.viewBounds = [] { return nui::Rect{0, 0, 1200, 800}; };
    s.runMenu = [this](const std::vector<PMMenuItem>& items, NUIPoint) -> std::optional<std::string> {
      menusShown.push_back(items);
      return menuChoice;
    };
    s.now = [this] { return ui.now(); };
    s.modifierFlags = [this] { return heldModifiers; };
    s.runOnUiThread = [this](std::function<void()> work) { ui.post(std::move(work)); };
    s.runOnUiThreadAfter = [this](double seconds, std::function<void()> work) {
      ui.postAfter(seconds, std::move(work));
    };
    s.runInBackground = [this](std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex_);
      // No thread is started: the task waits until settle runs it on the thread that called
      // settle.
      background_.push_back(std::move(task));
    };
    s.log = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      logLines.push_back(line);
    };
    s.localized = [this](const char* english) {
      auto it = translations.find(english);
      return it == translations.end() ? std::string(english) : it->second;
    };
    pm::browser::installViewerServices(std::move(s));
  }
  // The table is reset while the members still exist, because its lambdas point at this object.
  // For the same reason the world cannot be copied.
  ~FakeViewerWorld() { pm::browser::resetViewerServices(); }
  FakeViewerWorld(const FakeViewerWorld&) = delete;
  FakeViewerWorld& operator=(const FakeViewerWorld&) = delete;

  std::set<std::string> turnedBySidecar;
  std::map<std::string, std::string> noticeTexts;
  std::vector<std::string> undoTitles;

  // The model's selection changes and it reports so (change 17), as after a click in the grid.
  void selectImage(const std::string& path) {
    selected = path;
    if (observer) observer(17, path);
  }

  // Runs background tasks and UI posts (and what they post) until nothing is left.
  void settle() {
    // UI work goes first, and one background task runs when no UI work is ready. If task A posts U
    // while task B waits, the order is A, U, B. Timers are left alone. The limit turns work that
    // keeps queueing itself into a test failure instead of a hang.
    for (int guard = 0; guard < 10000; ++guard) {
      std::function<void()> work = ui.takeReady();
      if (!work) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (background_.empty()) return;
        work = std::move(background_.front());
        background_.erase(background_.begin());
      }
      // Runs with mutex_ released: the work may queue another task or write to the log, and both
      // take this non-recursive mutex.
      work();
    }
    FAIL() << "the queues never settled";
  }
  // Runs only the UI posts, leaving background tasks queued.
  void runUi() { ui.run(); }
  // Moves the clock, firing due timers in order and settling after each.
  void advance(double seconds) {
    // Passing settle as the drain makes background work finish between timers: a task queued by a
    // timer at 0.1 s is done before one due at 0.2 s fires.
    ui.advance(seconds, [this] { settle(); });
  }

  // Answers the oldest unanswered single-level request of the path at the level.
  bool answerSingle(const std::string& path, int level, ViewerImagePtr image,
                    std::optional<std::string> key = std::nullopt) {
    for (Single& single : singles)
      if (single.path == path && single.level == level && single.completion) {
        // The callback is moved out and the record cleared before the call. The completion may
        // request another level, which can reallocate singles and leave this reference dangling,
        // so the record is not touched afterwards and the loop ends by returning.
        auto completion = std::move(single.completion);
        single.completion = nullptr;
        completion(std::move(image), std::move(key));
        settle();
        return true;
      }
    // No open request matched: the image was not delivered and nothing was settled.
    return false;
  }
  // The ladder's batches (those with a delivery) of a path.
  std::vector<Batch*> ladderBatches(const std::string& path) {
    // The pointers lead into batches, so they hold only until the next batch request is added;
    // fetch them again after running anything that may ask for more.
    std::vector<Batch*> out;
    for (Batch& b : batches)
      if (b.path == path && b.delivery) out.push_back(&b);
    return out;
  }
  // Lists answered requests as well as open ones, in the order they were made.
  std::vector<int> singleLevels(const std::string& path, int priority) const {
    std::vector<int> out;
    for (const Single& s : singles)
      if (s.path == path && s.priority == priority) out.push_back(s.level);
    return out;
  }
  int countLog(const std::string& part) const {
    // Counts lines, not occurrences: a line containing the text twice counts once.
    return int(std::count_if(logLines.begin(), logLines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  size_t pendingBackground() {
    std::lock_guard<std::mutex> lock(mutex_);
    return background_.size();
  }

private:
  // Held by the fakes for level files, cache requests, page loads, the log and background tasks.
  // The callbacks they store are called outside it.
  std::mutex mutex_;
  std::vector<std::function<void()>> background_;
};

inline NUIKeyEvent viewerKey(uint16_t code, uint64_t flags = 0, bool repeat = false) {
  NUIKeyEvent event;
  event.keyCode = code;
  event.modifierFlags = flags;
  event.isRepeat = repeat;
  return event;
}

} // namespace pm::test
