// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's pixel work for masks and spots: the one serial queue it runs on and the small
// developed picture it works on. The queue is made on first use and stopped once at exit; the
// picture is made on that queue.
#pragma once

#include "editor/file_host.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_image.h"
#include "model/work_queues.h"

#include <chrono>

#include <cstdint>
#include <string>
#include <vector>

namespace pm::editor::detail {

using ImageRef = CFRef<const __CGImage>;

// Every picture for mask and spot work is at most this large on its long edge.
inline constexpr int64_t kMaskPictureEdge = 1024;

// "plovermark.editor.masks": dust searches, spot sources, visualisations and range pictures, one
// at a time in posting order. Made on first use; lives for the process.
pm::model::SerialQueue& masksQueue();
// At exit: queued jobs are dropped, a running one is awaited. Idempotent.
void stopMasksQueue();

// The photo developed at most longEdge large with the decoder "cr.source" names ("fennic" the
// bridge, "apple" the system codec, compared in ASCII lower case; anything else leaves the
// global choice), through the develop function (the renderer when empty); the thread's decoder
// override is cleared again before returning. Null when the develop cannot be rendered.
// Runs on the masks queue.
ImageRef maskPicture(const PMEditorRenderFunction& developFunction, const std::string& path,
                     const ns::Dict& develop, int64_t longEdge);

// Whole milliseconds since the steady-clock start, truncated.
int64_t elapsedMilliseconds(std::chrono::steady_clock::time_point start);

// A number truncated toward zero, printed without decimals ("50" for 50.7).
std::string truncatedText(double value);

// Spot sizes are shown on a 1-to-100 scale; a spot stores the scale value times this.
inline constexpr double kSpotSizeUnit = 0.0015;
// A scale value as a spot stores it: value × kSpotSizeUnit within 0.001..0.25.
double storedSpotSize(double scaleValue);
// The preference as a number when it is set, else the fallback.
double spotPreferenceOr(const std::string& key, double fallback);
// "VXNanoMockSpotMode" (default 0) truncated and clamped to 0..2.
int spotModePreference();
// A submenu titled title with one entry per value (titled with the number, id prefix + ":" +
// number), the entry within 0.001 of current checked.
PMMenuItem spotNumberSubmenu(const std::string& title, const std::vector<int64_t>& values, double current,
                             const std::string& prefix);
// The visualisation's reference length: how many of a width × height picture's pixels the whole
// photo's longer side spans when the viewer shows region (photo units) at aspect (width ÷ height).
double spotVisualizationScale(int64_t width, int64_t height, double aspect, const CGRect& region);

} // namespace pm::editor::detail
