// SPDX-License-Identifier: GPL-3.0-or-later
// The main stage: made once with its grid, installed once with the browser's controllers; drops.
#include "win/window/main_stage.h"

#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

namespace pm::app {

bool PlainStage::draw(NUIStageView*, NVGcontext*, double, double, double) {
  pm::stage::setClearColor(kWindowColor);
  return false;
}

NUIStageDelegate& mainStage() {
  return pm::stage::mainStage();
}

} // namespace pm::app

PMNanoWindowStage::PMNanoWindowStage(pm::browser::NanoWindowController* controller, double leftColumnWidth,
                                     double inspectorWidth)
    : controller_(controller), leftColumnWidth_(leftColumnWidth), inspectorWidth_(inspectorWidth) {}

nui::Rect PMNanoWindowStage::leftColumnRect() const {
  const double height = view_ ? view_->bounds().h : 0;
  if (!(leftColumnWidth_ > 0) || !(height > 0)) return {};
  return {0, 0, static_cast<float>(leftColumnWidth_ - 1), static_cast<float>(height)};
}

namespace pm::stage {
namespace {

// Smallest content of the main stage, in points: the browser's three columns still fit.
constexpr double kMinimumWidth = 770, kMinimumHeight = 292;

struct MainStageRecord {
  MainStage* stage = nullptr;
  PMNanoGridView* grid = nullptr;
  bool installed = false;
};

MainStageRecord& record() {
  static MainStageRecord* r = [] {
    auto* made = new MainStageRecord; // neither the record nor its objects end before the process
    pm::browser::NanoWindowController& controller = pm::browser::NanoWindowController::shared();
    const double inspector = pm::prefs::doubleForKey("inspectorWidth", 0);
    const double leftColumn = pm::prefs::doubleForKey("NanoUILeftColumnWidth", 0);
    made->stage = new MainStage(&controller, leftColumn, inspector);
    made->grid = new PMNanoGridView;
    made->stage->setGrid(made->grid);
    controller.attachStageAndGrid(made->stage, made->grid);
    return made;
  }();
  return *r;
}

} // namespace

bool MainStage::pointInBrowserControls(NUIPoint p) const {
  const nui::Rect column = leftColumnRect();
  const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
  if (column.contains(x, y)) return true;
  return grid_ && !grid_->hidden && grid_->frame.contains(x, y);
}

int MainStage::draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) {
  if (pm::browser::isViewerShowing()) return 0;
  const int own = PMNanoWindowStage::draggingUpdated(view, info, p);
  if (own != 0 || info.paths.empty()) return own;
  return pointInBrowserControls(p) ? 0 : 1;
}

bool MainStage::performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) {
  if (pm::browser::isViewerShowing()) return false;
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
  r.grid->stageView = view;
  r.grid->attachToStage(r.stage);
  pm::browser::installSidebarController(r.stage);
  pm::browser::installFilterController(r.stage);
  pm::browser::installInspectorController(r.stage);
  pm::browser::installGridCoordinator(r.stage, r.grid);
  pm::browser::installViewer();
  pm::browser::NanoWindowController::shared().start();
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
