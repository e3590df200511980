// SPDX-License-Identifier: GPL-3.0-or-later
// The tool families registered with the server and the tool catalogue they serve.
//
// Everything runs on the UI thread except toolsMayHaveChanged, which only posts work there.
#pragma once

#include "foundation/json.h"
#include "mcp/provider.h"

#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp {

struct ToolEntry {
  std::string family;
  std::string name;
  vxjson::JsonValue descriptor;
};

// One catalogue row: the owning family, the tool's name and its descriptor as JSON text.
struct CatalogueRow {
  const char* family;
  const char* name;
  const char* descriptor;
};

struct Registry {
  std::vector<Provider*> providers; // registration order; not owned
  std::vector<ToolEntry> entries;
  bool entriesParsed = false;
  bool launched = false;
  int32_t appliedServerState = -1;
};

Registry& registry();
void registerProvider(Provider* provider);
void toolsMayHaveChanged();
const std::vector<ToolEntry>& toolEntries();
Provider* findProvider(std::string_view family);
Provider* providerForTool(std::string_view name);
const std::vector<Provider*>& providers();
vxjson::JsonValue listTools();
std::string toolsFingerprint();
bool jsonFlag(const vxjson::JsonValue& object, std::string_view member);
std::string jsonText(const vxjson::JsonValue& object, std::string_view member);
std::string asciiLower(std::string text);

// The program's built-in catalogue (rows grouped by family in registration order).
const std::vector<CatalogueRow>& toolCatalogue();
// The families in registration order; the catalogue keeps their rows grouped in this order.
const std::vector<std::string_view>& familyOrder();
// Adds a family's rows at the end of its group's place in the catalogue; rows of a tool the
// family has there already are left out. Parsed entries are discarded so that the next lookup sees the rows.
void addCatalogueRows(std::string_view family, const std::vector<CatalogueRow>& rows);
// Test hosts serve their own tools: replaces the catalogue before it is first parsed (a later
// call also discards the parsed entries).
// From then on the program's families add no rows and the launch registers none of them.
void replaceToolCatalogue(std::vector<CatalogueRow> rows);
bool toolCatalogueReplaced();

} // namespace pm::mcp
