// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's controllers behind the shell's interface.
#include "browser/controllers/browser_controllers.h"

#include "browser/controllers/filter_controller.h"
#include "browser/controllers/inspector_controller.h"
#include "browser/controllers/sidebar_controller.h"
#include "browser/controllers/window_controller.h"
#include "foundation/log.h"
#include "nui/window_stage.h"

namespace pm::browser {

namespace browser_controllers_detail {

PMNanoWindowStage* browserStage(NUIStageDelegate* stage, const char* what) {
  auto* windowStage = dynamic_cast<PMNanoWindowStage*>(stage);
  if (!windowStage) pm::log::write("app", std::string(what) + ": the stage is no browser window stage");
  return windowStage;
}

} // namespace browser_controllers_detail

void BrowserControllerSet::showNotice(const std::string& text, const std::string& detail, int kind,
                                      std::function<void()> action) {
  NanoWindowController::shared().showNotice(text, detail, kind != 0, std::move(action));
}

void BrowserControllerSet::installSidebarController(NUIStageDelegate* stage) {
  installNanoSidebarController(stage);
}

void BrowserControllerSet::installFilterController(NUIStageDelegate* stage) {
  if (PMNanoWindowStage* s = browser_controllers_detail::browserStage(stage, "filter panel"))
    pm::browser::installFilterController(s);
}

void BrowserControllerSet::installInspectorController(NUIStageDelegate* stage) {
  if (PMNanoWindowStage* s = browser_controllers_detail::browserStage(stage, "inspector"))
    pm::browser::installInspectorController(s);
}

pm::browser::NanoWindowControllerBase* BrowserControllerSet::windowController() {
  return &NanoWindowController::shared();
}

BrowserControllerSet& browserControllerSet() {
  static BrowserControllerSet* set = new BrowserControllerSet; // never destroyed
  return *set;
}

void installBrowserControllers() {
  pm::services::install(static_cast<pm::services::BrowserControllers*>(&browserControllerSet()));
}

} // namespace pm::browser
