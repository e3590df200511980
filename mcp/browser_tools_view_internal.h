// SPDX-License-Identifier: GPL-3.0-or-later
// Readers of the browser's state that the view, filter and Catalog tools share. UI thread.
#pragma once

#include "foundation/json.h"
#include "mcp/browser_tools.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::model {
class FilterState;
}

namespace pm::mcp::viewtools {

inline constexpr const char* kNotReady = "Plovermark's window is not ready yet: try again in a moment.";

using pm::mcp::FilterGroup;
using pm::mcp::FilterRowInfo;
using pm::mcp::filterGroups;
using pm::mcp::filterRows;

// The grid's view options: includeSubfolders, grouping, sort and thumbnailSize.
vxjson::JsonValue viewState();
// The ticked rows per group ({} when nothing is ticked).
vxjson::JsonValue activeFilters();

} // namespace pm::mcp::viewtools
