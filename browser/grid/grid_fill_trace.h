// SPDX-License-Identifier: GPL-3.0-or-later
// PM_DEV_GRID_TRACE=1: the grid logs each newly shown range of cells and the moment every photo
// cell in view has its picture drawn, with the time since the range appeared and the UI thread's
// longest main-loop turns since the first range that was not yet drawn whole (a scroll passes
// several). Off, the drawing pass only tests one flag. UI thread only.
#pragma once

#include "browser/grid/grid_store.h"

#include <cstdint>

struct GridFillTrace {
  // What one steady frame drew.
  struct Frame {
    int64_t rangeFirst = 0, rangeLast = -1;    // the visible range reported to the delegate
    int64_t firstInView = -1, lastInView = -1; // photo cells drawn inside the grid's frame
    int64_t photoCells = 0;
    int64_t withPicture = 0;
    GridRoadTimes lastRoad; // of the picture in view installed last
  };

  // PM_DEV_GRID_TRACE is "1" (read once per grid).
  bool on = false;
  int64_t first = -1, last = -1; // the range being traced
  double shownAt = 0;            // seconds of pmg::now when it appeared
  bool reported = true;          // its "all drawn" line is written (true before the first range)

  GridFillTrace();
  void frameDrawn(const Frame& frame, double now);
};
