// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen viewer: opening and closing, the loading ladder from the warm image up to the
// 2048-pixel level, the reactions to model changes, drawing and the head-up display's texts.
#include "browser/viewer/viewer.h"

#include "cache/render_recipe.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm::browser {

namespace viewer_detail {

// hudState searches the status for the bracketed source, so "512px (RAM)" and "1024px (DISK)" must
// keep exactly this spelling.
std::string levelText(int level, const char* source) {
  return std::to_string(level) + "px (" + source + ")";
}

// Keeps the order of the levels and drops a pixel count that has no Resolution, so the result can
// be shorter than the input.
std::vector<pm::cache::Resolution> asResolutions(const std::vector<int>& levels) {
  std::vector<pm::cache::Resolution> out;
  for (int level : levels)
    if (auto r = pm::cache::resolutionForPixels(level)) out.push_back(*r);
  return out;
}

// The level file found for the current develop state carries the same render recipe as file.
bool levelIsCurrent(
    const std::function<std::string(const std::string&, pm::cache::Resolution)>& cachedLevelPath,
    const std::string& path, int level, const std::string& recipeKey) {
  auto r = pm::cache::resolutionForPixels(level);
  if (!r) return false;
  // An empty path means there is no level file for the current develop state, and the level then
  // counts as not current.
  const std::string currentFile = cachedLevelPath(path, *r);
  return !currentFile.empty() && pm::cache::recipeKeyOfLevelFile(currentFile) == recipeKey;
}

// True when format carries exactly `count` conversions, each of them %d (and "%%" as a literal):
// a translated format is data, and any other conversion would read arguments that are not there.
bool hasOnlyIntConversions(const std::string& format, int count) {
  // "Page %d / %d" gives 2. "%5d" is refused because the character right after the sign is not d,
  // and so is a lone sign at the end. In "%%d" both signs are skipped together and the d is plain
  // text.
  int found = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    if (i + 1 >= format.size() || format[i + 1] != 'd') return false;
    ++found;
    ++i;
  }
  return found == count;
}

} // namespace viewer_detail

using viewer_detail::levelText;

FullscreenViewer::FullscreenViewer(PMNanoWindowStage* stageToUse) : stage(stageToUse) {
  hud.cameraLineProvider = [](const std::string& path) { return cameraLineForPath(path); };
  hud.onMask = [this] { toggleMask(); };
  hud.onEdit = [this] { editAction(); };
  // The observer captures a raw this, so it tests the weak pointer first. Once the viewer and its
  // alive_ are gone, lock() returns null and the call ends without touching the viewer. Posted
  // tasks below use the same test.
  std::weak_ptr<bool> alive = alive_;
  observerId = viewerServices().addPathObserver([this, alive](int change, const std::string& path) {
    if (alive.lock()) observed(change, path);
  });
}

FullscreenViewer::~FullscreenViewer() {
  *alive_ = false;
}

// The shown photo goes to the RAW editor, which takes the window: the viewer closes first so
// that Save or Cancel return to the grid. A photo the editor refuses keeps the viewer open.
void FullscreenViewer::editAction() {
  ViewerServices& s = viewerServices();
  // Copied before close(), because shownPath() returns an empty string as soon as the viewer is
  // not visible.
  const std::string path = shownPath();
  std::string reason;
  if (!s.canEdit(path, reason)) {
    if (s.hasGridCoordinator()) s.notice(reason, true);
    return;
  }
  close();
  s.openInEditor(path);
}

std::string FullscreenViewer::shownPath() const {
  if (!visible) return {};
  return currentPath.empty() ? selectedPath() : currentPath;
}

void FullscreenViewer::requestRedraw() {
  viewerServices().redraw();
}

void FullscreenViewer::logLine(const std::string& line) const {
  viewerServices().log(line);
}

void FullscreenViewer::background(std::function<void()> task) const {
  viewerServices().runInBackground(std::move(task));
}

