// SPDX-License-Identifier: GPL-3.0-or-later
// Animating the grid between item lists: when a new list replaces one the user is looking at, the
// cells that stay glide to their new places, new cells fade in and vanished visible cells fade out.
//
// How the view uses it: setItems_sections records where every old cell is drawn, ends a running
// transition (endLayoutTransition), installs the new list, relayouts and then calls
// beginLayoutTransitionFromOldItems_oldRects (grid_transition.cpp), which decides whether to animate
// and arms a 1/120 s timer that eases transitionProgress over 0.3 s. The drawing pass asks
// transitionCellFor for each cell's rectangle and opacity and fades transitionRemovedItems with
// removedItemOpacity. The easing and the rectangle blend here are shared with the zoom. UI thread.
#pragma once

#include "browser/grid/grid_view.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace pmg {

// Both layout animations (zoom and transition) last this long and tick at this interval.
constexpr double kLayoutAnimationDuration = 0.3;
constexpr double kLayoutAnimationInterval = 1.0 / 120;
// A fading cell at or below this opacity is no longer drawn.
constexpr double kFadeFloor = 0.004;

// 1 - (1 - t)^3 for t in 0..1.
double easeOutCubic(double t);
// Linear fraction 0..1 of an animation of the given duration started at start.
double animationFraction(double start, double now, double duration);
// from + (to - from) * t for every field.
nui::Rect lerpRect(const nui::Rect& from, const nui::Rect& to, double t);
nui::Rect toFloatRect(const GridRect& r);

// Whether replacing the old list (drawn at its old rectangles) by the grid's current list animates, and the
// old items that vanished while at least partly in view. Reads items_, indexByURL, the layout
// and the frame of the grid (the new list is installed and laid out).
struct TransitionPlan {
  bool animate = false;
  std::vector<JWGridItem> removed; // in old order
};
TransitionPlan planLayoutTransition(const PMNanoGridView& grid, const GridOldRects& old);

// One advance of the running transition at time now: updates transitionProgress and ends the
// transition at its last tick. True when it ended.
bool advanceLayoutTransition(PMNanoGridView& grid, double now);

// Where item index is drawn in this frame of the transition, and its opacity: an item that was
// in the old list glides from its old rectangle at full opacity; a new one fades in in place.
struct TransitionCell {
  nui::Rect rect;
  float opacity = 1;
};
TransitionCell transitionCellFor(const PMNanoGridView& grid, int64_t index);
// Opacity of the vanished items in this frame; they are drawn while it is above kFadeFloor.
float removedItemOpacity(const PMNanoGridView& grid);

} // namespace pmg
