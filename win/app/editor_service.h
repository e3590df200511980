// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the RAW editor: the shell's editor service over the controller.
#pragma once

namespace pm::app {

// Installs the shell's editor service: the shell's commands, the grid, the viewer and the exit
// reach the controller through it.
void installEditorService();

} // namespace pm::app
