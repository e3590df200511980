// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of stage overlays, apart from any toolkit: where an edit goes over a rectangle
// and how a stage's popup items become the shell's numbered items.
#pragma once

#include "win/shell/shell.h"
#include "win/stage/api/stage_view.h"

#include <string>
#include <vector>

namespace pm::stage {

// The tallest overlay edit, in points: taller rectangles get it centred.
constexpr double kMaxEditHeightPoints = 16;
// Room a keyed field leaves for its leading icon and at its right end, in points.
constexpr float kFieldIconInset = 24, kFieldRightInset = 8;

struct EditPlacement {
  int x = 0, y = 0, width = 1, height = 1; // in window units
};
// The edit's place over rect (points) at scale (window units per point).
EditPlacement placeEdit(nui::Rect rect, double scale);
// A keyed field's rectangle inside the one its stage declares.
nui::Rect fieldRect(nui::Rect rect);

// The shell's items for a stage's popup items: chosen ids are numbered 1, 2, ... depth first
// into ids; other items get tag 0 (separators stay enabled, the rest are grayed).
std::vector<pm::app::MenuItem> shellMenuItems(const std::vector<PMMenuItem>& items,
                                              std::vector<std::string>& ids);
// The id of a chosen tag; empty when the tag is outside the list.
std::string idOfTag(const std::vector<std::string>& ids, int32_t tag);

} // namespace pm::stage
