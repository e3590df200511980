// SPDX-License-Identifier: GPL-3.0-or-later
// The development switch PM_DEV_EDITOR_TRACE=1: the editor logs the first viewer frame that shows
// each live picture a slider's motion asked for, timed from that motion on the program's own
// clock, and where the develop tab's slider tracks are drawn, so that a bench driving the real
// program with the pointer can find a slider and time motion to frame. Off, every call answers
// at once and nothing is kept.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pm::editor::trace {

// PM_DEV_EDITOR_TRACE is "1" (read once).
bool enabled();

// A slider moved by the pointer changed its live value. UI thread, as all of these.
void noteMotion();
// The host asked for the live picture of this name; the latest motion caused it.
void noteAsked(const std::string& name);
// The picture of that name reached the UI thread after a render of jobMs.
void noteDelivered(const std::string& name, double jobMs);
// A viewer frame drew the picture of this name: the first frame of each asked picture is logged
// ("EDITOR TRACE: viewer frame shows live picture …") with the UI thread's longest turns since the
// last such line (PM_DEV_GRID_TRACE times them).
void noteFrameShows(const std::string& name, int64_t width, int64_t height);
// The slider tracks of a frame (row id, track in view coordinates) in a view of that size: logged
// when they differ from the last ones logged.
void noteSliderTracks(const std::vector<std::pair<std::string, nui::Rect>>& tracks, double viewWidth,
                      double viewHeight);

} // namespace pm::editor::trace
