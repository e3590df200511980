// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's controller: the window host of the browser window stage. It owns what the
// window shows outside the grid and the side panels: the chrome record (toolbar, title, counts,
// selection and notice), the notice line with its 6-second life, the search field and the search
// state, the three toolbar menus, and the hand-off of the centre area to the centre column and
// the grid. Every model change becomes one coalesced refresh on the UI thread.
//
// Threading: UI thread only, except the search work, which runs on the search queue, reads only
// the search generation and comes back to the UI thread by value. Everything outside the
// controller is reached through a WindowEnvironment, so tests run it on a clock and queues of
// their own.
#pragma once

#include "browser/controllers/centre_column.h"
#include "browser/controllers/search_service.h"
#include "model/image_file.h"
#include "nui/window_stage.h"
#include "win/shell/command_state.h"
#include "win/shell/services.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PMNanoGridView;

namespace pm::model {
class FolderManager;
}

namespace pm::browser {

// The centre column as the window controller drives it.
class CentreColumnLink {
public:
  virtual ~CentreColumnLink() = default;
  // Keeps the stage and becomes its centre host.
  virtual void attachStage(PMNanoWindowStage* stage) = 0;
  // Recomputes what the column shows (on every window refresh).
  virtual void refresh() = 0;
  // Keeps the centre rectangle and answers the part left for the grid: all of it less the crumb
  // bar, or the zero rectangle while a placeholder page is shown.
  virtual nui::Rect layout(nui::Rect centre) = 0;
};

// The centre column as the window controller's link: attaching gives it the stage and makes it
// the stage's centre host.
class CentreColumnAdapter final : public CentreColumnLink {
public:
  explicit CentreColumnAdapter(CentreColumn& column) : column_(column) {}
  void attachStage(PMNanoWindowStage* stage) override;
  void refresh() override { column_.refresh(); }
  nui::Rect layout(nui::Rect centre) override { return column_.layout(centre); }

private:
  CentreColumn& column_;
};

// What the window controller reaches outside itself. defaultWindowEnvironment() fills every slot
// from the running program.
struct WindowEnvironment {
  std::function<bool()> isRunning;
  std::function<pm::model::FolderManager*()> folderModel;
  // Registers a listener of the browser's model changes (kinds 0 to 26); never removed.
  std::function<void(std::function<void(int32_t change)>)> addObserver;
  std::function<void(std::function<void()>)> onLanguageChanged;
  std::function<void(std::function<void()>)> post;              // to the UI thread
  std::function<void(double, std::function<void()>)> postAfter; // seconds, to the UI thread
  std::function<void(std::function<void()>)> postSearch;        // to the search queue
  std::function<double(const std::string& key, double fallback)> doubleForKey;
  std::function<void(const std::string& key, double value)> setDouble;
  std::function<void(double scale)> setBackingScale;
  // The display scale of the stage's window (pixels per point, 1 without one).
  std::function<double(PMNanoWindowStage& stage)> displayScale;
  std::function<void(bool visible)> setInspectorVisible;
  std::function<pm::app::CommandState(const std::string& id)> commandState;
  std::function<void(const std::string& id)> performCommand;
  // Hands a thumbnail size to the grid coordinator; false when none is installed.
  std::function<bool(double size)> gridThumbnailSize;
  // The grid coordinator's thumbnail size as it is now (its setting is saved a moment after a
  // change); none when no coordinator is installed.
  std::function<std::optional<double>()> shownThumbnailSize;
  // Fills the grid coordinator's navigation hooks; false when none is installed.
  std::function<bool(std::function<void(double)> sizeChanged,
                     std::function<void(const std::string& text, bool warning)> notice)>
      setGridNavigationHooks;
  // A file's modification time (seconds since 1970), none when it is missing. Any thread.
  std::function<std::optional<double>(const std::string& path)> modificationTime;
};

WindowEnvironment defaultWindowEnvironment();

// The search queue "pm.search.query": made on first use; every search, re-run and similarity
// lookup runs on it, one at a time, in order. Stopped at shutdown.
void postToSearchQueue(std::function<void()> work);
void stopSearchQueue();

class NanoWindowController final : public PMNanoHost, public NanoWindowControllerBase {
public:
  // centre may be null: the grid then takes the whole centre area.
  explicit NanoWindowController(WindowEnvironment environment, CentreColumnLink* centre = nullptr);
  ~NanoWindowController() override;
  NanoWindowController(const NanoWindowController&) = delete;
  NanoWindowController& operator=(const NanoWindowController&) = delete;

  // The process-wide controller, made on first use with the program's environment and the
  // process-wide centre column.
  static NanoWindowController& shared();

  // Stores the stage and the grid, makes this the stage's window host and the centre column the
  // stage's centre host.
  void attach(NUIStageDelegate* stage, PMNanoGridHost* grid) override;
  // Once per process: fills the coordinator's hooks, listens to the model and refreshes.
  void start() override;
  // The search field takes the keyboard focus with its text selected; false without one.
  bool focusSearch() override;
  void setCentreColumn(CentreColumnLink* centre);

