// SPDX-License-Identifier: GPL-3.0-or-later
// The develop changes and look-ups behind the editor's colour-space menus. Pure; any thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <string>
#include <string_view>

namespace pm::editor {

// The working menu's change: "working" removes "cr.nodeColorSpace", any other id is stored.
void setNodeColorSpace(const std::string& id, ns::Dict& develop);
// The member's text, empty when it is missing or not a text.
std::string dictString(const ns::Dict& dictionary, std::string_view key);
// The colour-space menu's reason for a RAW decoded by the bridge: it folds the camera's colours
// into Rec.709, so a wider space needs the Classic engine.
std::string bridgeColorSpaceReason(std::string_view shortTitle);

} // namespace pm::editor
