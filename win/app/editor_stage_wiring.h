// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the editor's stage-window slots from the main window's stage window.
#pragma once

namespace pm::app {

// Fills pm::editor::stageHooks() (the stage view, the browser's stage, switching the current
// stage, the focus and the HDR output state). UI thread, once at start-up.
void installEditorStageHooks();

} // namespace pm::app
