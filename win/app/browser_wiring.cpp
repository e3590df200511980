// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/browser_wiring.h"

#include "browser/controllers/browser_controllers.h"
#include "browser/controllers/browser_services.h"
#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/grid_guards.h"
#include "browser/viewer/viewer_install.h"
#include "mcp/protocol.h"
#include "win/window/file_dialogs.h"
#include "win/window/message_box.h"
#include "win/window/system_beep.h"
#include "win/window/text_dialog.h"

namespace pm::app {

void installBrowserWiring() {
  pm::browser::CoordinatorServices services;
  services.beep = [] { systemBeep(); };
  services.revealInFileManager = [](const std::string& path) { showInFileManager(path); };
  // The scroll memory and the offline shadow are the browser services' (their stand-ins until
  // the services install their own object).
  services.noteScrollOffset = [](double offset) { pm::browser::noteScrollOffset(offset); };
  services.takePendingScrollOffset = [] { return pm::browser::takeRestoredScrollOffset(); };
  services.isShadowedPath = [](const std::string& path) { return pm::browser::isShadowedPath(path); };
  pm::browser::installCoordinatorServices(std::move(services));
  // The text question (rename) and the other native windows lower layers ask for.
  pm::services::install(&pm::window::nativeDialogs());
  // The grid commands' message box, and the agent's state that turns it into a notice.
  pm::browser::GuardHooks guards;
  guards.alertBox = [](const std::string& title, const std::string& message, bool warning, bool offerCancel) {
    return pm::window::runMessageBox(title, message, warning, offerCancel);
  };
  guards.isAgentActive = [] { return pm::mcp::protocol::isAgentActive(); };
  guards.isDrivingCommand = [] { return pm::mcp::protocol::isDrivingCommand(); };
  pm::browser::installGuardHooks(std::move(guards));
  // The controllers' object with the full-screen viewer's operations.
  pm::browser::installViewerControllers();
}

} // namespace pm::app
