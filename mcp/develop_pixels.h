// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's one-off develop of a photo for the MCP picture tools: the photo's sidecar develop,
// with a change set laid over it for this develop only, rendered into 8-bit RGBA. Nothing is
// written. Any thread: it reads the sidecar and never touches the editor controller.
#pragma once

#include "editor/mcp_develop_read.h" // currentDevelop, developToJson: what the picture tools read
#include "foundation/compat/ns_any.h"
#include "foundation/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::editor::mcp {

// Develops the photo's sidecar develop (with the change set when given) at the long edge into
// straight-through RGBA rows of width × 4 bytes. False with the text (no final full stop).
// asExported: the picture an export of the photo writes, turned as the photo is shown (its
// sidecar's orientation) and with longEdge its long edge after the crop, or with fitWidth above 0
// as wide as that (its long edge at most longEdge); never enlarged. Otherwise the frame the editor
// draws, the crop inside the long edge.
bool developPixels(const std::string& path, const vxjson::JsonValue* changeSet, int64_t longEdge,
                   std::vector<uint8_t>& pixels, int64_t& width, int64_t& height, std::string& error,
                   bool asExported = false, int32_t fitWidth = 0);

} // namespace pm::editor::mcp
