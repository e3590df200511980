// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's controllers as the shell reaches them: one object the program installs at
// start-up in place of the shell's stand-in. It makes the sidebar, filter panel and inspector
// controllers and the grid coordinator for the main stage, answers the window controller and the
// coordinator, and routes notices to the window controller.
// UI thread only.
#pragma once

#include "win/shell/services.h"

namespace pm::browser {

class BrowserControllerSet : public pm::services::BrowserControllers {
public:
  void showNotice(const std::string& text, const std::string& detail, int kind,
                  std::function<void()> action) override;
  void installSidebarController(NUIStageDelegate* stage) override;
  void installFilterController(NUIStageDelegate* stage) override;
  void installInspectorController(NUIStageDelegate* stage) override;
  void installGridCoordinator(NUIStageDelegate* stage, PMNanoGridHost* grid) override;
  pm::browser::GridCoordinatorBase* gridCoordinator() override;
  pm::browser::NanoWindowControllerBase* windowController() override;
};

// The process-wide set (made on first use, never destroyed).
BrowserControllerSet& browserControllerSet();
// Installs the set as the shell's browser controllers.
void installBrowserControllers();

} // namespace pm::browser
