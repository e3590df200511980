// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen viewer: shows the browser's selected photo over the whole browser stage, first
// from whatever is at hand (a warm image, the best cached level, a RAW file's embedded preview),
// then from sharper cache levels up to 2048 pixels; follows the selection, pages through
// documents, turns photos through the cache and takes the stage's input while it is visible.
//
// UI thread only. Slow work runs as one-shot tasks on the background queue; every result carries
// the path (and page) it was asked for plus the showing's generation, and is dropped unless the
// viewer is still visible and still shows that path. One viewer per process, never destroyed.
//
// Files: viewer.cpp (opening, closing, the loading ladder, model changes, drawing, HUD texts),
// viewer_navigation.cpp (next and previous, crossings, pages, mask, rotation, pixel size, menu
// commands), viewer_input.cpp (the stage's input slots and the rating and label menu),
// viewer_install.cpp (installation and the shell's hooks).
#pragma once

#include "browser/viewer/viewer_gpu.h"
#include "browser/viewer/viewer_hud.h"
#include "browser/viewer/viewer_services.h"
#include "nui/window_stage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::browser {

class FullscreenViewer : public PMNanoViewerHost {
public:
  using Resolution = pm::cache::Resolution;

  struct RememberedPage {
    std::string path;
    int page = 1;
    int pageAgain = 1;
  };
  struct ProbedDimensions {
    std::string path;
    double width = 0, height = 0;
  };
  struct Invalidation {
    std::string path;
    double time = 0;
  };
  struct Viewport {
    float x = 0, y = 0, width = 0, height = 0;
  };

  // The stage may be null (tests): the stage calls then go through the services table only.
  explicit FullscreenViewer(PMNanoWindowStage* stage);
  ~FullscreenViewer() override;
  FullscreenViewer(const FullscreenViewer&) = delete;
  FullscreenViewer& operator=(const FullscreenViewer&) = delete;

  // ---- Opening, closing, what is selected (viewer.cpp)
  // Selects the path (when not empty) and opens on the selection; only selects while visible.
  void open(const std::string& path);
  void close();
  bool isVisible() const { return visible; }
  std::string selectedPath() const;
  std::optional<size_t> selectedIndex() const;
  // A newly selected photo: its page, size and neighbours afresh, then its ladder.
  void beginShowing(const std::string& selected);
  void showPhoto(const std::string& path);
  // The one entry of ordinary (non-page) pictures; false when refused.
  bool offerImage(const ViewerImagePtr& image, int level, const std::string& statusText, bool current);
  ViewerHUDState hudState() const;
  bool hasMask() const;
  void whenFirstImageShown(const std::string& path, std::function<void()> action);
  void noteFirstImageShown(const std::string& path);
  void loadBestCachedFirst(const std::string& path);
  void showEmbeddedPreview(const std::string& path, int page);
  void loadNextResolution(const std::string& path, std::vector<int> ladder, size_t index,
                          std::optional<std::set<int>> cachedSet);
  void concludeIfUnreadable(const std::string& path, bool vectorDocument);
  void generateHighPriorityCaches(const std::string& path);
  void followSelection();
  void reloadAfterInvalidation(const std::string& path);
  void reloadIfCurrent(const std::string& path);
  void observed(int change, const std::string& path);

  // ---- Navigation, pages, mask, rotation, pixel size, menu commands (viewer_navigation.cpp)
  void navigateNext();
  void navigatePrevious();
  bool crossFolderIfPossible(bool forward);
  void showFolderHint(const std::string& text);
  void preloadAdjacentImages();
  void refreshPageCount();
  int chosenPage() const;
  void goToPage(int page);
  void loadPageTier(const std::string& path, int page, std::vector<int> levels, size_t index);
  void loadMask(const std::string& path);
  void toggleMask();
  // The zoom factor times 2 (in) or times 0.5, about the centre of the view (Ctrl+= and Ctrl+-).
  void zoomStep(bool in);
  void rotate(int quarterTurns);
  void refreshImageDimensions();
  std::optional<std::pair<double, double>> imageDimensions() const;
  bool interceptCommand(const std::string& id);
  // The photo on screen (the selection while its first image loads); empty when not visible.
  std::string shownPath() const;

