// SPDX-License-Identifier: GPL-3.0-or-later
// What the core family's source files share among themselves. UI thread only.
#pragma once

#include "mcp/core_tools.h"

namespace pm::mcp {

const CoreWindowHooks& coreWindowHooks();
std::optional<BrowserFacts> browserFacts();

ToolResult runMenu(const Args& args);
Outcome pressKeys(const Args& args, Respond respond);
ToolResult settingsGet(const Args& args);
ToolResult settingsSet(const Args& args);

} // namespace pm::mcp