// Without a page, any page of the path passes. Two showings of the same path look alike here; the
// showing counter, which background tasks compare before they start, tells them apart.
bool FullscreenViewer::stillShowing(const std::string& path, std::optional<int> page) const {
  return visible && path == currentPath && (!page || *page == currentPage);
}

// ---- What is selected

std::string FullscreenViewer::selectedPath() const {
  ViewerServices& s = viewerServices();
  if (!s.isRunning()) return {};
  return s.selectedPath();
}

// Empty when nothing is selected and also when the selected path is not in the current image list,
// so callers must handle both.
std::optional<size_t> FullscreenViewer::selectedIndex() const {
  const std::string selected = selectedPath();
  if (selected.empty()) return std::nullopt;
  const std::vector<std::string> paths = viewerServices().imagePaths();
  auto it = std::find(paths.begin(), paths.end(), selected);
  if (it == paths.end()) return std::nullopt;
  return size_t(it - paths.begin());
}

bool FullscreenViewer::hasMask() const {
  auto facts = viewerServices().selectedImageFacts();
  return (facts && facts->hasMask) || maskAvailable;
}

// ---- Opening and closing

void FullscreenViewer::open(const std::string& path) {
  ViewerServices& s = viewerServices();
  if (!s.isRunning()) return;
  if (!path.empty()) s.selectImage(path);
  // Read back from the selection, because path may be empty and the viewer opens on whatever is
  // selected by now.
  const std::string selected = selectedPath();
  if (selected.empty() || visible) return;
  // Must be set before beginShowing: stillShowing and loadNextResolution give up while the viewer
  // is not visible.
  visible = true;
  const nui::Rect bounds = s.viewBounds();
  viewport = {bounds.x, bounds.y, bounds.w, bounds.h};
  folderHint.clear();
  beginShowing(selected);
  requestRedraw();
}

void FullscreenViewer::close() {
  if (!visible) return;
  visible = false;
  resetState();
}

void FullscreenViewer::resetState() {
  ViewerServices& s = viewerServices();
  // Background tasks still queued for this showing find a different number and return before they
  // read anything.
  showing->fetch_add(1);
  if (s.isRunning()) {
    s.setViewerPhoto(std::nullopt);
    s.stopWarmingPages();
  }
  hud.reset();
  view.resetRotation();
  view.releaseTextures();
  view.path.clear();
  currentPath.clear();
  status.clear();
  bestShown = 0;
  requestedLevels.clear();
  folderHint.clear();
  ++hintGeneration;
  crossing = false;
  maskAvailable = false;
  pressArmed = pressMoved = false;
  panning = false;
  hudOwnsMouse = false;
  // Drops the waiting neighbour batch of a photo that never got its first image. readyPath stays,
  // so reopening the last ready photo runs its action at once.
  pendingActionPath.clear();
  pendingAction = nullptr;
  s.focusStage();
  s.updateGridView();
  requestRedraw();
}

// ---- Showing a photo

void FullscreenViewer::showPhoto(const std::string& path) {
  ViewerServices& s = viewerServices();
  // Raised before the loading starts, so that loadBestCachedFirst captures the new number while
  // tasks of the former showing, even one of the same path, see that they are outdated.
  showing->fetch_add(1);
  currentPath = path;
  currentPage = 1;
  requestedLevels.clear();
  // Back to 0 so that offerImage accepts any level again; otherwise a reload after 2048 pixels
  // would refuse every smaller picture.
  bestShown = 0;
  view.resetZoomPan();
  status = "Loading...";
  unreadableReason.clear();
  s.setViewerPhoto(path);
  view.setPath(path);
  view.path = path;
  loadMask(path);
  // Comes last because a warm image is offered within this call and replaces the "Loading..."
  // status set above.
  loadBestCachedFirst(path);
  requestRedraw();
}

