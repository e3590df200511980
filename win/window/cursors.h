// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's mouse cursors: the cursor kinds a window stage asks for, as named desktop cursors
// set on the stage's input window. UI thread only.
#pragma once

#include <string>

typedef struct _GdkWindow GdkWindow;

namespace pm::stage {

// The named cursor of a cursor kind as the stages return it from cursorAt: 1 horizontal resize,
// 2 and 3 move, 4 cross, 5 hand, 7 text, 8 vertical resize, anything else the arrow.
const char* cursorNameOfKind(int kind);

// Shows the cursor of kind over window. The cursor is set only when the kind differs from the
// one last shown on that window, so that a stage answering the same kind on every move costs
// nothing. A null window does nothing.
void showCursorKind(GdkWindow* window, int kind);

// The name of the cursor last shown on the stage (empty before the first); for tests.
std::string shownCursorName();

} // namespace pm::stage
