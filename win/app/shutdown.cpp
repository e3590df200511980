// SPDX-License-Identifier: GPL-3.0-or-later
// The orderly shutdown: every service stops in its fixed order, then the process ends.
#include "win/app/shutdown.h"

#include "browser/controllers/file_operations_queue.h"
#include "browser/controllers/sidebar_controller.h"
#include "browser/controllers/sidecar_command_services.h"
#include "browser/controllers/window_controller.h"
#include "browser/viewer/grid_support_install.h"
#include "develop/ofx/call_guard.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "win/shell/services.h"
#include "win/shell/shutdown_hooks.h"
#include "win/shell/single_instance.h"
#include "win/shell/ui_thread.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace pm::app {
namespace {

// A quick export being written gets this long to finish before the process quits anyway.
constexpr double kExportWaitSeconds = 8.0;

void runHook(const std::function<void()>& hook) {
  if (hook) hook();
}

} // namespace

void runShutdownSteps() {
  static std::atomic<bool> ran{false};
  if (ran.exchange(true)) return;
  ShutdownHooks& hooks = shutdownHooks();
  pm::log::write("app", "exit");
  // Nothing waits for a plug-in from now on: calls in progress are abandoned, so the steps below
  // end whatever a plug-in is doing.
  jwofx::abandonAllCalls();
  pm::mcp::stop();
  pm::editor::closeAtExit();
  pm::exportsvc::waitAtQuit(kExportWaitSeconds);
  runHook(hooks.endLongOperations);
  runHook(hooks.stopUpdateHub);
  pm::browser::stop();
  // Queued rating and label writes still land: a dropped one would lose the user's decision.
  pm::browser::stopSidecarWrites();
  // The browser's own worker threads: searches and the sidebar's row pictures.
  pm::browser::stopSearchQueue();
  // The grid's file operations: the move or alias under way finishes, the queued ones are dropped.
  pm::browser::stopFileOperationsQueue();
  // The grid's thumbnail pool and probe queues: running jobs finish, queued ones are dropped.
  pm::browser::stopGridSupport();
  pm::browser::shutdownSidebarController();
  pm::feedback::stopHub();
  pm::settings::closeWindow();
  pm::welcome::closeWindow();
  pm::feedback::markExiting();
  pm::stopUiThread();
  // The last preference changes (the grid's scroll offset among them) are written behind.
  pm::SettingsFile::instance().flush();
  runHook(hooks.shutdownGraphics);
  releaseSingleInstance();
}

void shutdown() {
  runShutdownSteps();
  std::fflush(nullptr);
  _exit(0);
}

} // namespace pm::app