bool FullscreenViewer::offerImage(const ViewerImagePtr& image, int level, const std::string& statusText,
                                  bool current) {
  // While a later page of a document is shown, a late ordinary picture must not replace it.
  if (currentPage > 1) return false;
  // Pictures only get sharper within one showing: with 1024 on screen, 512 is refused, while
  // another 1024 is accepted and replaces the first.
  if (level < bestShown) return false;
  const bool first = bestShown == 0;
  bestShown = level;
  view.setImage(image, current);
  status = statusText;
  if (first && !currentPath.empty()) noteFirstImageShown(currentPath);
  requestRedraw();
  return true;
}

void FullscreenViewer::whenFirstImageShown(const std::string& path, std::function<void()> action) {
  // Runs the action at once when this path was the last to become ready. Otherwise it takes the
  // single waiting slot, and an action already waiting there for another photo is dropped.
  if (path != readyPath) {
    pendingActionPath = path;
    pendingAction = std::move(action);
    return;
  }
  pendingActionPath.clear();
  pendingAction = nullptr;
  if (action) action();
}

void FullscreenViewer::noteFirstImageShown(const std::string& path) {
  // Reached from the first accepted picture and also from the end of the photo's own cache batch,
  // so the waiting action can run even if no picture was ever offered.
  readyPath = path;
  if (pendingAction && pendingActionPath == path) {
    // Moved out and the slot cleared before the call, so that the action runs once and may itself
    // register a new one without losing it.
    std::function<void()> action = std::move(pendingAction);
    pendingAction = nullptr;
    pendingActionPath.clear();
    action();
  }
}

// ---- The loading ladder

void FullscreenViewer::loadBestCachedFirst(const std::string& path) {
  ViewerServices& s = viewerServices();
  const int page = currentPage;
  // The larger warm image wins. It is shown at once on the UI thread, before any file is looked
  // for.
  for (int level : {512, 256}) {
    if (ViewerImagePtr warm = s.warmImage(path, level)) {
      offerImage(warm, level, levelText(level, "RAM"), false);
      break;
    }
  }
  const uint64_t generation = showing->load();
  // The task shares ownership of the counter and holds copies of the service functions, so it can
  // run its work without reading the viewer's members.
  auto showingNow = showing;
  std::weak_ptr<bool> alive = alive_;
  auto cachedLevels = s.cachedLevelPaths;
  auto loadNow = s.loadCachedLevelNow;
  auto currentLevelPath = s.cachedLevelPath;
  auto post = s.runOnUiThread;
  background([=, this] {
    if (showingNow->load() != generation) return;
    using R = pm::cache::Resolution;
    // Best level first. A file that is listed but does not load is passed over and the next
    // smaller one is tried.
    const std::vector<R> order = {R::r2048, R::r1024, R::r512, R::r256};
    const pm::cache::LevelMap found = cachedLevels(path, order);
    ViewerImagePtr image;
    int level = 256;
    bool current = false;
    for (R r : order) {
      auto it = found.find(r);
      if (it == found.end() || it->second.empty()) continue;
      if (ViewerImagePtr read = loadNow(path, r)) {
        image = read;
        level = pm::cache::pixelsOf(r);
        current = viewer_detail::levelIsCurrent(currentLevelPath, path, level,
                                                pm::cache::recipeKeyOfLevelFile(it->second));
        break;
      }
    }
    // Records each level that has a file, whether or not it was the one loaded above.
    std::set<int> onDisk;
    for (const auto& [r, file] : found)
      if (!file.empty()) onDisk.insert(pm::cache::pixelsOf(r));
    post([=, this] {
      if (!alive.lock() || !stillShowing(path, page)) return;
      // Offered before the ladder is built, since this raises bestShown: after 1024 from disk only
      // 2048 is left to load, after 256 all three steps are.
      if (image) offerImage(image, level, levelText(level, "DISK"), current);
      std::vector<int> ladder;
      for (int l : {512, 1024, 2048})
        if (l > bestShown) ladder.push_back(l);
      // Reloading the same photo does not repeat the log line.
      if (path != lastLoggedPath) {
        lastLoggedPath = path;
        logLine("VIEWER: " + pm::path::lastComponent(path) + " shown at once from " +
                std::to_string(bestShown) + "px in cache");
      }
      if (bestShown < 512 && pm::filetypes::isRawFile(path)) showEmbeddedPreview(path, page);
      if (!ladder.empty()) {
        // An absent set means "not looked up yet" and makes loadNextResolution check the disk
        // itself. A set that is present but empty means that no step of the ladder has a file.
        std::optional<std::set<int>> cachedSet;
        if (!onDisk.empty()) {
          cachedSet.emplace();
          for (int l : ladder)
            if (onDisk.count(l)) cachedSet->insert(l);
        }
        loadNextResolution(path, ladder, 0, cachedSet);
      }
    });
  });
}

