// SPDX-License-Identifier: GPL-3.0-or-later
// The orderly shutdown after the application's main loop ended.
#pragma once

namespace pm::app {

// Stops the services in their fixed order, from those that talk to the outside world down to
// the UI-thread queue, and releases the single instance. Runs its steps at most once.
void runShutdownSteps();

// runShutdownSteps, then ends the process with exit code 0 without running static destructors,
// so threads still running (a logger, a worker) never meet torn-down globals.
[[noreturn]] void shutdown();

} // namespace pm::app
