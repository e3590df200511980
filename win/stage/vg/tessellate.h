// SPDX-License-Identifier: GPL-3.0-or-later
// Path flattening and the fill and stroke tessellation of the current path.
#pragma once

struct NVGcontext;

namespace vg {

// Flattens the current path (curves to line segments within the tessellation tolerance) and
// hands the fill, with its anti-aliasing fringe, to the back end.
void fillPath(NVGcontext* ctx);

// Expands the current path into a stroke with the state's width, caps and joins.
void strokePath(NVGcontext* ctx);

// Starts a frame of the tessellation memo, which now and then forgets the paths no longer drawn.
void beginMemoFrame(NVGcontext* ctx);

} // namespace vg