void FullscreenViewer::showEmbeddedPreview(const std::string& path, int page) {
  ViewerServices& s = viewerServices();
  const uint64_t generation = showing->load();
  auto showingNow = showing;
  std::weak_ptr<bool> alive = alive_;
  auto unchanged = s.orientationUnchanged;
  auto extract = s.embeddedPreview;
  auto post = s.runOnUiThread;
  background([=, this] {
    if (showingNow->load() != generation) return;
    // A preview the sidecar turns or mirrors would be shown the wrong way round.
    if (!unchanged(path)) return;
    ViewerImagePtr image = extract(path, 2048);
    if (!image) return;
    // A preview 1620 pixels long is offered as level 511, and one of 160 pixels as 160, which
    // offerImage refuses when a 256 level is already on screen.
    const int side = std::max(image->width, image->height);
    post([=, this] {
      if (!alive.lock() || !stillShowing(path, page) || view.rotating || bestShown >= 512) return;
      // At most 511, so that the first cache level replaces it.
      if (offerImage(image, std::min(side, 511), "Embedded preview", false))
        logLine("VIEWER: " + pm::path::lastComponent(path) + " embedded preview shown, develop on its way");
    });
  });
}

void FullscreenViewer::loadNextResolution(const std::string& path, std::vector<int> ladder, size_t index,
                                          std::optional<std::set<int>> cachedSet) {
  ViewerServices& s = viewerServices();
  // End of the ladder. If no picture was accepted on the way, the file may be unreadable; a vector
  // document is judged only while its first page is shown.
  if (index >= ladder.size()) {
    if (path == currentPath && bestShown == 0 && currentPage >= 1) {
      const bool vector = pm::filetypes::isVectorDocument(path);
      if (!vector || currentPage == 1) concludeIfUnreadable(path, vector);
    }
    return;
  }
  // Each delayed or posted step comes through here again, so a ladder ends by itself once the
  // viewer closes or moves to another photo.
  if (!visible || path != currentPath) return;
  const int level = ladder[index];
  std::weak_ptr<bool> alive = alive_;

  if (level == 256 || level == 512) {
    if (ViewerImagePtr warm = s.warmImage(path, level)) {
      s.runOnUiThread([=, this] {
        if (!alive.lock() || !stillShowing(path, std::nullopt)) return;
        offerImage(warm, level, levelText(level, "RAM"), false);
        // The next step starts 0.05 seconds later, which leaves the UI thread free in between.
        // Only the lifetime is tested here, because the call checks visibility and path itself.
        viewerServices().runOnUiThreadAfter(0.05, [=, this] {
          if (alive.lock()) loadNextResolution(path, ladder, index + 1, std::nullopt);
        });
      });
      return;
    }
  }

  // RAW files and files on a network share batch from 512 upwards, others from 1024. With the
  // ladder 512, 1024, 2048, a RAW file can get all three in one batch, while a local JPEG loads
  // 512 alone and then batches the other two.
  const int smallestBatched = (s.isNetworkSharePath(path) || pm::filetypes::isRawFile(path)) ? 512 : 1024;
  // Levels already asked for in a batch are left out. If that batch delivered nothing, the ladder
  // therefore goes on with single loads instead of requesting the same batch forever.
  std::vector<int> missing;
  if (level >= smallestBatched)
    for (size_t j = index; j < ladder.size(); ++j)
      if (ladder[j] >= smallestBatched && !requestedLevels.count(ladder[j])) missing.push_back(ladder[j]);

  // Which levels are usable is looked up in the background, then the same step is entered again
  // with the answer. That set is present even when empty, so this branch is not taken twice in a
  // row.
  if (missing.size() >= 2 && !cachedSet) {
    const uint64_t generation = showing->load();
    auto showingNow = showing;
    auto usable = s.hasUsableLevel;
    auto post = s.runOnUiThread;
    background([=, this] {
      if (showingNow->load() != generation) return;
      std::set<int> kept;
      for (int l : missing)
        if (auto r = pm::cache::resolutionForPixels(l); r && usable(path, *r)) kept.insert(l);
      post([=, this] {
        if (alive.lock() && stillShowing(path, std::nullopt)) loadNextResolution(path, ladder, index, kept);
      });
    });
    return;
  }

  std::vector<int> toLoad;
  for (int l : missing)
    if (!cachedSet || !cachedSet->count(l)) toLoad.push_back(l);

  // A batch needs at least two levels without a file, the current one among them. If 512 is cached
  // and 1024 and 2048 are not, 512 is loaded alone first and the others wait for the next step.
  if (toLoad.size() >= 2 && std::find(toLoad.begin(), toLoad.end(), level) != toLoad.end()) {
    requestedLevels.insert(toLoad.begin(), toLoad.end());
    // The first level delivered with an image; read and written on the UI thread only.
    auto firstDelivered = std::make_shared<int>(0);
    auto post = s.runOnUiThread;
    // Only the first picture delivered goes on screen from here; sharper levels follow through the
    // ladder once the batch completes.
    auto delivery = [=, this](pm::cache::Resolution r, pm::cache::ImagePtr image) {
      post([=, this] {
        if (!alive.lock() || !image || *firstDelivered != 0) return;
        const int delivered = pm::cache::pixelsOf(r);
        *firstDelivered = delivered;
        if (stillShowing(path, std::nullopt))
          offerImage(image, delivered, levelText(delivered, "DISK"), false);
      });
    };
    auto completion = [=, this](const pm::cache::LevelMap&) {
      post([=, this] {
        if (!alive.lock() || !stillShowing(path, std::nullopt)) return;
        // Skips steps already covered. With the ladder 512, 1024, 2048 and 1024 delivered first,
        // loading goes on at 2048; if nothing was shown, it stays at the same step.
        size_t next = index;
        while (next < ladder.size() && ladder[next] <= bestShown) ++next;
        loadNextResolution(path, ladder, next, std::nullopt);
      });
    };
    s.generateAllCachesInBatch(path, viewer_detail::asResolutions(toLoad), pm::cache::Lane::visible, 1000,
                               delivery, completion);
    return;
  }

  auto r = pm::cache::resolutionForPixels(level);
  if (!r) return;
  auto post = s.runOnUiThread;
  auto currentLevelPath = s.cachedLevelPath;
  // The callback compares the recipe keys before it posts, so the UI thread does not look at the
  // level file. After a failure the ladder moves on without a pause and so still reaches its end,
  // where an unreadable file is recognised.
  s.loadIntoMemory(path, *r, pm::cache::Lane::visible, 1000,
                   [=, this](pm::cache::ImagePtr image, std::optional<std::string> key) {
                     if (image) {
                       const bool current =
                           key && viewer_detail::levelIsCurrent(currentLevelPath, path, level, *key);
                       post([=, this] {
                         if (!alive.lock() || !stillShowing(path, std::nullopt)) return;
                         offerImage(image, level, levelText(level, "DISK"), current);
                         viewerServices().runOnUiThreadAfter(0.05, [=, this] {
                           if (alive.lock()) loadNextResolution(path, ladder, index + 1, std::nullopt);
                         });
                       });
                       return;
                     }
                     post([=, this] {
                       if (!alive.lock()) return;
                       logLine("VIEWER: failed to load " + std::to_string(level) + "px of " +
                               pm::path::lastComponent(path));
                       loadNextResolution(path, ladder, index + 1, std::nullopt);
                     });
                   });
}

