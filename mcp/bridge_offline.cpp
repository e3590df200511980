// SPDX-License-Identifier: GPL-3.0-or-later
// The stdio bridge's instance discovery and the answers it gives while no instance is connected.
#include "mcp/bridge.h"
#include "foundation/build_info.h"

#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "mcp/server.h"

#include <algorithm>
#include <dirent.h>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;
using Kind = vxjson::JsonValue::Kind;

// A discovery file is a few hundred bytes; anything far larger is not one.
constexpr uint64_t kDiscoveryFileMaxBytes = 64 << 10;

// Shared by the tools/call result and the closing error branch of answerOffline, so both give the
// client the same advice.
const char kNotRunning[] = "Plovermark is not running: start it, then call again.";

} // namespace

// An empty data root gives an empty path, which listInstances takes as nowhere to look. Without
// that case the result would be "/mcp", a folder at the top of the file system.
std::string discoveryFolderPath() {
  const std::string root = pm::folders::localDataRoot();
  return root.empty() ? std::string() : root + "/mcp";
}

// A missing folder gives the same empty list as a folder without live instances. Inside the loop a
// bad entry is skipped and the scan goes on, so one broken file can't hide the others.
std::vector<InstanceInfo> listInstances() {
  std::vector<InstanceInfo> found;
  const std::string folder = discoveryFolderPath();
  if (folder.empty()) return found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // The length test must come first: for a name of 1 character, size() - 5 would wrap to a huge
    // position and compare would throw. "a.json" has 6 characters and is compared from position 1.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    // Another process of the user may put anything under such a name; a FIFO must not hang
    // the bridge, nor a device or a huge file fill its memory.
    std::string text;
    if (!pm::readInputFile(folder + "/" + name, text, nullptr, kDiscoveryFileMaxBytes)) continue;
    JsonValue v;
    if (!vxjson::parse(text, &v) || v.kind != Kind::Object) continue;
    InstanceInfo info;
    info.pid = int32_t(v.getInteger("pid", 0));
    info.started = v.getInteger("started", 0);
    info.pipe = v.getString("pipe");
    info.executable = v.getString("executable");
    info.version = v.getString("version");
    // A discovery file can outlive its process, so an entry counts only while its pid is alive. A
    // missing pid reads as 0 and is dropped here too.
    if (info.pid == 0 || info.pipe.empty() || !server::processAlive(info.pid)) continue;
    found.push_back(std::move(info));
  }
  ::closedir(dir);
  // Newest start first. Entries with equal times keep the order in which readdir gave them, and
  // one without "started" counts as 0.
  std::stable_sort(found.begin(), found.end(),
                   [](const InstanceInfo& a, const InstanceInfo& b) { return a.started > b.started; });
  return found;
}

// Answers one client message locally. In JSON-RPC a message without an id is a notification and
// must get no reply, hence the early return; the other paths send exactly one result or error
// carrying the same id.
void answerOffline(BridgeState& bridge, const JsonValue& message) {
  const JsonValue* id = message.find("id");
  if (!id || id->kind == Kind::Null) return;
  const std::string method = message.getString("method");
  if (method == "initialize") {
    // This version is the reply when the client names none or one not listed below; a listed one
    // is echoed back.
    std::string version = "2025-06-18";
    if (const JsonValue* params = message.find("params"); params && params->kind == Kind::Object) {
      const std::string requested = params->getString("protocolVersion");
      if (requested == "2025-06-18" || requested == "2025-03-26" || requested == "2024-11-05")
        version = requested;
    }
    JsonValue tools = JsonValue::object();
    // Announces that the tool list can change, so a client knows to expect the notification the
    // instructions mention.
    tools.set("listChanged", JsonValue::fromBool(true));
    JsonValue capabilities = JsonValue::object();
    capabilities.set("tools", std::move(tools));
    JsonValue serverInfo = JsonValue::object();
    serverInfo.set("name", JsonValue::fromString("plovermark"));
    serverInfo.set("title", JsonValue::fromString("Plovermark (waiting for the app)"));
    serverInfo.set("version", JsonValue::fromString(pm::shortVersion()));
    JsonValue result = JsonValue::object();
    result.set("capabilities", std::move(capabilities));
    result.set("instructions",
               JsonValue::fromString("Plovermark is not running. Start Plovermark: its tools appear "
                                     "by themselves (notifications/tools/list_changed). This server "
                                     "never launches the app."));
    result.set("protocolVersion", JsonValue::fromString(version));
    result.set("serverInfo", std::move(serverInfo));
    bridge.sendResult(*id, std::move(result));
  } else if (method == "ping") {
    bridge.sendResult(*id, JsonValue::object());
  } else if (method == "tools/list") {
    JsonValue schema = JsonValue::object();
    schema.set("type", JsonValue::fromString("object"));
    // No properties: the tool asks for no arguments.
    schema.set("properties", JsonValue::object());
    JsonValue tool = JsonValue::object();
    tool.set("name", JsonValue::fromString("app_status"));
    tool.set("title", JsonValue::fromString("Is Plovermark running?"));
    tool.set("description",
             JsonValue::fromString("Plovermark is not running: this is the only tool until it is. "
                                   "Start Plovermark, then list the tools again (they arrive with "
                                   "notifications/tools/list_changed)."));
    tool.set("inputSchema", std::move(schema));
    JsonValue tools = JsonValue::array();
    tools.push(std::move(tool));
    JsonValue result = JsonValue::object();
    result.set("tools", std::move(tools));
    bridge.sendResult(*id, std::move(result));
  } else if (method == "tools/call") {
    // The tool's name isn't looked at, so app_status gets this answer as well. It is a result
    // marked isError rather than a protocol error, so the text arrives as tool output.
    JsonValue item = JsonValue::object();
    item.set("type", JsonValue::fromString("text"));
    item.set("text", JsonValue::fromString(kNotRunning));
    JsonValue content = JsonValue::array();
    content.push(std::move(item));
    JsonValue result = JsonValue::object();
    result.set("content", std::move(content));
    result.set("isError", JsonValue::fromBool(true));
    bridge.sendResult(*id, std::move(result));
  } else if (method == "resources/list" || method == "resources/templates/list" || method == "prompts/list") {
    // Each list method expects its own member name, so the empty array must be filed under the
    // matching one.
    const char* member = method == "resources/list"             ? "resources"
                         : method == "resources/templates/list" ? "resourceTemplates"
                                                                : "prompts";
    JsonValue result = JsonValue::object();
    result.set(member, JsonValue::array());
    bridge.sendResult(*id, std::move(result));
  } else {
    bridge.sendError(*id, -32000, kNotRunning);
  }
}

} // namespace pm::mcp
