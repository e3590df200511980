// SPDX-License-Identifier: GPL-3.0-or-later
// The main stage: made once with its grid, installed once with the browser's controllers; drops.
#include "win/window/main_stage.h"

#include "foundation/stand_ins.h"
#include "win/shell/preferences.h"
#include "win/window/stage_window.h"

#include <atomic>

namespace pm::app {

NUIStageDelegate& mainStage() {
  return pm::stage::mainStage();
}

} // namespace pm::app

namespace pm::stage {
namespace {

// Smallest content of the main stage, in points: the browser's three columns still fit.
constexpr double kMinimumWidth = 770, kMinimumHeight = 292;

struct MainStageRecord {
  MainStage* stage = nullptr;
  PMNanoGridView* grid = nullptr;
  StandInWindowHost* host = nullptr;
  bool installed = false;
};

// The record once made (the census must not make it).
std::atomic<MainStageRecord*> madeRecord{nullptr};

MainStageRecord& record() {
  static MainStageRecord* r = [] {
    auto* made = new MainStageRecord; // neither the record nor its objects end before the process
    pm::browser::NanoWindowControllerBase& controller = pm::browser::NanoWindowControllerBase::shared();
    const double inspector = pm::prefs::doubleForKey("inspectorWidth", 0);
    const double leftColumn = pm::prefs::doubleForKey("NanoUILeftColumnWidth", 0);
    made->host = new StandInWindowHost;
    made->stage = new MainStage(made->host, leftColumn, inspector);
    made->grid = new PMNanoGridView; // shown by the stage once attached (installMainStage)
    made->grid->fillsRows = true;    // no empty band right of the last column
    controller.attach(made->stage, made->grid);
    madeRecord = made;
    return made;
  }();
  return *r;
}

void standInHostCall(const char* operation) {
  pm::standin::announce("app", std::string("PMNanoHost::") + operation);
}

// The stand-in host while the browser's window controller has not taken its place (UI thread).
[[maybe_unused]] const bool windowHostCensus =
    pm::standin::registerTable("window host", [](pm::standin::Names& out) {
      const MainStageRecord* r = madeRecord.load();
      if (r && r->stage->windowHost() != r->host) return;
      for (const char* operation :
           {"chromeAction", "setThumbnailSize", "panelWidthsChanged", "nanoWindowDidLayout"})
        out.push_back(std::string("PMNanoHost::") + operation);
    });

} // namespace

void StandInWindowHost::chromeAction(int64_t, nui::Rect) {
  standInHostCall("chromeAction");
}
void StandInWindowHost::setThumbnailSize(double) {
  standInHostCall("setThumbnailSize");
}
void StandInWindowHost::panelWidthsChanged(double, double) {
  standInHostCall("panelWidthsChanged");
}
void StandInWindowHost::nanoWindowDidLayout() {
  if (layoutLogged_) return; // called every frame
  layoutLogged_ = true;
  standInHostCall("nanoWindowDidLayout");
}

bool MainStage::pointInBrowserControls(NUIPoint p) const {
  const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
  if (sidebarRect().contains(x, y)) return true;
  const PMNanoGridHost* grid = gridView();
  return grid && !grid->hidden && grid->frame.contains(x, y);
}

int MainStage::draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) {
  if (pm::browser::isViewerShowing() || viewerShown()) return 0;
  const int own = PMNanoWindowStage::draggingUpdated(view, info, p);
  if (own != 0 || info.paths.empty()) return own;
  return pointInBrowserControls(p) ? 0 : 1;
}

bool MainStage::performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) {
  if (pm::browser::isViewerShowing() || viewerShown()) return false;
  if (PMNanoWindowStage::performDrop(view, info, p)) return true;
  if (info.paths.empty() || pointInBrowserControls(p)) return false;
  pm::browser::openPath(info.paths.front());
  return true;
}

MainStage& mainStage() {
  return *record().stage;
}

PMNanoGridView& mainGrid() {
  return *record().grid;
}

void installMainStage() {
  MainStageRecord& r = record();
  if (r.installed) return;
  r.installed = true;
  NUIStageView* view = &stageView();
  r.stage->setStageView(view);
  // The grid's stage view first, then the stage (which shows the grid and arms its timers; the
  // view runtime's hooks are in place by now), then the controllers that drive it.
  r.grid->stageView = view;
  r.grid->setStage(r.stage);
  pm::browser::installSidebarController(r.stage);
  pm::browser::installFilterController(r.stage);
  pm::browser::installInspectorController(r.stage);
  pm::browser::installGridCoordinator(r.stage, r.grid);
  pm::browser::installViewer();
  pm::browser::NanoWindowControllerBase::shared().start();
  pm::browser::setBackingScale(backingScale());
}

bool mainStageInstalled() {
  return record().installed;
}

StageSize mainStageMinimumSize() {
  return {kMinimumWidth, kMinimumHeight};
}

void showNotice(const std::string& text, int kind) {
  pm::browser::showNotice(text, {}, kind, {});
}

} // namespace pm::stage
