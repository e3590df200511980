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

} // namespace pm::editor::detail
