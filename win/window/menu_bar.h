// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar: built once from the menu tree, kept in step with the commands'
// states. Shortcut texts are labels only; keys reach the commands through the stage. UI thread.
#pragma once

#include "win/shell/shell.h"

#include <string>
#include <vector>

namespace pm::app {

// Builds the menu bar (a GtkMenuBar, returned as an opaque pointer); call once.
void* buildMenus();
// Brings enabled and checked states, titles, tool tips and dynamic submenus up to date.
void syncMenus();
// Queues a command to run on the UI thread, then gives the focus back to the stage.
void runLater(std::string commandId);

// The items a dynamic submenu shows ("dyn:presets": the saved presets).
std::vector<MenuItem> dynamicMenuItems(const std::string& submenuId);
// Runs a dynamic submenu's chosen item.
void performDynamicItem(const std::string& submenuId, int32_t tag);

} // namespace pm::app
