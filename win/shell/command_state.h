// SPDX-License-Identifier: GPL-3.0-or-later
// The state of one command: enabled and checked flags, the reason it cannot run, a title.
#pragma once

#include <string>

namespace pm::app {

struct CommandState {
  bool enabled = false;
  bool checked = false;
  std::string reason; // why it cannot run: tool tip, and the notice when invoked anyway
  std::string title;  // replaces the menu item's text when not empty
};

} // namespace pm::app
