// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's controller: creation, attachment, start, the coalesced refresh, the
// toolbar commands, the column widths, the layout hand-off and the notice line.
#include "browser/controllers/window_controller.h"

#include "browser/controllers/browser_services.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/inspector_controller.h"
#include "browser/grid/grid_view.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "win/shell/commands.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/ui_thread.h"

#include <utility>

namespace pm::browser {

namespace window_controller_detail {

// Keeps one browser window in step with the model: a method changes fields and calls
// refreshSoon(), and the posted refreshNow() builds the chrome record from them. The clock, the
// queues and the folder model are reached through the WindowEnvironment slots, which
// defaultWindowEnvironment() wires to the running program. Work that the controller posts or
// delays holds a weak reference to alive_ and does nothing once the controller is gone. attach()
// has to come before start() for the first refresh to draw, because attach() asks for none itself.
pm::model::SerialQueue& searchQueue() {
  static pm::model::SerialQueue* queue = new pm::model::SerialQueue("pm.search.query"); // never destroyed
  return *queue;
}

} // namespace window_controller_detail

void postToSearchQueue(std::function<void()> work) {
  window_controller_detail::searchQueue().post(std::move(work));
}

// In a run that never searched, this makes the queue only to stop it.
void stopSearchQueue() {
  window_controller_detail::searchQueue().stop();
}

WindowEnvironment defaultWindowEnvironment() {
  WindowEnvironment e;
  e.isRunning = [] { return pm::browser::isRunning(); };
  e.folderModel = []() -> pm::model::FolderManager* {
    // Gives null when the browser's model is of another class, so callers of model() must test the
    // pointer.
    return dynamic_cast<pm::model::FolderManager*>(pm::browser::browserModel().folderManager);
  };
  e.addObserver = [](std::function<void(int32_t)> listener) {
    pm::browser::addObserver(std::move(listener));
  };
  e.onLanguageChanged = [](std::function<void()> listener) {
    pm::l10n::onLanguageChanged(std::move(listener));
  };
  e.post = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
  e.postAfter = [](double seconds, std::function<void()> work) {
    pm::runOnUiThreadAfter(seconds, std::move(work));
  };
  e.postSearch = [](std::function<void()> work) { postToSearchQueue(std::move(work)); };
  e.doubleForKey = [](const std::string& key, double fallback) {
    return pm::prefs::doubleForKey(key, fallback);
  };
  e.setDouble = [](const std::string& key, double value) { pm::prefs::setDouble(key, value); };
  e.setBackingScale = [](double scale) { pm::browser::setBackingScale(scale); };
  e.displayScale = [](PMNanoWindowStage& stage) {
    const double scale = stage.context().scale;
    // A scale of 0, as before a real one is known, is answered as 1.
    return scale > 0 ? scale : 1.0;
  };
  e.setInspectorVisible = [](bool visible) { pm::browser::setInspectorVisible(visible); };
  e.commandState = [](const std::string& id) { return pm::app::commandState(id); };
  e.performCommand = [](const std::string& id) { pm::app::performCommand(id); };
  // The coordinator is looked up on each call, so one installed later is found. The false answer
  // makes setThumbnailSize() save the size itself.
  e.gridThumbnailSize = [](double size) {
    GridCoordinator* coordinator = GridCoordinator::shared();
    if (!coordinator) return false;
    coordinator->setThumbnailSize(size);
    return true;
  };
  e.shownThumbnailSize = []() -> std::optional<double> {
    GridCoordinator* coordinator = GridCoordinator::shared();
    if (!coordinator) return std::nullopt;
    return coordinator->thumbnailSize();
  };
  e.setGridNavigationHooks = [](std::function<void(double)> sizeChanged,
                                std::function<void(const std::string&, bool)> notice) {
    GridCoordinator* coordinator = GridCoordinator::shared();
    if (!coordinator) return false;
    coordinator->navigationHooks.thumbnailSizeChanged = std::move(sizeChanged);
    coordinator->navigationHooks.notice = std::move(notice);
    return true;
  };
  e.modificationTime = [](const std::string& path) { return pm::path::modificationTime(path); };
  return e;
}

// A null stage still reaches the column, which then holds none; no centre host is set in that
// case.
void CentreColumnAdapter::attachStage(PMNanoWindowStage* stage) {
  column_.setStage(stage);
  if (stage) stage->setCentreHost(&column_);
}

NanoWindowController::NanoWindowController(WindowEnvironment environment, CentreColumnLink* centre)
    : env_(std::move(environment)), centre_(centre) {}

// alive_ is the last member declared and so the first destroyed: the weak references in pending
// work expire before the other fields go. Keep it last when adding members.
NanoWindowController::~NanoWindowController() = default;

// No centre column is passed here, so the grid takes the whole centre area until setCentreColumn()
// supplies one.
NanoWindowController& NanoWindowController::shared() {
  static NanoWindowController* controller =
      new NanoWindowController(defaultWindowEnvironment()); // never destroyed
  return *controller;
}

// The closure holds alive_ weakly; a strong reference would keep the token alive and defeat the
// test. The test and the work run in one UI-thread call, so the controller cannot be destroyed
// there in between.
std::function<void()> NanoWindowController::whileAlive(std::function<void()> work) const {
  return [alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
    if (alive.lock()) work();
  };
}

// An empty slot counts as not running.
bool NanoWindowController::running() const {
  return env_.isRunning && env_.isRunning();
}

pm::model::FolderManager* NanoWindowController::model() const {
  return env_.folderModel ? env_.folderModel() : nullptr;
}

NUIOverlayHost* NanoWindowController::overlays() const {
  if (!stage_) return nullptr;
  NUIStageView* view = stage_->stageView();
  return view ? view->overlayHost() : nullptr;
}

// Both casts can give null. A null stage_ turns refreshNow() and nanoWindowDidLayout() into
// no-ops, while a null grid_ only leaves the grid out of the layout.
void NanoWindowController::attach(NUIStageDelegate* stage, PMNanoGridHost* grid) {
  stage_ = dynamic_cast<PMNanoWindowStage*>(stage);
  grid_ = dynamic_cast<PMNanoGridView*>(grid);
  if (!stage_) {
    pm::log::write("app", "window controller: the stage is no browser window stage");
    return;
  }
  stage_->setWindowHost(this);
  if (centre_) centre_->attachStage(stage_);
}

// Works before or after attach(): with no stage yet the link is just stored, and attach() hands it
// the stage later.
void NanoWindowController::setCentreColumn(CentreColumnLink* centre) {
  centre_ = centre;
  if (centre_ && stage_) centre_->attachStage(stage_);
}

void NanoWindowController::start() {
  if (started_) return;
  // Set before any listener is registered, since observers are never removed and a second start
  // would deliver each change twice.
  started_ = true;
  if (env_.setGridNavigationHooks)
    env_.setGridNavigationHooks(
        [this](double) { refreshSoon(); },
        [this](const std::string& text, bool warning) { showNotice(text, {}, warning, {}); });
  // The model's changes, the index's discoveries and the language.
  pm::search::service::setDiscoveryListener(
      [this, alive = std::weak_ptr<int>(alive_)](const std::string& text) {
        if (alive.lock()) refreshSearchAfterDiscovery(text);
      });
  if (env_.addObserver)
    env_.addObserver([this, alive = std::weak_ptr<int>(alive_)](int32_t change) {
      if (alive.lock()) modelChanged(change);
    });
  if (env_.onLanguageChanged) env_.onLanguageChanged(whileAlive([this] { refreshSoon(); }));
  // Drawn at once rather than posted, so the window has its chrome when start() returns.
  if (stage_) refreshNow();
}

void NanoWindowController::modelChanged(int32_t change) {
  if (change == 10) {
    // Cleared before the refresh is asked for, so that the chrome is built from the emptied search
    // fields.
    clearSearchIfNotPresented();
    refreshSoon();
    return;
  }
  if (change >= 23 && change <= 26) return; // per-file cache notices, cache activity, undo
  refreshSoon();
}

void NanoWindowController::clearSearchIfNotPresented() {
  // publishing_ is set while this controller itself presents or clears a search. A change 10
  // arriving then is its own doing and must not wipe the state being set.
  if (publishing_ || !running()) return;
  // A search still on show keeps its state; with no model at all the code falls through and
  // clears.
  if (pm::model::FolderManager* m = model(); m && m->searchPresented()) return;
  generation_->fetch_add(1); // a search still running is dropped
  searchText_.clear();
  query_.reset();
  searchDescription_.clear();
  searchActive_ = false;
  discoveryRefreshPending_ = false;
}

// The flag folds requests together: five model changes before the UI thread gets to the work post
// one refresh, not five.
void NanoWindowController::refreshSoon() {
  if (refreshPending_) return;
  refreshPending_ = true;
  env_.post(whileAlive([this] { refreshNow(); }));
}

void NanoWindowController::refreshNow() {
  // Reset before the work, so that a change made while the chrome is being built posts a further
  // refresh instead of being lost.
  refreshPending_ = false;
  if (!stage_) return;
  // The column recomputes first, ahead of the chrome record.
  if (centre_) centre_->refresh();
  stage_->setChrome(buildChrome());
  if (env_.setInspectorVisible) env_.setInspectorVisible(inspectorOpen_);
}

void NanoWindowController::setInspectorOpen(bool open) {
  if (open == inspectorOpen_) return;
  inspectorOpen_ = open;
  refreshSoon();
}

bool NanoWindowController::focusSearch() {
  NUIOverlayHost* host = overlays();
  const bool focused = host && host->focusTextField("search");
  pm::log::write("browser", focused ? "search field focused" : "search field not there to focus");
  return focused;
}

void NanoWindowController::chromeAction(int64_t command, nui::Rect anchor) {
  if (!running()) return; // before start-up finished or while stopping: no refresh either
  pm::model::FolderManager* m = model();
  switch (command) {
  case 1:
    if (m) m->goBack();
    break;
  case 2:
    if (m) m->goForward();
    break;
  case 3:
    if (m) m->goUp();
    break;
  case 4:
    if (m) {
      // The setting is switched before the rescan, so the rescan finds the new value.
      m->setShowSubfolders(!m->showSubfolders());
      m->rescanNow();
    }
    break;
  case 5:
    showGroupMenu(anchor);
    break;
  case 6:
    showSortMenu(anchor);
    break;
  case 8:
    showMoreMenu(anchor);
    break;
  case 14: {
    // Cleared first, so an action that shows a notice keeps it on screen.
    std::function<void()> action = noticeAction_;
    // clearNotice() empties noticeAction_, which is why the action was copied to a local first.
    clearNotice();
    if (action) action();
    break;
  }
  default:
    break;
  }
  // Reached by unknown commands too; they change nothing but still refresh.
  refreshSoon();
}

void NanoWindowController::setThumbnailSize(double size) {
  // Without a coordinator to take the size, the preference is written directly so that the choice
  // is kept.
  if (!env_.gridThumbnailSize || !env_.gridThumbnailSize(size)) env_.setDouble("thumbnailSize", size);
  refreshSoon();
}

void NanoWindowController::panelWidthsChanged(double leftWidth, double inspectorWidth) {
  env_.setDouble("NanoUILeftColumnWidth", leftWidth);
  // A width reported while the inspector is closed does not replace the one saved from when it was
  // open.
  if (inspectorOpen_) env_.setDouble("inspectorWidth", inspectorWidth);
}

// Runs on every layout of the stage, so its later steps act only on a change: a focus that flips
// asks for a refresh, and a scale that differs is passed on. Repeated layouts with the same values
// post nothing.
void NanoWindowController::nanoWindowDidLayout() {
  if (!stage_) return;
  const nui::Rect centre = stage_->gridRect();
  const nui::Rect gridArea = centre_ ? centre_->layout(centre) : centre;
  if (grid_) {
    // The zero rectangle of a placeholder page lands here: the grid is hidden and keeps its last
    // frame.
    if (gridArea.w < 1 || gridArea.h < 1) {
      grid_->setHidden(true);
    } else {
      grid_->setHidden(false);
      grid_->setFrame(gridArea);
    }
  }
  NUIOverlayHost* host = overlays();
  if (!host) return;
  // The field's callbacks can outlive this call, so each tests the token before touching the
  // controller.
  auto alive = std::weak_ptr<int>(alive_);
  host->textField(
      "search", stage_->searchFieldRect(), searchText_, pm::l10n::tr("Search"),
      [this, alive](const std::string& text) {
        if (alive.lock()) scheduleSearch(text);
      },
      [this, alive](const std::string& text) {
        if (alive.lock()) searchSubmitted(text);
      },
      [] {});
  const bool focused = host->hasFocus() && !host->isTextEditActive();
  if (focused != searchFieldFocused_) {
    searchFieldFocused_ = focused;
    refreshSoon();
  }
  const float scale = float(env_.displayScale ? env_.displayScale(*stage_) : 1.0);
  // lastScale_ starts at 0, so the first layout reports its scale; at 1.5 that is one call, and
  // later layouts at 1.5 make none.
  if (!(scale == lastScale_)) { // a NaN counts as a change
    lastScale_ = scale;
    if (env_.setBackingScale) env_.setBackingScale(scale);
  }
}

void NanoWindowController::showNotice(const std::string& text, const std::string& detail, bool warning,
                                      std::function<void()> action) {
  // Each notice takes its own number. With notice 1 shown at 0 s and notice 2 at 4 s, the timer at
  // 6 s carries 1, finds 2 and does nothing; the timer at 10 s clears notice 2.
  const int32_t generation = ++noticeGeneration_;
  noticeText_ = text;
  noticeDetail_ = detail;
  noticeKind_ = warning;
  noticeAction_ = std::move(action);
  refreshSoon();
  // An older timer never hides a newer notice.
  env_.postAfter(6.0, whileAlive([this, generation] {
                   if (noticeGeneration_ == generation) clearNotice();
                 }));
}

// The generation stays as it is, so the timer of a notice cleared early still fires and clears the
// empty fields again, unless a newer notice has raised the number.
void NanoWindowController::clearNotice() {
  noticeText_.clear();
  noticeDetail_.clear();
  noticeKind_ = false;
  noticeAction_ = nullptr;
  refreshSoon();
}

void findSimilar(const std::string& path) {
  NanoWindowController::shared().findSimilar(path);
}

} // namespace pm::browser
