// SPDX-License-Identifier: GPL-3.0-or-later
// The stage window: the GL area below the menu bar that the renderer draws into, and the
// routing of pointer and key input to the current window stage. UI thread only.
//
// Handles are opaque pointers so that callers need no toolkit headers: the widget is a
// GtkGLArea, the toplevel a GtkWindow.
#pragma once

#include "win/stage/api/stage_view.h"

#include <functional>

namespace pm::stage {

// Creates the stage widget once (later calls return the first one) showing firstStage. The
// renderer starts when the widget first gets a size, with its GL context current; attached is
// then told whether graphics run (once).
void* createStageWindow(NUIStageDelegate* firstStage, std::function<void(bool graphicsOk)> attached);

// The current window stage; a stage is attached at most once in the life of the process.
void setCurrentStage(NUIStageDelegate* stage);
NUIStageDelegate* currentStage();

// The stage widget; null before createStageWindow.
void* stageWindowHandle();
// Gives the keyboard focus to the stage when it is shown.
void focusStageWindow();
// Pixels per point of the stage (1 without a window).
double backingScale();
// The view handed to every stage call.
NUIStageView& stageView();
// The pointer in points relative to the stage.
NUIPoint mouseLocation();
// A point of the stage in root-window pixels (for popup menus).
void pointToScreen(double x, double y, int& screenX, int& screenY);

// One press and release of a key as the keyboard would deliver it, with no modifiers and no
// repeat: the command table first (menu shortcuts; of plain keys only F11), else the current
// stage's keyDown, then its keyUp. The set of held keys is not touched. False when there is no
// current stage to take it.
bool pressKey(int32_t virtualKey);
// A press of a key with modifiers (the stage's flag bits) offered to the current stage before the
// command table, as a real press is: true when the stage took it (the viewer takes Alt+Left and
// Alt+Right for a document's pages), false when the combination is left to the commands.
bool pressKeyBeforeCommands(int32_t virtualKey, uint64_t modifierFlags);

// Marks the stage dirty and queues a frame when the frame loop says one is due.
void redraw();

// The latest left press on the stage (for moving the main window from it); false when none.
bool lastPress(int& button, int& rootX, int& rootY, uint32_t& time);

// The buttons held on the stage are let go where the pointer is: the stage gets one mouseUp (or
// otherMouseUp) as if they had been released. Nothing when none is held. Used when the stage
// loses the pointer and after a drag out took the release.
void releaseHeldButtons();

// Releases the renderer with the stage's GL context current (the orderly shutdown).
void releaseStageGraphics();

// Scroll lines per wheel notch; tests may change it. 0 or less restores the default.
void setWheelLinesForTesting(int lines);

} // namespace pm::stage
