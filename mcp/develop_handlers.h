// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family's tool handlers, one per tool, as the family's dispatch calls them. UI thread.
#pragma once

#include "mcp/provider.h"

namespace pm::mcp {

// A tool that answers at once.
using DevelopHandler = ToolResult (*)(const Args& args);

// The handler of a tool of the family; null for a tool of the family whose handler this build
// lacks, and for any other name.
DevelopHandler developHandler(std::string_view name);
// negative answers later, through the respond function.
Outcome negativeCall(const Args& args, Respond respond);
// auto_white_balance waits for the editor's measure and answers later too.
Outcome autoWhiteBalanceCall(const Args& args, Respond respond);

} // namespace pm::mcp