void FullscreenViewer::concludeIfUnreadable(const std::string& path, bool vectorDocument) {
  ViewerServices& s = viewerServices();
  const int page = currentPage;
  const uint64_t generation = showing->load();
  auto showingNow = showing;
  std::weak_ptr<bool> alive = alive_;
  auto failed = s.failedRecently;
  auto undecodable = s.isUndecodable;
  auto noticeImage = s.documentNoticeImage;
  auto noticeText = s.documentNoticeText;
  auto post = s.runOnUiThread;
  background([=, this] {
    if (showingNow->load() != generation) return;
    if (!vectorDocument) {
      // A file that merely has no picture yet is not called unreadable: unless it is a
      // preview-only RAW, a recorded failure or an undecodable file is required, and otherwise the
      // status stays as it is.
      bool concludes = false;
      if (pm::filetypes::isPreviewOnlyRaw(path))
        concludes = true;
      else if (pm::filetypes::isMediaFile(path))
        concludes = false; // video and audio end silent; their keys explain playback
      else
        concludes = failed(path) || undecodable(path);
      if (!concludes) return;
    }
    ViewerImagePtr notice = noticeImage(path, 1024);
    const std::string reason = vectorDocument ? noticeText(path) : std::string();
    post([=, this] {
      // Tested again because a picture may have arrived while the notice was being made.
      if (!alive.lock() || !stillShowing(path, page) || bestShown != 0) return;
      // One pixel, so that any real picture arriving later replaces the notice.
      if (notice) offerImage(notice, 1, kUnreadable, false);
      // Set even when there is no notice image. hudState compares the status with this exact text
      // to choose the unreadable message.
      status = kUnreadable;
      unreadableReason = reason;
      const std::string name = pm::path::lastComponent(path);
      if (!reason.empty())
        logLine("VIEWER: " + name + " has no pixels - " + reason);
      else
        logLine("VIEWER: " + name + " unreadable (no decoder opens it)");
      requestRedraw();
    });
  });
}

