// SPDX-License-Identifier: GPL-3.0-or-later
// Length caps of the text arguments that name something: a path, a name or a search query is
// refused above its cap before a tool sees it, so an outsized argument costs no tool time, no log
// space and no answer size. Any thread.
#pragma once

#include "foundation/json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pm::mcp {

// A path is at most what the system opens (PATH_MAX).
inline constexpr size_t kMaxPathArgumentBytes = 4096;
// A name (of a preset, an undo step, a label, a subfolder, a control) is a line, not a document.
inline constexpr size_t kMaxNameArgumentBytes = 1024;
// A search or filter text: far beyond any query a person or an assistant writes.
inline constexpr size_t kMaxQueryArgumentBytes = 4096;

// The cap of an argument of that name (also the members of a list of that name, and the same
// names inside objects), or 0 for a text that is not capped here.
size_t textArgumentCap(std::string_view name);

// Empty when every capped text of the arguments is within its cap (a property's own maxLength in
// the schema, when it has one, takes the place of the cap); else the refusal naming the
// argument, its length and the limit.
std::string textArgumentRefusal(std::string_view tool, const vxjson::JsonValue& arguments,
                                const vxjson::JsonValue* schema);

} // namespace pm::mcp
