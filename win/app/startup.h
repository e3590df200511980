// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up sequence: runs that end early, the single instance, the services before the window.
#pragma once

#include "win/shell/shell.h"

namespace pm::app {

// The runs that end before any start-up work (the MCP stdio bridge).
// True when the run is over and main returns exitCode.
bool runEarlyModes(Shell& shell, int argc, char** argv, int& exitCode);

// Stores the shell, settles the single instance and starts the services that come before the
// window. False when main must return exitCode at once (a forwarded second launch: 0; a hand-over
// not acknowledged, or a UI thread that cannot be installed: non-zero).
bool singleInstanceAndStart(Shell& shell, int argc, char** argv, int& exitCode);

} // namespace pm::app
