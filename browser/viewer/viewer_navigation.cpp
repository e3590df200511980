// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's moves within and across folders, pages of multi-page documents, the camera mask,
// quarter-turn rotation through the cache, the pixel size and the menu commands it takes over.
#include "browser/viewer/viewer.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "xmp/sidecar_edits.h"

#include <algorithm>

namespace pm::browser {

namespace viewer_navigation_detail {
constexpr double kCrossingGuardSeconds = 4.0; // a crossing's walk may take this long
constexpr double kFolderHintSeconds = 2.0;
constexpr int kWarmPagesUpTo = 6;
} // namespace viewer_navigation_detail

// ---- Next and previous

void FullscreenViewer::navigateNext() {
  ViewerServices& s = viewerServices();
  if (!s.isRunning()) return;
  const std::optional<size_t> index = selectedIndex();
  if (!index) return;
  const std::vector<std::string> paths = s.imagePaths();
  const size_t n = paths.size();
  // On the last photo a move to the next folder is tried first. True means a crossing has begun or
  // is still pending, so no photo is chosen here. On false the index wraps: with 5 photos, index 4
  // leads to (4 + 1) % 5 = 0.
  if (*index + 1 == n && crossFolderIfPossible(true)) return;
  const std::string target = paths[(*index + 1) % n];
  std::weak_ptr<bool> alive = alive_;
  // The selection is queued, so the viewer may be closed or gone when it runs. The alive test has
  // to come first, because visible is a member and may be read only while the viewer exists.
  s.runOnUiThread([this, alive, target] {
    if (alive.lock() && visible) viewerServices().selectImage(target);
  });
}

void FullscreenViewer::navigatePrevious() {
  ViewerServices& s = viewerServices();
  if (!s.isRunning()) return;
  const std::optional<size_t> index = selectedIndex();
  if (!index) return;
  const std::vector<std::string> paths = s.imagePaths();
  const size_t n = paths.size();
  if (*index == 0 && crossFolderIfPossible(false)) return;
  // n is added before 1 is taken away because the index is unsigned: with 5 photos, index 0 gives
  // (0 + 5 - 1) % 5 = 4, the last one.
  const std::string target = paths[(*index + n - 1) % n];
  std::weak_ptr<bool> alive = alive_;
  s.runOnUiThread([this, alive, target] {
    if (alive.lock() && visible) viewerServices().selectImage(target);
  });
}

// Returns false only when there is no crossing root, and the caller then wraps within the folder.
// Otherwise the caller must leave the selection alone: the folder walk runs in the background and
// its result is applied later on the UI thread.
bool FullscreenViewer::crossFolderIfPossible(bool forward) {
  ViewerServices& s = viewerServices();
  const std::optional<std::string> root = s.crossingRoot();
  if (!root) return false;
  const double now = s.now();
  // Further presses are swallowed while a crossing is under way, so a held arrow key does not
  // start several walks. After the guard time a new crossing may start even if the old walk never
  // came back.
  if (crossing && now - crossingStartedAt < viewer_navigation_detail::kCrossingGuardSeconds) return true;
  if (s.hasPendingCrossingSelection()) return true;
  crossingStartedAt = now;
  crossing = true;
  const std::string start = *root;
  const std::string selected = selectedPath();
  ViewerServices::FolderWalk walk = s.crossingWalk(start);
  // The walk and the posting function are copied here, so the background part needs neither the
  // viewer nor its services.
  auto post = s.runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  background([=, this] {
    // With no walk to run the result is empty, which is treated below like the end of the library.
    const std::optional<std::string> next = walk ? walk(forward) : std::nullopt;
    post([=, this] {
      if (!alive.lock()) return;
      ViewerServices& ui = viewerServices();
      const std::optional<std::string> open = ui.openFolder();
      // The walk's answer holds only for the situation it started from. If the viewer was closed,
      // or another folder or photo chosen meanwhile, it is dropped, and the flag is cleared so
      // that the next press can cross again.
      if (!visible || !open || pm::path::key(*open) != pm::path::key(start) || selectedPath() != selected) {
        crossing = false;
        return;
      }
      if (next) {
        const std::string name = pm::path::lastComponent(*next);
        logLine("VIEWER: end of folder -> \"" + name + "\"");
        showFolderHint(name);
        ui.openFolderForViewer(*next, !forward);
        crossing = false;
        return;
      }
      crossing = false;
      // At the ends of the library the viewer wraps around inside the folder.
      const std::vector<std::string> paths = ui.imagePaths();
      if (paths.empty()) return;
      // Gives the same photo as the callers' own wrap: the first when moving forward, the last
      // when moving back.
      ui.selectImage(forward ? paths.front() : paths.back());
    });
  });
  return true;
}

void FullscreenViewer::showFolderHint(const std::string& text) {
  // The number ties each timer to its own text. If a second hint appears 1.5 seconds after the
  // first, the first timer fires at 2 seconds, finds a newer number and leaves the text; the
  // second clears it at 3.5 seconds.
  const uint32_t generation = ++hintGeneration;
  folderHint = text;
  requestRedraw();
  std::weak_ptr<bool> alive = alive_;
  viewerServices().runOnUiThreadAfter(viewer_navigation_detail::kFolderHintSeconds,
                                      [this, alive, generation] {
                                        if (!alive.lock() || hintGeneration != generation) return;
                                        folderHint.clear();
                                        requestRedraw();
                                      });
}

void FullscreenViewer::preloadAdjacentImages() {
  ViewerServices& s = viewerServices();
  const std::optional<size_t> index = selectedIndex();
  if (!index) return;
  const std::vector<std::string> paths = s.imagePaths();
  std::vector<std::string> around;
  // The neighbours do not wrap around: at the first photo only the following one is loaded, and in
  // a folder of one photo nothing is. The callback is empty because the image is only wanted in
  // memory.
  if (*index > 0) around.push_back(paths[*index - 1]);
  if (*index + 1 < paths.size()) around.push_back(paths[*index + 1]);
  for (const std::string& p : around)
    s.loadIntoMemory(p, pm::cache::Resolution::r256, pm::cache::Lane::prefetch, 0,
                     [](pm::cache::ImagePtr, std::optional<std::string>) {});
}

// ---- Pages

void FullscreenViewer::refreshPageCount() {
  ViewerServices& s = viewerServices();
  const std::string selected = selectedPath();
  if (selected.empty()) return;
  if (!pm::filetypes::isPdfFamilyDocument(selected)) {
    s.stopWarmingPages();
    return;
  }
  // Counting pages may mean opening the document, so it runs in the background with copies of the
  // two functions it needs.
  auto count = s.pageCount;
  auto post = s.runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  background([=, this] {
    const int32_t pages = count(selected);
    post([=, this] {
      // The count belongs to the document it was made for, and is discarded if the viewer closed
      // or the selection moved on.
      if (!alive.lock() || !visible || selectedPath() != selected) return;
      ViewerServices& ui = viewerServices();
      pageCount = pages;
      if (pages > 1 && !ui.hasDocumentRenderer(selected)) {
        std::vector<int> warm;
        // Warming starts at page 2 and stops at page 6 or at the last page: a document of 3 pages
        // warms 2 and 3, one of 10 warms 2 to 6.
        for (int p = 2; p <= std::min(pages, viewer_navigation_detail::kWarmPagesUpTo); ++p)
          warm.push_back(p);
        ui.warmPages(selected, warm, pm::cache::Resolution::r1024);
      }
      requestRedraw();
    });
  });
}

int FullscreenViewer::chosenPage() const {
  // Only one document's page is remembered, and it counts only while that document is selected;
  // any other photo starts at page 1.
  if (rememberedPage && rememberedPage->path == selectedPath()) return rememberedPage->page;
  return 1;
}

void FullscreenViewer::goToPage(int page) {
  const std::string selected = selectedPath();
  if (pageCount <= 1 || selected.empty()) return;
  // Callers may pass a page outside the document, such as chosenPage() - 1 on page 1. That clamps
  // to 1, equals the present page and ends at the next test without a reload.
  const int target = std::clamp(page, 1, pageCount);
  if (target == chosenPage()) return;
  rememberedPage = RememberedPage{selected, target, target};
  if (!currentPath.empty()) {
    // Raising the shared counter makes background loads of the former page give up. It must come
    // before the new load, which notes the counter's value as its own generation.
    showing->fetch_add(1);
    currentPage = target;
    view.resetZoomPan();
    status = "Loading...";
    if (target > 1) {
      // Later pages climb through three pixel levels, while page 1 takes the ordinary photo
      // loading with its record of levels cleared.
      loadPageTier(currentPath, target, {512, 1024, 2048}, 0);
    } else {
      requestedLevels.clear();
      bestShown = 0;
      loadBestCachedFirst(currentPath);
    }
  }
  requestRedraw();
}

void FullscreenViewer::loadPageTier(const std::string& path, int page, std::vector<int> levels,
                                    size_t index) {
  // Loads one level and calls itself for the next only after the result has reached the UI thread,
  // so the page sharpens step by step. The recursion ends after the last level or as soon as
  // another photo or page is current.
  if (index >= levels.size() || path != currentPath || page != currentPage) return;
  ViewerServices& s = viewerServices();
  const uint64_t generation = showing->load();
  auto showingNow = showing;
  auto load = s.loadPageLevel;
  auto post = s.runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  const int level = levels[index];
  background([=, this] {
    // Checked before the load, so that quick paging does not spend time on pages already left
    // behind; stillShowing repeats the check on the UI thread once the image is there.
    if (showingNow->load() != generation) return;
    ViewerImagePtr image = load(path, page, level);
    post([=, this] {
      if (!alive.lock() || !stillShowing(path, page)) return;
      if (image) {
        view.setImage(image, false);
        status = std::to_string(level) + "px (page " + std::to_string(page) + ")";
        requestRedraw();
        loadPageTier(path, page, levels, index + 1);
      } else if (index == 0) {
        logLine("VIEWER: page " + std::to_string(page) + " not renderable");
      } else {
        // A missing image at a later level is skipped and the next one tried; at the first level
        // it ends the chain.
        loadPageTier(path, page, levels, index + 1);
      }
    });
  });
}

// ---- Camera mask

void FullscreenViewer::loadMask(const std::string& path) {
  ViewerServices& s = viewerServices();
  // The former photo's mask is dropped at once, since it would otherwise lie over the new photo
  // until the read finishes.
  view.setMask(nullptr);
  maskAvailable = false;
  const uint64_t generation = showing->load();
  auto showingNow = showing;
  auto read = s.readMaskFile;
  auto post = s.runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  background([=, this] {
    if (showingNow->load() != generation) return;
    const std::optional<ViewerImagePtr> mask = read(path);
    // There are two kinds of nothing here. No value means there is no mask to offer; a value
    // holding a null image still makes the mask available, but leaves the view without an overlay.
    if (!mask) return;
    const ViewerImagePtr image = *mask;
    post([=, this] {
      if (!alive.lock() || !visible || currentPath != path) return;
      maskAvailable = true;
      if (image) view.setMask(image);
      requestRedraw();
    });
  });
}

void FullscreenViewer::toggleMask() {
  maskShown = !maskShown;
  // Both flags are flipped, not copied from one to the other, so they agree only as long as they
  // started equal and nothing else changes just one.
  view.maskShown = !view.maskShown;
  requestRedraw();
}

void FullscreenViewer::zoomStep(bool in) {
  const NUIPoint centre{viewportWidth() / 2, viewportHeight() / 2};
  view.zoomAround(in ? 2 : 0.5, centre, viewRect());
  requestRedraw();
}

// ---- Rotation

void FullscreenViewer::rotate(int quarterTurns) {
  ViewerServices& s = viewerServices();
  const std::string path = view.path;
  if (path.empty() || !s.isRunning()) return;
  if (pm::filetypes::isMediaFile(path)) {
    logLine("VIDEO: rotation ignored - " + pm::path::lastComponent(path));
    return;
  }
  // The view turns at once, before the rotation has been stored; if storing fails, the callback
  // below takes the turn back.
  view.rotateBy(quarterTurns);
  requestRedraw();
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> transaction =
      s.beginUndoTransaction(s.localized("Rotate"));
  auto run = s.runInBackground;
  auto post = s.runOnUiThread;
  auto log = s.log;
  std::weak_ptr<bool> alive = alive_;
  s.applyNondestructiveRotation(
      path, quarterTurns,
      [transaction, path] {
        // The transaction may be null, so both callbacks test it and the rotation goes ahead
        // without an undo step.
        if (transaction) transaction->capture(path);
      },
      [=, this](bool ok, const std::string& error) {
        // The undo step is committed whatever the outcome, so the captured sidecar is never lost.
        if (transaction) run([transaction] { transaction->commit(); });
        if (ok) {
          // A quarter turn exchanges the shown width and height.
          post([=, this] {
            // The callback may arrive after the user has moved on, and then the photo now shown
            // keeps its own size.
            if (alive.lock() && view.path == path) refreshImageDimensions();
          });
          return;
        }
        log("Error rotating image " + pm::path::lastComponent(path) + ": " + error);
        post([=, this] {
          if (!alive.lock() || view.path != path) return;
          view.resetRotation();
          requestRedraw();
        });
      });
}

// ---- Pixel size

void FullscreenViewer::refreshImageDimensions() {
  ViewerServices& s = viewerServices();
  // Old answers are cleared before any early return, so nothing found for the former photo
  // outlives the change. The cut-short test and the size probe then run separately, and each
  // redraws when it has something to show.
  probedDimensions.reset();
  cutShortPath.clear();
  if (!s.isRunning()) return;
  const std::string selected = selectedPath();
  if (selected.empty()) return;
  if (auto cutShort = s.isCutShort) {
    auto post = s.runOnUiThread;
    std::weak_ptr<bool> alive = alive_;
    background([=, this] {
      if (!cutShort(selected)) return;
      post([=, this] {
        if (!alive.lock() || !visible || selectedPath() != selected) return;
        cutShortPath = selected;
        requestRedraw();
      });
    });
  }
  ViewerServices::SizeProbe probe = s.selectedSizeProbe();
  if (!probe) return;
  auto post = s.runOnUiThread;
  std::weak_ptr<bool> alive = alive_;
  background([=, this] {
    const auto size = probe();
    post([=, this] {
      if (!alive.lock() || !visible || !size || selectedPath() != selected) return;
      probedDimensions = ProbedDimensions{selected, size->first, size->second};
      requestRedraw();
    });
  });
}

std::optional<std::pair<double, double>> FullscreenViewer::imageDimensions() const {
  const std::string selected = selectedPath();
  if (selected.empty()) return std::nullopt;
  // Facts already known win over the probe. The probe is used only when its path matches the
  // selection, so a late change of photo cannot show the former one's size.
  if (auto facts = viewerServices().selectedImageFacts(); facts && facts->pixelSize) return facts->pixelSize;
  if (probedDimensions && probedDimensions->path == selected)
    return std::make_pair(probedDimensions->width, probedDimensions->height);
  return std::nullopt;
}

// ---- Menu commands while visible

bool FullscreenViewer::interceptCommand(const std::string& id) {
  // Commands are taken only while the viewer is showing; false leaves them to the caller. Here
  // back and forward step through photos, and "go.enclosingFolder" closes the viewer.
  if (!visible) return false;
  if (id == "transform.rotateCW")
    rotate(1);
  else if (id == "transform.rotateCCW")
    rotate(-1);
  else if (id == "go.enclosingFolder")
    close();
  else if (id == "go.back")
    navigatePrevious();
  else if (id == "go.forward")
    navigateNext();
  else if (id == "photo.edit")
    editAction();
  else
    return false;
  requestRedraw();
  return true;
}

} // namespace pm::browser
