// SPDX-License-Identifier: GPL-3.0-or-later
// Native popup menus: a GtkMenu shown at a screen point, waited for in a nested main loop.
#pragma once

#include "win/shell/shell.h"

#include <functional>
#include <vector>

namespace pm::window {

// Shows items at the screen point (x, y) over the window (a GtkWindow; may be null) and waits;
// the chosen item's tag, 0 when the menu was dismissed. Items with children show a submenu.
// highlighted, when given, hears the tag of each item the pointer or the keyboard highlights and
// 0 when the highlight leaves it.
int32_t runPopupMenu(void* window, const std::vector<pm::app::MenuItem>& items, int x, int y,
                     std::function<void(int32_t tag)> highlighted = {});

} // namespace pm::window
