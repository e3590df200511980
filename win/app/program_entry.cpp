// SPDX-License-Identifier: GPL-3.0-or-later
// The program's module entry: special runs, start-up, the application's main loop, orderly shutdown.
#include "develop/ofx/describe_screen.h"
#include "foundation/log.h"
#include "foundation/process_memory.h"
#include "mcp/bridge.h"
#include "mcp/service.h"
#include "win/app/feedback_wiring.h"
#include "win/app/layer_services.h"
#include "win/app/shutdown.h"
#include "win/app/startup.h"
#include "win/app/updater_wiring.h"
#include "win/feedback/crash_symbols.h"
#include "win/shell/headless_shell.h"
#include "win/shell/services.h"
#include "win/shell/single_instance.h"
#include "win/window/gtk_shell.h"
#include "win/window/menu_tree.h"
#include "win/window/software_gl.h"
#include "win/window/update_hub.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// PM_DEV_LOG_STRESS=1: a worker logs in a tight loop for the whole run, to prove that start-up
// and shutdown hold up while other threads write.
void startLogStress() {
  const char* on = std::getenv("PM_DEV_LOG_STRESS");
  if (!on || std::strcmp(on, "1") != 0) return;
  std::thread([] {
    for (unsigned long n = 0;; ++n) pm::log::write("stress", "line " + std::to_string(n));
  }).detach();
}

} // namespace

// Everything but --help and --version, which the program answers without loading this module (main.cpp).
extern "C" __attribute__((visibility("default"))) int plovermark_main(int argc, char** argv) {
  // The OpenFX describe screen's child: one plug-in described, nothing else of the program runs.
  if (argc == 4 && !std::strcmp(argv[1], pm::app::kDescribeScreenOption))
    return jwofx::runDescribeChild(argv[2], argv[3]);
  // The crashed program's symboliser: names for the crash text it has just written, nothing else.
  if (int code = 0; pm::feedback::runCrashSymbolizerMode(argc, argv, &code)) {
    std::fflush(nullptr);
    _exit(code);
  }
  pm::memory::configureHeap();                  // before any other thread starts
  pm::window::limitSoftwareRasterizerThreads(); // likewise, and before the toolkit's first OpenGL context
  pm::window::preferMappedSurfaceUploads();     // before the toolkit starts
  // An MCP client started us as its stdio bridge: relay, and nothing else of the program runs.
  if (int code = 0; pm::mcp::stdioBridgeRequested(argc, argv, &code)) return code;
  // Crashes are captured from here on, before the toolkit and every other thread start.
  pm::app::installFeedbackService();
  // PM_DEV_NO_CRASH_CAPTURE=1: no crash handlers (the start-up benchmark's comparison run).
  if (const char* off = std::getenv("PM_DEV_NO_CRASH_CAPTURE"); !off || std::strcmp(off, "1") != 0)
    pm::feedback::prepareCrashCapture();
  // An update's helper run swaps the program's files and ends here, before anything else starts.
  pm::app::installUpdater();
  if (int code = 0; pm::update::runHelperMode(argc, argv, code)) return code;
  pm::mcp::installService();
  if (const char* dump = std::getenv("PM_DEV_DUMP_MENUS"); dump && !std::strcmp(dump, "1")) {
    std::printf("%s\n", vxjson::serialize(pm::app::menuTreeJson(pm::app::buildMenuTree())).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  startLogStress();
  // The shell for the whole process: the GTK main window when a display is there, else none.
  static pm::app::HeadlessShell headless;
  pm::app::Shell* shell = &headless;
  if (pm::window::startToolkit()) {
    pm::window::gtkShell().watchTerminationSignals();
    shell = &pm::window::gtkShell();
  } else {
    headless.watchTerminationSignals();
  }
  int exitCode = 0;
  if (pm::app::runEarlyModes(*shell, argc, argv, exitCode)) return exitCode;
  if (!pm::app::singleInstanceAndStart(*shell, argc, argv, exitCode)) return exitCode;
  exitCode = shell->run();
  if (exitCode == 0) pm::app::shutdown();
  // No window or no graphics: no orderly shutdown, but the next start must find no instance.
  pm::app::releaseSingleInstance();
  std::fflush(nullptr);
  _exit(exitCode);
}
