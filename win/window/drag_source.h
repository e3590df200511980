// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged out of the stage: photos the user drags out of the grid leave the program as a
// text/uri-list that file managers and other programs accept. UI thread only.
#pragma once

#include "nui/pmg_runtime.h" // pmg::dragOutHook, which installDragSource fills

#include <string>
#include <vector>

namespace pm::stage {

// The private target that marks drags the program itself started, and its content (the nine
// bytes include the terminating zero).
inline constexpr const char* kOwnDragTarget = "com.jadewick.dragSource";
inline constexpr char kOwnDragMark[] = "duzizozu";

// Starts a drag of the existing files among paths from the stage (absolute paths only; others
// are skipped). Nothing when a drag out is already running, paths is empty or there is no stage
// window. The drag runs on in the main loop; when it ends (or could not start) the line "grid
// drag out: <n> file(s), dropped|cancelled" is logged and a button still held on the stage is
// let go, as the drag took the button's release.
void dragFilesOut(const std::vector<std::string>& paths);

// Whether a drag out of the stage is running (its drops onto the stage are refused).
bool dragOutInProgress();

// Connects the drag-out signals of the stage widget (called once when it is made).
void installDragSource(void* stageWidget);

} // namespace pm::stage
