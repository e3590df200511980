// SPDX-License-Identifier: GPL-3.0-or-later
// Provider registry, the parsed tool catalogue, the tools/list answer and the tool-set fingerprint.
#include "mcp/registry.h"

#include "mcp/log_tail.h"
#include "mcp/protocol.h"
#include "win/shell/ui_thread.h"

#include <algorithm>

namespace pm::mcp {

namespace {

// The rows of the tool families built so far; each family adds its rows as it arrives.
std::vector<CatalogueRow>& catalogueRows() {
  static std::vector<CatalogueRow> rows;
  return rows;
}

} // namespace

Registry& registry() {
  static Registry* r = new Registry(); // never destroyed
  return *r;
}

const std::vector<CatalogueRow>& toolCatalogue() {
  return catalogueRows();
}

bool& catalogueReplaced();

const std::vector<std::string_view>& familyOrder() {
  static const std::vector<std::string_view> order = {"core", "browser", "photo",  "viewer",  "publish",
                                                      "sync", "develop", "editor", "pictures"};
  return order;
}

namespace {

size_t familyRank(std::string_view family) {
  const auto& order = familyOrder();
  return size_t(std::find(order.begin(), order.end(), family) - order.begin());
}

} // namespace

void addCatalogueRows(std::string_view family, const std::vector<CatalogueRow>& rows) {
  if (catalogueReplaced()) return;
  auto& all = catalogueRows();
  // A family's tools may come in several groups (the browser family's view tools follow its
  // own): only the rows not there yet are added, at the end of the family's group.
  std::vector<CatalogueRow> fresh;
  for (const CatalogueRow& row : rows) {
    bool there = false;
    for (const CatalogueRow& old : all) there = there || (family == old.family && std::string_view(row.name) == old.name);
    if (!there) fresh.push_back(row);
  }
  if (fresh.empty()) return;
  const size_t rank = familyRank(family);
  auto at = std::find_if(all.begin(), all.end(),
                         [&](const CatalogueRow& row) { return familyRank(row.family) > rank; });
  all.insert(at, fresh.begin(), fresh.end());
  registry().entries.clear();
  registry().entriesParsed = false;
}

bool& catalogueReplaced() {
  static bool replaced = false;
  return replaced;
}

bool toolCatalogueReplaced() {
  return catalogueReplaced();
}

void replaceToolCatalogue(std::vector<CatalogueRow> rows) {
  catalogueReplaced() = true;
  catalogueRows() = std::move(rows);
  registry().entries.clear();
  registry().entriesParsed = false;
}

void registerProvider(Provider* provider) {
  auto& list = registry().providers;
  if (!provider || std::find(list.begin(), list.end(), provider) != list.end()) return;
  list.push_back(provider);
  toolsMayHaveChanged();
}

void toolsMayHaveChanged() {
  pm::runOnUiThread([] { protocol::scheduleToolsCheck(); });
}

const std::vector<ToolEntry>& toolEntries() {
  Registry& r = registry();
  if (!r.entriesParsed) {
    r.entriesParsed = true;
    for (const CatalogueRow& row : toolCatalogue()) {
      vxjson::JsonValue descriptor;
      std::string error;
      if (!vxjson::parse(row.descriptor, &descriptor, &error) ||
          descriptor.kind != vxjson::JsonValue::Kind::Object) {
        if (error.empty()) error = "not an object";
        logMcp(std::string("the catalogue row of ") + row.name + " is not JSON (" + error +
               "): the tool is not listed");
        continue;
      }
      r.entries.push_back({row.family, row.name, std::move(descriptor)});
    }
  }
  return r.entries;
}

Provider* findProvider(std::string_view family) {
  for (Provider* p : registry().providers)
    if (family == p->family()) return p;
  return nullptr;
}

Provider* providerForTool(std::string_view name) {
  for (const ToolEntry& e : toolEntries())
    if (e.name == name) return findProvider(e.family);
  return nullptr;
}

const std::vector<Provider*>& providers() {
  return registry().providers;
}

bool jsonFlag(const vxjson::JsonValue& object, std::string_view member) {
  const vxjson::JsonValue* v = object.find(member);
  return v && v->kind == vxjson::JsonValue::Kind::Bool && v->boolean;
}

std::string jsonText(const vxjson::JsonValue& object, std::string_view member) {
  return object.getString(member);
}

std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

vxjson::JsonValue listTools() {
  using vxjson::JsonValue;
  JsonValue tools = JsonValue::array();
  for (const ToolEntry& e : toolEntries()) {
    Provider* p = findProvider(e.family);
    if (!p || !p->available(e.name)) continue;
    const std::string title = jsonText(e.descriptor, "title");
    std::string description = jsonText(e.descriptor, "description");
    const std::string reason = p->unavailableReason(e.name);
    if (!reason.empty())
      description = "NOT AVAILABLE in Plovermark for Linux (the call answers isError): " + reason +
                    " \u2014 On the Mac: " + description;
    JsonValue annotations = JsonValue::object();
    if (!title.empty()) annotations.set("title", JsonValue::fromString(title));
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
  for (Provider* p : registry().providers) {
    if (!fp.empty()) fp += ';';
    fp += p->family();
    fp += '=';
    fp += p->stateKey();
  }
  return fp;
}

} // namespace pm::mcp
