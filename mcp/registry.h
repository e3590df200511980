// SPDX-License-Identifier: GPL-3.0-or-later
// The tool families registered with the server and the tool catalogue they serve.
//
// Everything runs on the UI thread except toolsMayHaveChanged, which only posts work there.
#pragma once

#include "foundation/json.h"
#include "mcp/provider.h"
#include "mcp/tool_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

// A row of the catalogue with its descriptor as JSON, as tools/list and the argument checks read it.
struct ToolEntry {
  std::string family;
  std::string name;
  vxjson::JsonValue descriptor;
};

struct Registry {
  std::vector<Provider*> providers; // registration order; not owned
  std::vector<ToolEntry> entries;
  uint64_t entriesVersion = 0; // the table's version the entries were made from; 0: none yet
  bool launched = false;
  int32_t appliedServerState = -1;
};

Registry& registry();
void registerProvider(Provider* provider);
void toolsMayHaveChanged();
// The table's rows with their descriptors as JSON, in catalogue order.
const std::vector<ToolEntry>& toolEntries();
Provider* findProvider(std::string_view family);
Provider* providerForTool(std::string_view name);
const std::vector<Provider*>& providers();
vxjson::JsonValue listTools();
std::string toolsFingerprint();
bool jsonFlag(const vxjson::JsonValue& object, std::string_view member);
std::string jsonText(const vxjson::JsonValue& object, std::string_view member);

} // namespace pm::mcp
