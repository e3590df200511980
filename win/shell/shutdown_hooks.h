// SPDX-License-Identifier: GPL-3.0-or-later
// The shutdown steps that belong to the window and the stage, filled by those layers.
#pragma once

#include <functional>

namespace pm::app {

struct ShutdownHooks {
  std::function<void()> endLongOperations; // long operations end, taskbar progress released
  std::function<void()> stopUpdateHub;     // the updater stops and its worker is joined
  std::function<void()> shutdownGraphics;  // the stage's drawing context goes away
};

// The process-wide hooks; install them at start-up on the UI thread. Empty hooks are skipped.
ShutdownHooks& shutdownHooks();

} // namespace pm::app
