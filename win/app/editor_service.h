// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the RAW editor: the shell's editor service over the controller, and the
// controller's stage switch over the stage window.
#pragma once

namespace pm::app {

// Installs the shell's editor service: the shell's commands, the grid, the viewer and the exit
// reach the controller through it.
void installEditorService();

// Fills the controller's stage slots (the stage view, the browser's stage, switching and focusing
// the current stage, the HDR output state) from the stage window. Needs the main window's layer.
void installEditorStageHooks();

} // namespace pm::app
