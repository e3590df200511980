// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP tools' slots the window fills: the shell's name, the visible windows, key presses on
// the stage and the presets submenu's items.
#pragma once

namespace pm::app {

// Call on the UI thread once the shell exists, before the server side launches.
void installMcpWiring();

} // namespace pm::app
