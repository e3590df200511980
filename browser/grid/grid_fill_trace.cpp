// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's fill trace (PM_DEV_GRID_TRACE=1): benches read from the log when a page filled.
#include "browser/grid/grid_fill_trace.h"

#include "foundation/log.h"
#include "win/shell/ui_turn_trace.h"

GridFillTrace::GridFillTrace() : on(pm::uitrace::enabled()) {}

void GridFillTrace::frameDrawn(const Frame& f, double now) {
  if (!on) return;
  using ll = long long;
  if (f.rangeFirst != first || f.rangeLast != last) {
    first = f.rangeFirst;
    last = f.rangeLast;
    shownAt = now;
    // A fill starts a new measure, which lasts through the ranges a scroll passes on its way:
    // the turns of the whole jump count, not only those after it landed.
    if (reported) pm::uitrace::takeLongestTurns();
    reported = false;
    pm::log::writef("grid-trace", "GRID TRACE: cells %lld-%lld shown, %lld of %lld photo cells drawn",
                    ll(first), ll(last), ll(f.withPicture), ll(f.photoCells));
  }
  if (reported || f.photoCells <= 0 || f.withPicture < f.photoCells) return;
  reported = true;
  const pm::uitrace::LongestTurns turns = pm::uitrace::takeLongestTurns();
  // The road of the picture installed last, in ms before this frame: where the fill waited.
  const auto before = [now](double at) { return at < 0 ? -1.0 : (now - at) * 1000.0; };
  const GridRoadTimes& road = f.lastRoad;
  pm::log::writef(
      "grid-trace",
      "GRID TRACE: cells %lld-%lld all %lld pictures drawn (cells %lld-%lld in view) %.1f ms after "
      "they were shown; longest UI-thread turn %.1f ms without a frame, %.1f ms with one; longest task "
      "%.1f ms (%s); the last picture asked %.1f ms before this frame, read %.1f, queued %.1f, "
      "installed %.1f",
      ll(first), ll(last), ll(f.photoCells), ll(f.firstInView), ll(f.lastInView), (now - shownAt) * 1000.0,
      turns.work * 1000.0, turns.frame * 1000.0, turns.task * 1000.0,
      turns.taskName.empty() ? "none" : turns.taskName.c_str(), before(road.asked), before(road.handed),
      before(road.queued), before(road.installed));
}
