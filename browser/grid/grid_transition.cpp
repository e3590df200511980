// SPDX-License-Identifier: GPL-3.0-or-later
// Animating the grid from one item list to the next: deciding, ticking and ending it, and where
// cells are drawn meanwhile.
#include "browser/grid/grid_transition.h"

#include <algorithm>
#include <cmath>

namespace pmg {

double easeOutCubic(double t) {
  const double u = 1 - std::clamp(t, 0.0, 1.0);
  return 1 - u * u * u;
}

double animationFraction(double start, double now, double duration) {
  const double t = (now - start) / duration;
  if (!(t > 0)) return 0; // NaN too
  return std::min(1.0, t);
}

nui::Rect lerpRect(const nui::Rect& a, const nui::Rect& b, double t) {
  const float f = float(t);
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.w + (b.w - a.w) * f, a.h + (b.h - a.h) * f};
}

nui::Rect toFloatRect(const GridRect& r) {
  return {float(r.x), float(r.y), float(r.width), float(r.height)};
}

TransitionPlan planLayoutTransition(const PMNanoGridView& grid, const GridOldRects& old) {
  TransitionPlan plan;
  if (grid.items_.empty() || old.empty()) return plan;
  // The scan stops as soon as the answer is known: something stayed, and something moved or is new.
  bool matched = false, moved = false, unmatched = false;
  for (size_t j = 0; j < grid.items_.size(); j++) {
    const nui::Rect* o = old.find(grid.items_[j].url);
    if (!o) {
      unmatched = true;
      if (matched) break;
      continue;
    }
    matched = true;
    const GridRect c = grid.cellRect(int64_t(j));
    moved = std::fabs(double(o->x) - c.x) > 0.5 || std::fabs(double(o->y) - c.y) > 0.5;
    if (moved || unmatched) break;
  }
  // A list that shares nothing with the old one (another folder) is shown at once.
  if (!matched) return plan;
  const double frameHeight = grid.frame.h;
  for (size_t i = 0; i < old.items.size(); i++) {
    // Most old cells were out of view: their own rectangle says so before any lookup.
    if (!inFrame(old.rects[i], frameHeight)) continue;
    const JWGridItem& item = old.items[i];
    if (grid.indexByURL.count(item.url)) continue;
    const nui::Rect* found = old.find(item.url);
    if (found && inFrame(*found, frameHeight)) plan.removed.push_back(item);
  }
  plan.animate = moved || unmatched || !plan.removed.empty();
  if (plan.animate) plan.movers = transitionMoversFor(grid, old);
  return plan;
}

bool inFrame(const nui::Rect& r, double frameHeight) {
  return double(r.y) + r.h > 0 && double(r.y) < frameHeight;
}

std::vector<GridTransitionMover> transitionMoversFor(const PMNanoGridView& grid, const GridOldRects& old) {
  std::vector<GridTransitionMover> movers;
  const double frameHeight = grid.frame.h;
  // In view now: from where each was (a far-away cell comes in from there), or fading in.
  int64_t first = 0, last = -1;
  grid.visibleRange(first, last);
  int64_t nearHint = -1;
  for (int64_t i = std::max<int64_t>(first, 0); i <= last && i < int64_t(grid.items_.size()); i++) {
    const nui::Rect now = toFloatRect(grid.cellRect(i));
    if (!inFrame(now, frameHeight)) continue;
    if (const nui::Rect* o = old.findNear(grid.items_[size_t(i)].url, nearHint))
      movers.push_back({i, *o, true});
    else
      movers.push_back({i, now, false});
  }
  // In view before, wherever they went; the vanished ones fade out apart (TransitionPlan::removed).
  const size_t inViewNow = movers.size();
  for (size_t i = 0; i < old.items.size(); i++) {
    if (!inFrame(old.rects[i], frameHeight)) continue;
    const int64_t j = grid.indexByURL.find(old.items[i].url);
    if (j < 0) continue;
    // Of two equal identifiers the index keeps the later, as it does for the cells in view now.
    if (const nui::Rect* o = old.find(old.items[i].url)) movers.push_back({j, *o, true});
  }
  const auto byIndex = [](const GridTransitionMover& a, const GridTransitionMover& b) {
    return a.index < b.index;
  };
  std::sort(movers.begin() + long(inViewNow), movers.end(), byIndex);
  std::inplace_merge(movers.begin(), movers.begin() + long(inViewNow), movers.end(), byIndex);
  movers.erase(std::unique(movers.begin(), movers.end(),
                           [](const GridTransitionMover& a, const GridTransitionMover& b) {
                             return a.index == b.index;
                           }),
               movers.end());
  return movers;
}

const GridTransitionMover* transitionMoverOf(const PMNanoGridView& grid, int64_t index) {
  const auto& movers = grid.transitionMovers;
  const auto it = std::lower_bound(movers.begin(), movers.end(), index,
                                   [](const GridTransitionMover& m, int64_t i) { return m.index < i; });
  return it != movers.end() && it->index == index ? &*it : nullptr;
}

bool advanceLayoutTransition(PMNanoGridView& grid, double now) {
  if (!grid.transitionActive) return true;
  const double t = animationFraction(grid.transitionStartTime, now, kLayoutAnimationDuration);
  grid.transitionProgress = easeOutCubic(t);
  grid.setNeedsDisplay();
  if (t < 1) return false;
  grid.endLayoutTransition();
  grid.setNeedsDisplay();
  return true;
}

TransitionCell transitionCellFor(const PMNanoGridView& grid, int64_t index) {
  TransitionCell cell;
  cell.rect = toFloatRect(grid.cellRect(index));
  if (!grid.transitionActive || index < 0 || index >= int64_t(grid.items_.size())) return cell;
  const GridTransitionMover* m = transitionMoverOf(grid, index);
  if (!m) return cell;
  if (m->glides)
    cell.rect = lerpRect(m->from, cell.rect, grid.transitionProgress);
  else
    cell.opacity = float(grid.transitionProgress);
  return cell;
}

float removedItemOpacity(const PMNanoGridView& grid) {
  return grid.transitionActive ? float(1 - grid.transitionProgress) : 0.0f;
}

} // namespace pmg

void PMNanoGridView::beginLayoutTransitionFromOldItems_oldRects(GridOldRects old) {
  pmg::TransitionPlan plan = pmg::planLayoutTransition(*this, old);
  if (!plan.animate) {
    retiredItems = std::move(old.items);
    return;
  }
  if (transitionTimer) transitionTimer->alive = false;
  transitionOldRects = std::move(old);
  transitionRemovedItems = std::move(plan.removed);
  transitionMovers = std::move(plan.movers);
  transitionProgress = 0;
  transitionStartTime = pmg::now();
  transitionActive = true;
  std::weak_ptr<int> alive = aliveToken;
  transitionTimer =
      pmg::Timer::schedule(pmg::kLayoutAnimationInterval, true, [this, alive](pmg::Timer* timer) {
        if (alive.expired() || timer != transitionTimer.get()) {
          timer->alive = false; // the grid is gone, or this transition was replaced
          return;
        }
        pmg::advanceLayoutTransition(*this, pmg::now());
      });
}

void PMNanoGridView::endLayoutTransition() {
  if (transitionTimer) transitionTimer->alive = false;
  transitionTimer.reset();
  transitionActive = false;
  // The old cells are kept for the next list (their storage is reused), the rest let go.
  if (!transitionOldRects.items.empty()) retiredItems = std::move(transitionOldRects.items);
  transitionOldRects.clear();
  transitionRemovedItems.clear();
  transitionMovers.clear();
}
