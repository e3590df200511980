// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up sequence of an ordinary run, in its fixed order.
#include "win/app/startup.h"

#include "editor/develop_file_services.h"
#include "win/app/ai_wiring.h"
#include "win/app/browser_wiring.h"
#include "win/app/crash_in_flight.h"
#include "win/app/desktop_entry.h"
#include "win/app/editor_service.h"
#include "win/app/editor_stage_wiring.h"
#include "win/app/export_wiring.h"
#include "win/app/layer_services.h"
#include "win/app/mcp_wiring.h"

#include "foundation/build_info.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "foundation/stand_ins.h"
#include "platform/system_state.h"
#include "win/shell/accent.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/stage/vg/system_fonts.h"
#include "win/shell/single_instance.h"
#include "win/shell/ui_thread.h"
#include "win/window/input_routing.h"

#include <strings.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#ifndef PM_BASE_REVISION
#define PM_BASE_REVISION "unknown"
#endif
#ifndef PM_MODULE_REVISION
#define PM_MODULE_REVISION "unknown"
#endif

namespace pm::app {

namespace startup_detail {

// One line naming every slot still standing in, once start-up has settled.
void logStandInCensus() {
  const std::vector<std::string> names = pm::standin::census();
  std::string line = "stand-ins at start (" + std::to_string(names.size()) + ")";
  for (size_t i = 0; i < names.size(); ++i) line += (i == 0 ? ": " : ", ") + names[i];
  pm::log::write("app", line);
}

} // namespace startup_detail

bool runEarlyModes(Shell&, int argc, char** argv, int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && strcasecmp(argv[i], "--mcp-stdio") == 0) {
      exitCode = pm::mcp::runStdioBridge(argc, argv);
      return true;
    }
  }
  return false;
}

bool singleInstanceAndStart(Shell& shell, int argc, char** argv, int& exitCode) {
  setShell(&shell);
  exitCode = 0;
  ns::registerMainThread();

  switch (claimSingleInstance(argc, argv)) {
  case InstanceRole::forwarded:
    return false;
  case InstanceRole::notAnswered:
    std::fprintf(stderr, "plovermark: the running instance did not take the command line within %d ms\n",
                 kHandOverTimeoutMs);
    exitCode = 1;
    return false;
  default:
    break;
  }

  pm::log::write("app", std::string("Plovermark ") + pm::versionText() + " (" + shell.name() +
                            " shell), Mac base " PM_BASE_REVISION ", Divaza Duz module " PM_MODULE_REVISION);
  pm::log::write("app", "settings: " + pm::SettingsFile::path());
  // What the last run was doing when it crashed is not done again at once; the user is told.
  const CrashNotice crashNotice = takeUpCrashInFlight();
  // The UI thread never waits for the settings file; the shutdown flushes it.
  pm::SettingsFile::instance().setWriteBehind(true);
  setInterfaceAccent(198, 102, 51, 255);
  // The system's fallback fonts are asked for in the interface language (a CJK character's
  // Japanese or Chinese face), and again after it changes.
  vg::systemfonts::setLanguage(pm::l10n::initLanguage());
  pm::l10n::onLanguageChanged([] { vg::systemfonts::setLanguage(pm::l10n::language()); });
  if (!pm::installUiThread()) {
    pm::log::write("app", "the UI thread could not be set up: its main context belongs to another thread");
    std::fprintf(stderr, "plovermark: the UI thread could not be set up\n");
    exitCode = 1;
    return false;
  }
  if (!crashNotice.text.empty())
    pm::runOnUiThreadAfter(1.0, [crashNotice] {
      pm::log::write("app", "notice: " + crashNotice.text);
      pm::browser::showNotice(crashNotice.text, crashNotice.detail, 1, {});
    });
  // Hooks of the lower layers: the idle time comes from the stage's own input. (The browser's
  // start installs the sidecar lookups' file-name resolver.)
  pm::platform::setLastInputSource([] { return pm::stage::secondsSinceUserInput(); });
  installLayerServices();
  installBrowserWiring();
  // The shell's editor service over the controller, and the stage window's slots it switches stages by.
  installEditorService();
  pm::editor::installDevelopFileServices();
  installEditorStageHooks();
  installModelStore();
  installExportService();
  pm::ai::installProvider();
  pm::browser::start();
  useBrowserServicesInViews();
  // The MCP server side comes up once start-up has settled (it listens when McpServer is on);
  // the window and its controllers exist by then, so the census names what is still missing.
  installMcpWiring();
  pm::runOnUiThreadAfter(2.0, [] {
    // The desktop's menu and file managers find the program through its entry in the user's
    // data folder, kept pointing at this program (a small write, off the UI thread).
    std::thread(installDesktopIntegration).detach();
    pm::mcp::startProviders();
    startup_detail::logStandInCensus();
  });
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  openPathFromCommandLine(args);
  // Second launches that arrived during start-up are opened now that the browser started.
  secondLaunchesReady();
  // The welcome window comes once the main window and its stage are up (the loop runs).
  pm::runOnUiThread([] { pm::welcome::showForLaunch(); });
  return true;
}

} // namespace pm::app
