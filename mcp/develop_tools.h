// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family's shared frame: the photo arguments `path` / `paths` with the grid's
// selection as the default, the selection note, and the family's resource URIs. UI thread.
#pragma once

#include "foundation/json.h"
#include "mcp/args.h"

#include <string>
#include <string_view>

namespace pm::mcp {

// The photos of a develop tool's call: `paths`, else `path`, else the grid's selection (one
// photo when single, the command targets otherwise). `problem` refuses the whole call.
PathList resolvePhotoPaths(const Args& args, bool single);
// The selection note when the photos came from the selection and were accepted; else empty.
std::string selectionNoteIfUsed(const PathList& paths);
// "plovermark://photo/<percent-encoded path>/develop" or ".../xmp" as the get_develop call that
// answers it; false for any other URI.
bool developResourceCall(std::string_view uri, std::string& tool, vxjson::JsonValue& arguments);

} // namespace pm::mcp
