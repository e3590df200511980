// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP server side behind the shell's service slot.
#include "mcp/service.h"

#include "mcp/bridge.h"
#include "mcp/launch.h"
#include "win/shell/services.h"

namespace pm::mcp {

namespace {

struct McpService : pm::services::Mcp {
  int runStdioBridge(int argc, char** argv) override { return runBridge(argc, argv); }
  void startProviders() override { launch(); }
  void stop() override { stopServerSide(); }
};

} // namespace

void installService() {
  static McpService* service = new McpService(); // lives for the process, as the slot requires
  pm::services::install(service);
}

} // namespace pm::mcp
