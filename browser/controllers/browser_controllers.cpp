// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's controllers behind the shell's interface.
#include "browser/controllers/browser_controllers.h"

#include "browser/controllers/filter_controller.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/inspector_controller.h"
#include "browser/controllers/sidebar_controller.h"
#include "browser/controllers/window_controller.h"
#include "browser/grid/grid_view.h"
#include "foundation/log.h"
#include "nui/window_stage.h"

namespace pm::browser {

namespace browser_controllers_detail {

// Narrows the general stage and grid pointers the shell passes in to the browser's own types and
// hands them to the matching free install functions. A pointer that fails the dynamic_cast, null
// included, costs a log line and leaves that controller uninstalled; the caller is told nothing.
// The sidebar differs: its stage goes on unconverted. The set holds no state of its own, so the
// accessors and notices go straight to the shared controllers.
PMNanoWindowStage* browserStage(NUIStageDelegate* stage, const char* what) {
  auto* windowStage = dynamic_cast<PMNanoWindowStage*>(stage);
  if (!windowStage) pm::log::write("app", std::string(what) + ": the stage is no browser window stage");
  return windowStage;
}

} // namespace browser_controllers_detail

void BrowserControllerSet::showNotice(const std::string& text, const std::string& detail, int kind,
                                      std::function<void()> action) {
  // Any non-zero kind becomes true, so kinds 1 and 2 reach the window controller alike.
  NanoWindowController::shared().showNotice(text, detail, kind != 0, std::move(action));
}

void BrowserControllerSet::installSidebarController(NUIStageDelegate* stage) {
  installNanoSidebarController(stage);
}

void BrowserControllerSet::installFilterController(NUIStageDelegate* stage) {
  // The call below needs its full qualification: inside the class the bare name finds this member
  // first, not the free function.
  if (PMNanoWindowStage* s = browser_controllers_detail::browserStage(stage, "filter panel"))
    pm::browser::installFilterController(s);
}

void BrowserControllerSet::installInspectorController(NUIStageDelegate* stage) {
  if (PMNanoWindowStage* s = browser_controllers_detail::browserStage(stage, "inspector"))
    pm::browser::installInspectorController(s);
}

void BrowserControllerSet::installGridCoordinator(NUIStageDelegate* stage, PMNanoGridHost* grid) {
  PMNanoWindowStage* s = browser_controllers_detail::browserStage(stage, "grid coordinator");
  auto* view = dynamic_cast<PMNanoGridView*>(grid);
  if (!view) pm::log::write("app", "grid coordinator: the grid is no thumbnail grid view");
  // Both casts are made before this test, so a call with two wrong pointers logs both. The
  // coordinator takes references and therefore needs both objects.
  if (s && view) pm::browser::installGridCoordinator(*s, *view);
}

pm::browser::GridCoordinatorBase* BrowserControllerSet::gridCoordinator() {
  return GridCoordinator::shared();
}

pm::browser::NanoWindowControllerBase* BrowserControllerSet::windowController() {
  return &NanoWindowController::shared();
}

BrowserControllerSet& browserControllerSet() {
  static BrowserControllerSet* set = new BrowserControllerSet; // never destroyed
  return *set;
}

void installBrowserControllers() {
  // Registers the interface pointer; the set is never destroyed, so the pointer stays valid until
  // the process ends.
  pm::services::install(static_cast<pm::services::BrowserControllers*>(&browserControllerSet()));
}

} // namespace pm::browser
