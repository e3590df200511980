// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family's handlers, shared between its source units. UI thread unless noted.
#pragma once

#include "mcp/browser_tools.h"
#include "mcp/registry.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace pm::mcp {

// What list_items copies on the UI thread for its worker.
struct ListItemsJob {
  std::vector<ListedItem> items; // the grid's list when useGrid
  bool useGrid = false;
  std::string folder; // the resolved `folder`, empty when none was given
  std::string where;
  std::string kind = "all";
  int64_t offset = 0;
  int64_t limit = 200;
  bool full = false;
  std::set<std::string> favouriteKeys;
};
// The worker's part of list_items (any thread).
ToolResult listItemsWork(ListItemsJob job);

// The selection as get_selection copies it for its worker.
struct SelectionSnapshot {
  std::optional<std::string> primary;
  std::optional<std::string> folder;
  std::vector<std::string> multi;
  std::vector<std::string> targets;
};
ToolResult selectionWork(const SelectionSnapshot& snapshot);

ToolResult getBrowser();
Outcome listItems(const Args& args, Respond respond);
Outcome getSelection(Respond respond);
ToolResult setSelection(const Args& args);
ToolResult selectAll();
Outcome navigate(const Args& args, Respond respond);
ToolResult listFavorites();
ToolResult addFavorite(const Args& args);
ToolResult removeFavorite(const Args& args);
Outcome search(const Args& args, Respond respond);
Outcome findSimilar(const Args& args, Respond respond);

} // namespace pm::mcp
