// SPDX-License-Identifier: GPL-3.0-or-later
// The Filter and Catalog sections as tools: list, tick and untick rows and types, untick all,
// walk the favourites again.
#include "foundation/compat/ns_strings.h"
#include "mcp/browser_tools_view.h"
#include "mcp/browser_tools_view_internal.h"
#include "mcp/registry.h"
#include "mcp/view_tool_host.h"
#include "model/filter_state.h"
#include "model/folder_manager.h"

namespace pm::mcp {

namespace viewtools {

vxjson::JsonValue activeFilters() {
  return pm::mcp::activeFilters(viewToolHost().folderManager());
}

} // namespace viewtools

namespace {

using viewtools::FilterGroup;
using viewtools::FilterRowInfo;

std::string joinedNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
  return out;
}

} // namespace

vxjson::JsonValue filterGroupsJson() {
  using vxjson::JsonValue;
  JsonValue groups = JsonValue::array();
  pm::model::FolderManager* fm = viewToolHost().folderManager();
  for (const FilterGroup& g : viewtools::filterGroups()) {
    JsonValue group = JsonValue::object();
    group.set("id", JsonValue::fromString(g.id));
    group.set("title", JsonValue::fromString(g.title));
    JsonValue rows = JsonValue::array();
    if (fm)
      for (const FilterRowInfo& row : viewtools::filterRows(fm->filterState(), g.section)) {
        JsonValue r = JsonValue::object();
        r.set("name", JsonValue::fromString(row.name));
        r.set("count", JsonValue::fromNumber(row.count));
        r.set("ticked", JsonValue::fromBool(row.ticked));
        rows.push(std::move(r));
      }
    group.set("rows", std::move(rows));
    groups.push(std::move(group));
  }
  return groups;
}

vxjson::JsonValue catalogTypesJson() {
  using vxjson::JsonValue;
  JsonValue types = JsonValue::array();
  pm::model::FolderManager* fm = viewToolHost().folderManager();
  if (!fm) return types;
  for (const pm::model::CatalogType& t : fm->catalogTypes()) {
    JsonValue type = JsonValue::object();
    type.set("name", JsonValue::fromString(t.bucket));
    type.set("count", JsonValue::fromNumber(t.count));
    type.set("ticked", JsonValue::fromBool(t.ticked));
    types.push(std::move(type));
  }
  return types;
}

ToolResult filtersTool(const Args& args) {
  pm::model::FolderManager* fm = viewToolHost().folderManager();
  if (!fm) return errorResult(viewtools::kNotReady);
  const std::string all = std::to_string(fm->images().size());
  const std::string filtered = std::to_string(fm->displayedImageCount());
  if (args.getBool("clear", false)) {
    fm->filterState().clearAll();
    log("filters clear");
    return textResult("Every filter unticked. The grid shows " + filtered + " of " + all +
                      " photos (the count follows in a moment).");
  }
  if (args.has("group") || args.has("value")) {
    const std::string groupArg = args.has("group") ? args.getString("group") : std::string();
    const std::string valueArg = args.has("value") ? args.getString("value") : std::string();
    const std::string wanted = pm::text::asciiLowercase(groupArg);
    const FilterGroup* group = nullptr;
    for (const FilterGroup& g : viewtools::filterGroups())
      if (!wanted.empty() && (pm::text::asciiLowercase(g.id) == wanted || pm::text::asciiLowercase(g.title) == wanted)) group = &g;
    if (!group)
      return errorResult("filters: no group \"" + groupArg +
                         "\" (fileType, dateCreated, dateModified, orientation, aspectRatio, colorMode, "
                         "colorProfile, fileSize, resolution, rating, colorLabel).");
    const std::vector<FilterRowInfo> rows = viewtools::filterRows(fm->filterState(), group->section);
    const std::string value = pm::text::asciiLowercase(valueArg);
    std::optional<size_t> found;
    for (size_t i = 0; i < rows.size(); ++i)
      if (pm::text::asciiLowercase(rows[i].name) == value) found = i;
    if (!found) {
      std::string text = "filters: no row \"" + valueArg + "\" in " + group->title;
      if (rows.empty()) {
        text += " (the group has no rows for this folder).";
      } else {
        std::vector<std::string> names;
        for (const FilterRowInfo& r : rows) names.push_back(r.name);
        text += " — its rows: " + joinedNames(names) + ".";
      }
      return errorResult(std::move(text));
    }
    const bool on = args.getBool("on", true);
    fm->filterState().setRowEnabled(static_cast<pm::model::FilterSection>(group->section), *found, on);
    log(std::string("filters ") + group->id + " " + rows[*found].name + (on ? " on" : " off"));
    ToolResult r;
    r.addText(std::string(group->title) + " ▸ " + rows[*found].name + (on ? " ticked" : " unticked") +
              ". The grid shows " + filtered + " of " + all +
              " photos (the count follows the filter pass: get_browser a moment later).");
    r.addJson(viewtools::activeFilters());
    return r;
  }
  ToolResult r;
  r.addText("The Filter section's groups (the grid shows " + filtered + " of " + all + " photos):");
  r.addJson(filterGroupsJson());
  return r;
}

ToolResult catalogTool(const Args& args) {
  pm::model::FolderManager* fm = viewToolHost().folderManager();
  if (!fm) return errorResult(viewtools::kNotReady);
  if (args.getBool("rebuild", false)) {
    fm->rebuildCatalog(true);
    log("catalog rebuild");
    return textResult(
        "The Catalog walks the favourites again (in the background; catalog {list: true} shows the "
        "counts as they land).");
  }
  if (args.getBool("clear", false)) {
    fm->untickAllCatalogTypes();
    log("catalog clear");
    return textResult("Every Catalog type unticked: the grid is back to " +
                      fm->currentFolder().value_or("no folder") + ".");
  }
  if (args.has("type")) {
    const std::string typeArg = args.getString("type");
    const std::string wanted = pm::text::asciiLowercase(typeArg);
    const std::vector<pm::model::CatalogType>& types = fm->catalogTypes();
    std::optional<std::string> name;
    for (const pm::model::CatalogType& t : types)
      if (pm::text::asciiLowercase(t.bucket) == wanted) name = t.bucket;
    if (!name) {
      std::string text = "catalog: no type \"" + typeArg + "\"";
      if (types.empty()) {
        text += " (the Catalog is empty: add a favourite, or rebuild: true).";
      } else {
        std::vector<std::string> names;
        for (const pm::model::CatalogType& t : types) names.push_back(t.bucket);
        text += " — the types: " + joinedNames(names) + ".";
      }
      return errorResult(std::move(text));
    }
    const bool on = args.getBool("on", true);
    fm->setCatalogTypeTicked(*name, on);
    log("catalog " + *name + (on ? " on" : " off"));
    ToolResult r;
    r.addText(
        "Catalog ▸ " + *name + (on ? " ticked" : " unticked") +
        ". The grid shows the files of the ticked types across every favourite (list_items or get_browser "
        "a moment later).");
    r.addJson(catalogTypesJson());
    return r;
  }
  ToolResult r;
  r.addText("The Catalog's file types across every favourite (" + std::to_string(fm->catalogFileCount()) +
            " files known):");
  r.addJson(catalogTypesJson());
  return r;
}

} // namespace pm::mcp