  void refreshSoon();
  void showNotice(const std::string& text, const std::string& detail, bool warning,
                  std::function<void()> action);
  void clearNotice();
  void setInspectorOpen(bool open);

  // The stage's calls. chromeAction is the toolbar command (1 back, 2 forward, 3 up, 4 show
  // subfolders, 5 group menu, 6 sort menu, 8 More menu, 14 the notice's action).
  void chromeAction(int64_t command, nui::Rect anchor) override;
  void setThumbnailSize(double size) override;
  void panelWidthsChanged(double leftWidth, double inspectorWidth) override;
  void nanoWindowDidLayout() override;

  // Search (window_search.cpp).
  void scheduleSearch(const std::string& text);
  void searchSubmitted(const std::string& text);
  void runSearch(const std::string& text);
  void findSimilar(const std::string& path);
  void refreshSearchAfterDiscovery(const std::string& text);
  void noteMissingVisionParts(const pm::search::SearchQuery& query);

  // Menus and chrome (window_chrome.cpp).
  void showGroupMenu(nui::Rect anchor);
  void showSortMenu(nui::Rect anchor);
  void showMoreMenu(nui::Rect anchor);
  std::shared_ptr<PMNanoChrome> buildChrome();

  // State, for the menus' callers and tests.
  bool started() const { return started_; }
  bool inspectorOpen() const { return inspectorOpen_; }
  bool refreshPending() const { return refreshPending_; }
  const std::string& noticeText() const { return noticeText_; }
  const std::string& noticeDetail() const { return noticeDetail_; }
  bool noticeWarning() const { return noticeKind_; }
  bool noticeHasAction() const { return bool(noticeAction_); }
  int32_t noticeGeneration() const { return noticeGeneration_; }
  const std::string& searchText() const { return searchText_; }
  int32_t searchGeneration() const { return generation_->load(); }
  const std::optional<pm::search::SearchQuery>& query() const { return query_; }
  const std::string& searchDescription() const { return searchDescription_; }
  bool searchActive() const { return searchActive_; }
  bool discoveryRefreshPending() const { return discoveryRefreshPending_; }
  bool searchFieldFocused() const { return searchFieldFocused_; }
  PMNanoWindowStage* stage() const { return stage_; }

private:
  void refreshNow();
  void modelChanged(int32_t change);
  void clearSearchIfNotPresented();
  bool running() const;
  pm::model::FolderManager* model() const;
  void textSearchAnswered(int32_t generation, const std::string& text,
                          std::optional<pm::search::SearchResult> result);
  void discoveryAnswered(int32_t generation, const std::string& text,
                         std::vector<pm::search::SearchRow> hits);
  void similarAnswered(int32_t generation, const std::string& path, int answer,
                       std::vector<pm::model::ImageFile> images);
  void buildTitle(PMNanoChrome& chrome, pm::model::FolderManager& model) const;
  void buildCounts(PMNanoChrome& chrome, pm::model::FolderManager& model) const;
  NUIOverlayHost* overlays() const;
  // Runs work on the UI thread while this controller lives.
  std::function<void()> whileAlive(std::function<void()> work) const;

  WindowEnvironment env_;
  CentreColumnLink* centre_ = nullptr;
  PMNanoWindowStage* stage_ = nullptr;
  PMNanoGridView* grid_ = nullptr;
  bool started_ = false;
  bool inspectorOpen_ = true;
  bool refreshPending_ = false;
  std::string noticeText_;
  std::string noticeDetail_;
  bool noticeKind_ = false;
  std::function<void()> noticeAction_;
  int32_t noticeGeneration_ = 0;
  std::string searchText_;
  // Shared with the search work, which outlives nothing but may finish after a newer request.
  std::shared_ptr<std::atomic<int32_t>> generation_ = std::make_shared<std::atomic<int32_t>>(0);
  bool publishing_ = false;
  std::optional<pm::search::SearchQuery> query_;
  std::string searchDescription_;
  // What the shown query needs that is off ("content search is off"), for the field; empty when
  // nothing is missing.
  std::string searchNote_;
  bool searchActive_ = false;
  bool discoveryRefreshPending_ = false;
  bool searchFieldFocused_ = false;
  float lastScale_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The window title of a path: its last component (trailing slashes ignored); the path itself
// when that is empty (the root, an empty path).
std::string folderDisplayName(const std::string& path);
// The counts' tool tip: the images shown, the listing's other counts and the sidebar's note.
std::string countsToolTip(int64_t images, int64_t folders, int64_t sidecars, int64_t others);
// Search rows in order as photos (next serial, the row's modification time).
std::vector<pm::model::ImageFile> hitsToImageFiles(const std::vector<pm::search::SearchRow>& rows);

// findSimilar on the process-wide controller (showNotice is the shell's, win/shell/services.h).
void findSimilar(const std::string& path);

} // namespace pm::browser