void FullscreenViewer::generateHighPriorityCaches(const std::string& path) {
  ViewerServices& s = viewerServices();
  if (!s.isRunning() || path.empty()) return;
  const std::optional<size_t> selected = selectedIndex();
  if (!selected) return;
  const std::vector<std::string> paths = s.imagePaths();
  const long i = long(*selected);
  const long n = long(paths.size());
  // A step of one photo sets the direction, while a longer jump keeps the last one. Going from
  // index 4 to 5 makes 6 ahead, 4 behind and 7 and 8 far; going from 5 to 4 makes 3 ahead, 5
  // behind and 2 and 1 far.
  if (!previousPath.empty()) {
    auto it = std::find(paths.begin(), paths.end(), previousPath);
    if (it != paths.end()) {
      const long j = long(it - paths.begin());
      if (i - j == 1) direction = 1;
      if (j - i == 1) direction = -1;
    }
  }
  previousPath = path;
  // Positions outside the list give an empty path, which the batches skip; the list does not wrap
  // around.
  auto at = [&](long k) { return (k >= 0 && k < n) ? paths[size_t(k)] : std::string(); };
  const std::string ahead = at(direction > 0 ? i + 1 : i - 1);
  const std::string behind = at(direction > 0 ? i - 1 : i + 1);
  std::vector<std::string> far;
  for (long step : {2L, 3L})
    if (std::string p = at(i + step * direction); !p.empty()) far.push_back(p);
  using R = pm::cache::Resolution;
  const std::vector<R> levels = {R::r512, R::r1024, R::r2048};
  auto batch = s.generateAllCachesInBatch;
  auto run = s.runInBackground;
  // The neighbours wait until this photo has its first image, so they do not compete with it. The
  // action captures only copies and never the viewer, so it needs no lifetime test.
  whenFirstImageShown(path, [=] {
    run([=] {
      for (const std::string& p : {ahead, behind})
        if (!p.empty()) batch(p, levels, pm::cache::Lane::visible, 500, {}, {});
      for (const std::string& p : far) batch(p, levels, pm::cache::Lane::prefetch, 500, {}, {});
    });
  });
  std::weak_ptr<bool> alive = alive_;
  auto post = s.runOnUiThread;
  // The photo's own levels start without waiting. Their completion also marks the photo ready,
  // which releases the neighbours.
  background([=, this] {
    batch(path, levels, pm::cache::Lane::visible, 1000, {}, [=, this](const pm::cache::LevelMap&) {
      post([=, this] {
        if (alive.lock() && visible) noteFirstImageShown(path);
      });
    });
  });
}

