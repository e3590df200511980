// SPDX-License-Identifier: GPL-3.0-or-later
// Animating the grid between item lists: when a new list replaces one the user is looking at, the
// cells that stay glide to their new places, new cells fade in and vanished visible cells fade out.
//
// How the view uses it: setItems_sections records where every old cell is drawn, ends a running
// transition (endLayoutTransition), installs the new list, relayouts and then calls
// beginLayoutTransitionFromOldItems_oldRects (grid_transition.cpp), which decides whether to animate
// and arms a 1/120 s timer that eases transitionProgress over 0.3 s. Only the cells in view before
// or after the change move (transitionMovers); every other cell stands at its new place at once, so
// a frame draws about two screens of cells whatever the length of the list. The drawing pass asks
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
  std::vector<JWGridItem> removed;         // in old order
  std::vector<GridTransitionMover> movers; // when it animates
};
TransitionPlan planLayoutTransition(const PMNanoGridView& grid, const GridOldRects& old);

// Whether a rectangle in grid coordinates shows in a frame of the given height.
bool inFrame(const nui::Rect& r, double frameHeight);

// The cells that move when the grid's current list replaces old: the old cells that were in view
// (wherever they go) and the cells in view now (wherever they come from), by increasing index.
std::vector<GridTransitionMover> transitionMoversFor(const PMNanoGridView& grid, const GridOldRects& old);

// The running transition's mover of index, or null when that cell stands at its place.
const GridTransitionMover* transitionMoverOf(const PMNanoGridView& grid, int64_t index);

// One advance of the running transition at time now: updates transitionProgress and ends the
// transition at its last tick. True when it ended.
bool advanceLayoutTransition(PMNanoGridView& grid, double now);

// Where item index is drawn in this frame of the transition, and its opacity: a mover that was in
// the old list glides from its old rectangle at full opacity, a new one fades in in place; any
// other cell is at its new rectangle.
struct TransitionCell {
  nui::Rect rect;
  float opacity = 1;
};
TransitionCell transitionCellFor(const PMNanoGridView& grid, int64_t index);
// Opacity of the vanished items in this frame; they are drawn while it is above kFadeFloor.
float removedItemOpacity(const PMNanoGridView& grid);

} // namespace pmg
