// SPDX-License-Identifier: GPL-3.0-or-later
// What the develop tools' files share: the handlers the dispatch table names, and the helpers
// more than one tool uses. UI thread.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/json.h"
#include "mcp/provider.h"

#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

ToolResult describeDevelop(const Args& args);
ToolResult getDevelop(const Args& args);
ToolResult developHistory(const Args& args);
ToolResult copyDevelop(const Args& args);
ToolResult autoWhiteBalanceTool(const Args& args);
ToolResult presetsTool(const Args& args);
ToolResult setDevelop(const Args& args);
ToolResult resetDevelop(const Args& args);
ToolResult masksTool(const Args& args);
ToolResult pasteDevelop(const Args& args);

// True when the requested section is empty or equals the name.
bool sectionWanted(std::string_view section, std::string_view name);
// Equal lengths and every pair equal (a NaN anywhere makes them differ).
bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b);
// The presets on disk as {name, path, modified}, newest first.
vxjson::JsonValue presetListJson();
// The text with a full stop at its end, unless it has one already (a refusal that ends in one).
std::string withFullStop(const std::string& text);
// "s" unless the count is 1.
inline const char* plural(size_t n) {
  return n == 1 ? "" : "s";
}

} // namespace pm::mcp

namespace pm::editor::mcp {

std::string dictText(const ns::Dict& dict, std::string_view key);
vxjson::JsonValue describedList(const std::vector<ns::Dict>& entries);
vxjson::JsonValue containerList();
vxjson::JsonValue cameraProfilesOf(const std::string& path);
vxjson::JsonValue sectionCatalogue();
// Records a version of the photo's develop now; false with the reason.
bool recordVersion(const std::string& path, std::string& reason);
// The develop's layer chain as the masks tool lists it, then the Global develop's own masks
// (baseMasksJson).
vxjson::JsonValue layersJson(const vxjson::JsonValue& develop);
// The Global develop's own masks (the develop's "cr.masks"), each with its index form
// "cr.masks#N" as index and id, "of" the Global develop, its shapes, switch, amount and the
// adjustments off zero.
vxjson::JsonValue baseMasksJson(const vxjson::JsonValue& develop);

} // namespace pm::editor::mcp
