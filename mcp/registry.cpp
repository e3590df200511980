// SPDX-License-Identifier: GPL-3.0-or-later
// Provider registry, the catalogue's JSON entries, the dispatch to a row's handler, the tools/list answer and the tool-set fingerprint.
#include "mcp/registry.h"

#include "mcp/protocol.h"
#include "win/shell/ui_thread.h"

#include <algorithm>

namespace pm::mcp {

// Joins the registered providers with the rows of the tool table. toolEntries turns the rows into
// JSON and caches them, listTools pairs each entry with its family's provider to build the answer,
// and Provider::call looks the row up again and runs its handler. The providers and the cache live
// in one unlocked object, which is why callers stay on the UI thread.
Registry& registry() {
  static Registry* r = new Registry(); // never destroyed
  return *r;
}

void registerProvider(Provider* provider) {
  auto& list = registry().providers;
  // Null and repeated pointers are ignored without scheduling a tools check.
  if (!provider || std::find(list.begin(), list.end(), provider) != list.end()) return;
  list.push_back(provider);
  toolsMayHaveChanged();
}

void toolsMayHaveChanged() {
  pm::runOnUiThread([] { protocol::scheduleToolsCheck(); });
}

const std::vector<ToolEntry>& toolEntries() {
  Registry& r = registry();
  // A test host may replace the table at any time: the entries follow it.
  if (r.entriesVersion != toolTableVersion()) {
    // Rebuilding invalidates pointers to earlier entries, so callers should not keep them across a
    // table change.
    r.entries.clear();
    for (const ToolRow& row : toolTable()) r.entries.push_back({row.family, row.name, row.descriptorJson()});
    r.entriesVersion = toolTableVersion();
  }
  return r.entries;
}

// The first registered provider of a family wins; a later one with the same name is never
// returned.
Provider* findProvider(std::string_view family) {
  for (Provider* p : registry().providers)
    if (family == p->family()) return p;
  return nullptr;
}

Provider* providerForTool(std::string_view name) {
  const ToolRow* row = findToolRow(name);
  return row ? findProvider(row->family) : nullptr;
}

Outcome Provider::call(const std::string& name, const Args& args, Respond respond) {
  const ToolRow* row = findToolRow(family(), name);
  // A row without a handler answers like an unknown name, and does so before notReady is asked.
  if (!row || !row->handler) return Outcome::notHandled();
  if (const std::string why = notReady(); !why.empty()) return refuse(why);
  // From here the handler owns respond; the two returns above leave it uncalled.
  return row->handler(args, std::move(respond));
}

std::string Provider::unavailableReason(const std::string& name) const {
  const ToolRow* row = findToolRow(family(), name);
  return row ? row->unavailable : std::string();
}

const std::vector<Provider*>& providers() {
  return registry().providers;
}

bool jsonFlag(const vxjson::JsonValue& object, std::string_view member) {
  const vxjson::JsonValue* v = object.find(member);
  // A missing member or one of another kind, such as the text "true", counts as false.
  return v && v->kind == vxjson::JsonValue::Kind::Bool && v->boolean;
}

std::string jsonText(const vxjson::JsonValue& object, std::string_view member) {
  return object.getString(member);
}

vxjson::JsonValue listTools() {
  using vxjson::JsonValue;
  JsonValue tools = JsonValue::array();
  for (const ToolEntry& e : toolEntries()) {
    Provider* p = findProvider(e.family);
    // Only an unregistered family or available() hides a tool; one with a reason is still listed.
    if (!p || !p->available(e.name)) continue;
    const std::string title = jsonText(e.descriptor, "title");
    std::string description = jsonText(e.descriptor, "description");
    const std::string reason = p->unavailableReason(e.name);
    if (!reason.empty())
      description = "NOT AVAILABLE in Plovermark for Linux (the call answers isError): " + reason +
                    " \u2014 On the Mac: " + description;
    JsonValue annotations = JsonValue::object();
    if (!title.empty()) annotations.set("title", JsonValue::fromString(title));
    // All four hints are written even when false, since MCP clients assume true for a missing
    // destructiveHint or openWorldHint.
    annotations.set("readOnlyHint", JsonValue::fromBool(jsonFlag(e.descriptor, "readOnly")));
    annotations.set("destructiveHint", JsonValue::fromBool(jsonFlag(e.descriptor, "destructive")));
    annotations.set("idempotentHint", JsonValue::fromBool(jsonFlag(e.descriptor, "idempotent")));
    annotations.set("openWorldHint", JsonValue::fromBool(jsonFlag(e.descriptor, "openWorld")));
    JsonValue tool = JsonValue::object();
    tool.set("name", JsonValue::fromString(e.name));
    if (!title.empty()) tool.set("title", JsonValue::fromString(title));
    tool.set("description", JsonValue::fromString(description));
    const JsonValue* schema = e.descriptor.find("inputSchema");
    if (schema && schema->kind == JsonValue::Kind::Object) {
      tool.set("inputSchema", *schema);
    } else {
      // MCP expects an object schema for every tool, so one without parameters gets an empty one.
      JsonValue empty = JsonValue::object();
      empty.set("type", JsonValue::fromString("object"));
      empty.set("properties", JsonValue::object());
      tool.set("inputSchema", std::move(empty));
    }
    tool.set("annotations", std::move(annotations));
    tools.push(std::move(tool));
  }
  JsonValue result = JsonValue::object();
  result.set("tools", std::move(tools));
  return result;
}

std::string toolsFingerprint() {
  std::string fp;
  // Follows registration order: core and browser with empty keys give "core=;browser=", so a new
  // family changes the text even when its key is empty.
  for (Provider* p : registry().providers) {
    if (!fp.empty()) fp += ';';
    fp += p->family();
    fp += '=';
    fp += p->stateKey();
  }
  return fp;
}

} // namespace pm::mcp
