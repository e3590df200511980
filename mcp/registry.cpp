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

// The tools in catalogue order (a name not listed goes to the end of its family's group).
size_t nameRank(std::string_view name) {
  // clang-format off
  static const char* const kOrder[] = {
      "get_status", "describe_app", "get_log", "diagnose", "menu", "press_keys", "settings_get", "settings_set",
      "get_browser", "list_favorites", "add_favorite", "remove_favorite", "navigate", "set_view", "search",
      "find_similar", "filters", "catalog", "get_selection", "set_selection", "select_all", "undo", "redo",
      "welcome", "open_settings", "feedback_chat", "list_items", "people", "sidebar", "open_node",
      "photo_info", "set_rating", "set_label", "rotate", "rename", "duplicate_alias", "trash", "reset_sidecar",
      "reveal", "open_with", "history", "convert", "quick_export", "viewer", "publish_status", "publish_web",
      "published_galleries", "request_original", "send_original", "original_requests", "share_folder",
      "publish_window", "sync_status", "sync", "sync_exclusions", "search_index", "cache_status", "cache",
      "catalog_entries", "describe_develop", "get_develop", "set_develop", "reset_develop",
      "auto_white_balance", "copy_develop", "paste_develop", "presets", "develop_history", "masks", "negative",
      "editor_open", "editor_state", "editor", "editor_press", "editor_set", "editor_ids", "editor_frame",
      "thumbnail", "contact_sheet", "render", "histogram"};
  // clang-format on
  for (size_t i = 0; i < std::size(kOrder); ++i)
    if (name == kOrder[i]) return i;
  return std::size(kOrder);
}

} // namespace

void addCatalogueRows(std::string_view family, const std::vector<CatalogueRow>& rows) {
  if (catalogueReplaced()) return;
  auto& all = catalogueRows();
  // A family's rows may come from several files: each row lands at its place in the family's
  // group (the order of catalogueNameOrder), and a row whose tool is listed already adds nothing.
  bool added = false;
  for (const CatalogueRow& row : rows) {
    const bool present = std::any_of(all.begin(), all.end(), [&](const CatalogueRow& r) {
      return std::string_view(r.name) == row.name && std::string_view(r.family) == row.family;
    });
    if (present) continue;
    const size_t rank = familyRank(family);
    const size_t place = nameRank(row.name);
    auto at = std::find_if(all.begin(), all.end(), [&](const CatalogueRow& r) {
      const size_t other = familyRank(r.family);
      return other > rank || (other == rank && nameRank(r.name) > place);
    });
    all.insert(at, row);
    added = true;
  }
  if (!added) return;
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
