// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide shutdown hooks of the window and the stage.
#include "win/shell/shutdown_hooks.h"

namespace pm::app {

ShutdownHooks& shutdownHooks() {
  static ShutdownHooks* hooks = new ShutdownHooks; // lives for the whole process
  return *hooks;
}

} // namespace pm::app