// ---- Model changes

void FullscreenViewer::observed(int change, const std::string& path) {
  if (!visible) return;
  switch (change) {
  case 1:
  case 11:
    requestRedraw();
    break;
  case 17:
    followSelection();
    break;
  case 19:
    reloadAfterInvalidation(path);
    break;
  case 20:
    reloadIfCurrent(path);
    break;
  case 23:
    if (path == cachedRatingPath) cachedRatingPath.clear();
    break;
  default:
    break;
  }
}

void FullscreenViewer::followSelection() {
  // An empty selection leaves the photo on screen, and selecting the same photo again only
  // redraws.
  const std::string selected = selectedPath();
  if (!selected.empty() && selected != currentPath) beginShowing(selected);
  requestRedraw();
}

void FullscreenViewer::beginShowing(const std::string& selected) {
  crossing = false;
  rememberedPage.reset();
  pageCount = 1;
  preloadAdjacentImages();
  refreshPageCount();
  refreshImageDimensions();
  // Registers the neighbours' batch first; a warm image found by showPhoto can then release it
  // right away. Until showPhoto runs, currentPath still names the former photo.
  generateHighPriorityCaches(selected);
  showPhoto(selected);
}

void FullscreenViewer::reloadIfCurrent(const std::string& path) {
  // Compares path keys rather than the strings, and shows the photo under the spelling already in
  // currentPath.
  if (!currentPath.empty() && pm::path::key(path) == pm::path::key(currentPath)) showPhoto(currentPath);
}

void FullscreenViewer::reloadAfterInvalidation(const std::string& path) {
  ViewerServices& s = viewerServices();
  if (currentPath.empty() || pm::path::key(path) != pm::path::key(currentPath) || view.rotating) return;
  const double now = s.now();
  // Repeated notices for one photo within 0.15 seconds count as one. After a reload at 10.00 a
  // notice at 10.10 is ignored; one at 10.20 reloads, as ignored notices do not move the stored
  // time.
  if (lastInvalidation && lastInvalidation->path == path && now - lastInvalidation->time < 0.15) return;
  lastInvalidation = Invalidation{currentPath, now};
  // Must come before showPhoto, which looks for warm images first and would show the outdated
  // picture again.
  s.forgetWarmImages(currentPath);
  logLine("VIEWER: " + pm::path::lastComponent(currentPath) + " reloaded after CacheInvalidated");
  showPhoto(currentPath);
}

// ---- Drawing and the head-up display

void FullscreenViewer::draw(pm::PMCtx& ctx) {
  viewport = {0, 0, ctx.viewWidth, ctx.viewHeight};
  if (stage) hud.view->stageView = stage->stageView();
  // Updated after the viewport and before any drawing, so the texts belong to this frame; the
  // head-up display is drawn last, over the photo.
  hud.update(hudState());
  view.draw(viewRect());
  if (view.isAnimating()) ctx.animating = true;
  hud.view->draw(ctx, viewport.x, viewport.y, viewport.width, viewport.height);
}

