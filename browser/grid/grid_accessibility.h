// SPDX-License-Identifier: GPL-3.0-or-later
// What screen readers and automation see of the grid: a node for the grid, one for each section
// header of the visible rows and one for each visible cell, and presses, focus and scroll
// requests addressed to cell nodes.
//
// How the view uses it: the stage asks PMNanoGridView::accessibleNodes (through
// appendAccessibleNodes) for the nodes on every request and routes pressAccessibleNode,
// focusAccessibleNode and scrollAccessibleNodeIntoView to the view; those members are defined in
// grid_accessibility.cpp over the helpers below. Identifiers: "grid", "grid.header." + section
// number, "grid.cell." + item identifier. UI thread.
#pragma once

#include "browser/grid/grid_view.h"

#include <cstdint>
#include <string>

namespace pmg {

// text with the first occurrence of placeholder replaced by value; unchanged without it.
std::string fillPlaceholder(const std::string& text, const std::string& placeholder,
                            const std::string& value);

// The spoken facts of a cell, localised, joined with ", " (empty when there are none).
std::string accessibilityValueForItem(const JWGridItem& item);

// The item index a node identifier names ("grid.cell." + identifier), or -1.
int64_t nodeIndexForIdentifier(const std::string& id, const GridURLIndex& indexByURL);

// rect clipped to frame; all zero when nothing of it is inside.
nui::Rect clipToFrame(const nui::Rect& rect, const nui::Rect& frame);

} // namespace pmg
