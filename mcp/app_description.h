// SPDX-License-Identifier: GPL-3.0-or-later
// The texts an assistant learns the program from: the app description, the server's
// instructions, and the resource lists. Composed afresh on the UI thread for every request.
#pragma once

#include "foundation/json.h"

#include <string>
#include <string_view>

namespace pm::mcp {

struct ResourceTemplate {
  const char* family;
  const char* uriTemplate;
  const char* name;
  const char* title;
  const char* description;
  const char* mimeType;
};

extern const ResourceTemplate resourceTemplateTable[];
extern const size_t resourceTemplateCount;

// Longest family description that the instructions carry whole.
constexpr size_t kInstructionsFamilyBytes = 600;

std::string describeApp(std::string_view section);
std::string appHeader();
std::string buildKind();
std::string serverInstructions();
vxjson::JsonValue listResources(bool templates);

// The name of the shell in use, installed by the app ("GTK 3"); "none" in hosts without one.
void setShellName(std::string name);
std::string currentShellName();

} // namespace pm::mcp
