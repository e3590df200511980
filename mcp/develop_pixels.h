// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's one-off develop of a photo for the MCP picture tools: the photo's sidecar develop,
// with a change set laid over it for this develop only, rendered into 8-bit RGBA. Nothing is
// written. Any thread: it reads the sidecar and never touches the editor controller.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::editor::mcp {

// The develop with the change set's members set (numbers, texts, booleans as 1/0) and its null
// members removed; other kinds are left out.
ns::Dict developWithChangeSet(const ns::Dict& develop, const vxjson::JsonValue& changeSet);

// The develop as JSON: texts as strings, numbers and booleans as numbers, in key order; other
// values are left out.
vxjson::JsonValue developToJson(const ns::Dict& develop);

// The develop the photo has now: the open editor's when it shows the photo (UI thread), else its
// sidecar's (the defaults without one).
ns::Dict currentDevelop(const std::string& path);

// Develops the photo's sidecar develop (with the change set when given) at the long edge into
// straight-through RGBA rows of width × 4 bytes. False with the text (no final full stop).
bool developPixels(const std::string& path, const vxjson::JsonValue* changeSet, int64_t longEdge,
                   std::vector<uint8_t>& pixels, int64_t& width, int64_t& height, std::string& error);

} // namespace pm::editor::mcp
