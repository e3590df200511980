// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP service as the shell's start-up and shutdown call it.
#pragma once

namespace pm::mcp {

// Installs the MCP server side behind the shell's pm::mcp::runStdioBridge, startProviders
// (launch: families, preference, poll) and stop. Call once, early in main.
void installService();

} // namespace pm::mcp
