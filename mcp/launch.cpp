// SPDX-License-Identifier: GPL-3.0-or-later
// Server launch, the McpServer preference poll, stop at exit and the status record.
#include "mcp/launch.h"

#include "foundation/settings_file.h"
#include "mcp/families.h"
#include "mcp/log_tail.h"
#include "mcp/protocol.h"
#include "mcp/registry.h"
#include "mcp/server.h"
#include "win/shell/ui_thread.h"

#include <unistd.h>

namespace pm::mcp {

namespace {

bool serverPreference() {
  vxjson::JsonValue v;
  if (!pm::SettingsFile::get("McpServer", &v)) return true;
  if (v.kind == vxjson::JsonValue::Kind::Bool) return v.boolean;
  if (v.kind == vxjson::JsonValue::Kind::Number) return v.number != 0;
  return true;
}

void stopWith(std::string_view reason) {
  Registry& r = registry();
  if (!r.launched) return;
  r.launched = false;
  if (server::isRunning()) server::stop(reason);
  protocol::reset();
}

} // namespace

double& preferencePollSeconds() {
  static double seconds = 2.0;
  return seconds;
}

void launch() {
  Registry& r = registry();
  if (r.launched) return;
  r.launched = true;
  registerToolFamilies();
  applyServerPreference("launch");
  pm::runOnUiThreadAfter(preferencePollSeconds(), [] { pollServerPreference(); });
}

void applyServerPreference(std::string_view reason) {
  Registry& r = registry();
  const int32_t value = serverPreference() ? 1 : 0;
  if (value == r.appliedServerState) return;
  const bool first = r.appliedServerState == -1;
  r.appliedServerState = value;
  if (value) {
    const std::string error = server::start();
    if (!error.empty()) logMcp("not listening: " + error);
  } else if (server::isRunning()) {
    server::stop("the preference McpServer turned off: Settings > MCP");
    protocol::reset();
  } else if (first) {
    logMcp("off (the preference McpServer: Settings > MCP) [" + std::string(reason) + "]");
  }
}

void pollServerPreference() {
  if (!registry().launched) return;
  applyServerPreference("preference");
  pm::runOnUiThreadAfter(preferencePollSeconds(), [] { pollServerPreference(); });
}

void stopServerSide() {
  stopWith("the app is quitting");
}

void startServerIfEnabled() {
  launch();
}

void stopServer(std::string_view reason) {
  stopWith(reason);
}

vxjson::JsonValue serverStatus() {
  using vxjson::JsonValue;
  JsonValue s = JsonValue::object();
  s.set("listening", JsonValue::fromBool(server::isRunning()));
  s.set("pipe", JsonValue::fromString(server::pipeName()));
  s.set("discovery", JsonValue::fromString(server::discoveryFilePath()));
  s.set("pid", JsonValue::fromNumber(::getpid()));
  s.set("preference", JsonValue::fromBool(serverPreference()));
  s.set("clients", protocol::clientsJson());
  s.set("calling", JsonValue::fromString(protocol::currentToolName()));
  s.set("queued", JsonValue::fromNumber(protocol::queuedCalls()));
  s.set("available", JsonValue::fromBool(true));
  return s;
}

} // namespace pm::mcp
