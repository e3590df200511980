// SPDX-License-Identifier: GPL-3.0-or-later
// Readers of the browser's state that the view, filter and Catalog tools share. UI thread.
#pragma once

#include "foundation/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::model {
class FilterState;
}

namespace pm::mcp::viewtools {

inline constexpr const char* kNotReady = "Plovermark's window is not ready yet: try again in a moment.";

struct FilterGroup {
  const char* id;
  const char* title;
  int section; // the group's number in the filter state
};
// The eleven groups in the order the tools list them.
const std::vector<FilterGroup>& filterGroups();

struct FilterRowInfo {
  std::string name;
  int32_t count = 0;
  bool ticked = false;
};
std::vector<FilterRowInfo> filterRows(pm::model::FilterState& state, int section);

// The grid's view options: includeSubfolders, grouping, sort and thumbnailSize.
vxjson::JsonValue viewState();
// The ticked rows per group ({} when nothing is ticked).
vxjson::JsonValue activeFilters();

} // namespace pm::mcp::viewtools
