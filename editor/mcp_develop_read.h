// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's develop as the assistant's develop tools read it: from the open editor when the photo
// is open there (unsaved edits included), else from its sidecar, as a JSON object. UI thread.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/json.h"

#include <optional>
#include <string>

namespace pm::editor::mcp {

// The photo's develop as a JSON object; none with the editor's refusal in reason when the
// editor does not open the photo.
std::optional<vxjson::JsonValue> readDevelop(const std::string& path, std::string& reason);
// The photo's develop as a dictionary: the open editor's (unsaved edits included) when it shows
// the photo, else its sidecar's (the defaults without one). No check of the photo.
ns::Dict currentDevelop(const std::string& path);
// Texts as strings, booleans and numbers as numbers (a boolean 0 or 1; infinity and NaN 0); other
// kinds left out. The same object developToJSON writes.
vxjson::JsonValue developToJson(const ns::Dict& develop);
// The develop of a photo never developed (what a photo without a sidecar reads as).
vxjson::JsonValue neutralDevelop();
// The photo's sidecar text; empty when it has none.
std::string sidecarText(const std::string& path);

} // namespace pm::editor::mcp
