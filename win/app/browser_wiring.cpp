// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/app/browser_wiring.h"

#include "browser/controllers/browser_controllers.h"
#include "browser/controllers/controller_hooks.h"
#include "win/window/file_dialogs.h"
#include "win/window/system_beep.h"

namespace pm::app {

void installBrowserWiring() {
  pm::browser::ControllerHooks hooks;
  hooks.beep = [] { systemBeep(); };
  hooks.revealInExplorer = [](const std::string& path) { showInFileManager(path); };
  pm::browser::installControllerHooks(std::move(hooks));
  pm::browser::installBrowserControllers();
}

} // namespace pm::app
