// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser's controllers ask of the desktop and the program fills at start-up: the
// system beep and showing a file in the file manager. Until filled, each logs "stand-in: " and
// its name (category "app"). Tests install recording ones. UI thread only.
#pragma once

#include <functional>
#include <string>

namespace pm::browser {

struct ControllerHooks {
  std::function<void()> beep;
  // Shows the file selected in its folder (or opens the folder).
  std::function<void(const std::string& path)> revealInExplorer;
};

// Replaces every non-empty hook; empty ones keep what is there.
void installControllerHooks(ControllerHooks hooks);
// Puts the logging defaults back (for tests).
void resetControllerHooks();

// The system beep (an empty selection, a refused zoom).
void beep();
void revealInExplorer(const std::string& path);

} // namespace pm::browser
