// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged onto the stage from other programs: the window stage is asked while the drag
// moves over it (draggingUpdated, draggingExited) and takes the drop (performDrop). UI thread.
#pragma once

namespace pm::stage {

// Makes the stage widget a drop target for text/uri-list drags and routes them to the current
// window stage (called once when the widget is made).
void installDropTarget(void* stageWidget);

} // namespace pm::stage