void FullscreenViewer::releaseTextures() {
  // The GL context goes: the photo's GL objects with it; the next draw uploads the photo again.
  view.releaseGraphics();
  hud.view->releaseTextures(hud.view->context().vg);
}

double FullscreenViewer::viewportWidth() const {
  return std::max(1.0, double(viewport.width));
}

double FullscreenViewer::viewportHeight() const {
  return std::max(1.0, double(viewport.height));
}

nui::Rect FullscreenViewer::viewRect() const {
  return {0, 0, float(viewportWidth()), float(viewportHeight())};
}

ViewerHUDState FullscreenViewer::hudState() const {
  ViewerServices& s = viewerServices();
  ViewerHUDState h;
  h.path = selectedPath();
  const std::optional<ViewerImageFacts> facts = h.path.empty() ? std::nullopt : s.selectedImageFacts();
  h.title = facts ? facts->fileName : pm::path::lastComponent(h.path);
  // Counts from one: the first of 12 photos reads "[1/12]". A selection missing from the list gets
  // no counter.
  if (std::optional<size_t> index = selectedIndex()) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "[%zu/%zu]", *index + 1, s.imagePaths().size());
    h.counter = buffer;
  }
  if (pageCount >= 2) {
    constexpr const char* kPageFormat = "Page %d / %d";
    // The translation is checked before it is used as a format, and the English text takes its
    // place unless it has exactly two %d.
    std::string format = s.localized(kPageFormat);
    if (!viewer_detail::hasOnlyIntConversions(format, 2)) format = kPageFormat;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format.c_str(), chosenPage(), pageCount);
    h.page = buffer;
  }
  if (auto size = imageDimensions()) {
    char buffer[64];
    // A damaged header may claim any size; keep the conversion to int defined.
    auto whole = [](double v) { return std::isfinite(v) ? int(std::clamp(v, 0.0, 2147483647.0)) : 0; };
    std::snprintf(buffer, sizeof buffer, "%d \xC3\x97 %d", whole(size->first), whole(size->second));
    h.dimensions = buffer;
  }
  // The decoders show the rows a cut-short file holds; the info line says the rest is missing.
  if (!h.path.empty() && cutShortPath == h.path)
    h.dimensions +=
        (h.dimensions.empty() ? "" : " \xC2\xB7 ") + s.localized("damaged: only part of the picture");
  if (status == kUnreadable) {
    h.status = unreadableReason.empty() ? s.localized("Cannot read this file") : unreadableReason;
    h.statusKind = 3;
  } else if (!status.empty()) {
    h.status = s.localized("Cache: ") + status;
    // Taken from the text that levelText built: "512px (RAM)" gives 1, "1024px (DISK)" gives 2,
    // and "Loading..." or "Embedded preview" gives 0.
    h.statusKind = status.find("(RAM)") != std::string::npos    ? 1
                   : status.find("(DISK)") != std::string::npos ? 2
                                                                : 0;
  }
  h.hints = {s.localized("SPACE, ESC or Ctrl+\xE2\x86\x91 to close"),
             s.localized("\xE2\x86\x90 \xE2\x86\x92 to navigate")};
  if (h.path.empty()) h.emptyText = s.localized("No image selected");
  // The same rule as hasMask(), applied to the facts already fetched above.
  h.maskAvailable = (facts && facts->hasMask) || maskAvailable;
  h.maskOn = maskShown;
  h.maskTitle = s.localized("Mask");
  h.maskKey = s.localized("M");
  h.maskHelp = s.localized("Show the camera mask (M)");
  h.editTitle = s.localized("Edit");
  h.editKey = "Ctrl+E";
  h.editHelp = h.editTitle + " (Ctrl+E)";
  if (!folderHint.empty()) h.folderHint = "\xF0\x9F\x93\x81 " + folderHint;
  return h;
}

} // namespace pm::browser
