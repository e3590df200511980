// SPDX-License-Identifier: GPL-3.0-or-later
// Switching the MCP server on and off for the running program, and its status record.
//
// All of it runs on the UI thread.
#pragma once

#include "foundation/json.h"

#include <string>
#include <string_view>

namespace pm::mcp {

// Launches the server side once: registers the tool families, applies the preference McpServer
// (absent = on) and re-reads it every 2 seconds.
void launch();
void applyServerPreference(std::string_view reason);
void pollServerPreference();
// Stops the server side at exit: the socket server stops and the protocol state is forgotten.
// (The shell's pm::mcp::stop forwards here once installService has run.)
void stopServerSide();
vxjson::JsonValue serverStatus();

// The shell's start-up and shutdown steps call these: launch() and stop() under the names the
// start-up sequence uses. stopServer logs its reason when the server was listening.
void startServerIfEnabled();
void stopServer(std::string_view reason);

// The preference poll period in seconds (tests shorten it).
double& preferencePollSeconds();

} // namespace pm::mcp