  // ---- Input and the rating and label menu (viewer_input.cpp)
  std::vector<PMMenuItem> ratingLabelMenu();
  void pressControl(const std::string& id);

  // ---- PMNanoViewerHost
  bool isActive() override { return visible; }
  void draw(pm::PMCtx& ctx) override;
  void releaseTextures() override;
  void mouseDown(NUIPoint p, int64_t clicks, uint64_t modifiers) override;
  void mouseDragged(NUIPoint p, uint64_t modifiers) override;
  void mouseUp(NUIPoint p, uint64_t modifiers) override;
  void mouseMoved(NUIPoint p) override;
  void mouseExited() override;
  void rightMouseDown(NUIPoint p) override;
  void otherMouseDown(NUIPoint p, int64_t button) override;
  void otherMouseDragged(NUIPoint p, int64_t button) override;
  void otherMouseUp(NUIPoint p, int64_t button) override;
  void scrollWheel(NUIPoint p, double dx, double dy, bool precise) override;
  void magnify(double factor, NUIPoint p) override;
  bool keyDown(const NUIKeyEvent& event) override;
  // Alt+Left and Alt+Right: a document's pages here, never the window's back and forward.
  bool takesBeforeCommands(const NUIKeyEvent& event) override;
  bool keyUp(const NUIKeyEvent& event) override;
  int cursorAt(NUIPoint p) override;
  std::string toolTip() override;

  // ---- State (read by tests and the MCP viewer tool)
  bool visible = false;
  std::string status;
  double crossingStartedAt = 0;
  bool crossing = false;
  std::string folderHint;
  uint32_t hintGeneration = 0;
  bool maskShown = false;
  std::optional<RememberedPage> rememberedPage;
  int pageCount = 1;
  std::optional<ProbedDimensions> probedDimensions;
  std::string cutShortPath; // the selection, when its file was found cut short
  ViewerImageView view;
  std::string currentPath;
  int currentPage = 1;
  PMNanoWindowStage* stage = nullptr; // not owned
  NanoViewerHUDController hud;
  Viewport viewport;
  int cachedRating = 0;
  std::string cachedRatingPath;
  std::set<int> requestedLevels;
  int bestShown = 0;
  std::string lastLoggedPath;
  std::optional<Invalidation> lastInvalidation;
  bool maskAvailable = false;
  std::string unreadableReason;
  bool panning = false;
  NUIPoint panLast{};
  bool pressArmed = false, pressMoved = false;
  NUIPoint pressPoint{};
  int64_t clickCount = 1;
  bool hudOwnsMouse = false;
  NUIPoint pointer{-1, -1};
  int direction = 1;
  std::string previousPath;
  std::string pendingActionPath;
  std::function<void()> pendingAction;
  std::string readyPath;
  uint64_t observerId = 0;
  // Raised by every showPhoto and close; a background task of an older showing returns before
  // touching any file.
  std::shared_ptr<std::atomic<uint64_t>> showing = std::make_shared<std::atomic<uint64_t>>(0);

  // The status of an unreadable file.
  static constexpr const char* kUnreadable = "\xE2\x9B\x94\xEF\xB8\x8E"
                                             "unreadable";

private:
  void resetState();
  // Still visible and still showing path (and page, when given).
  bool stillShowing(const std::string& path, std::optional<int> page) const;
  void requestRedraw();
  void logLine(const std::string& line) const;
  void background(std::function<void()> task) const;
  void editAction();
  // Stage point to view coordinates.
  NUIPoint viewPoint(NUIPoint p) const;
  double viewportWidth() const;
  double viewportHeight() const;
  // The GPU view's viewport: the viewer's size, at least one point each way.
  nui::Rect viewRect() const;

  // Posted work of a destroyed viewer (tests make several) does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process-wide viewer, null before installation.
FullscreenViewer* sharedViewer();
// Creates the viewer on the stage once (later calls do nothing), stores it as the stage's viewer
// host and hands the grid coordinator its viewer hooks.
void installViewer(PMNanoWindowStage& stage);
// Closes the process-wide viewer, when there is one.
void closeViewer();

} // namespace pm::browser
