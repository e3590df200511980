// SPDX-License-Identifier: GPL-3.0-or-later
// The development switch PM_DEV_GRID_TRACE=1 times each turn of the UI thread's main loop: the work
// it does between two waits for events (handlers, posted work, timers, frames). Turns that paint a
// frame are kept apart, since a frame's cost is the renderer's and the display's. The grid's fill
// trace reads the longest turns. Off, nothing is installed and every call answers at once.
#pragma once

#include <functional>
#include <string>

namespace pm::uitrace {

// PM_DEV_GRID_TRACE is "1" (read once).
bool enabled();

// Times the turns of a GLib main context (a GMainContext*); called once by installUiThread when
// enabled. The context's own poll function is kept and called.
void installOn(void* mainContext);

// The stage window calls this when it paints a frame: the turn it is in counts as a frame's.
void noteFrame();

// The stage window calls this when the stage has drawn its frame, with the time it took.
void noteFrameDrawn(double seconds);

// Runs one piece of work posted to the UI thread; when the trace is on and it takes longer than a
// frame's budget (16 ms), logs its time and the type of the callable (a lambda's type names the
// function that made it), so a long turn can be traced to its work. The longest since the last
// take is kept by name too.
void runTimed(const std::function<void()>& work);

// The longest turns in seconds since the last take, without and with a frame painted in them,
// and the longest posted work among them with the type that names it.
struct LongestTurns {
  double work = 0;
  double frame = 0;
  double task = 0;
  std::string taskName;
  int frames = 0;        // frames painted
  double frameTotal = 0; // the time of the turns that painted them, counted when each turn ends
  double drawTotal = 0;  // of that, the stage's own drawing (the rest is the toolkit's and the display's)
};

// The longest turns since the last call, and starts a new measure. UI thread only; zeros when the
// trace is off.
LongestTurns takeLongestTurns();

} // namespace pm::uitrace
