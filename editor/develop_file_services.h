// SPDX-License-Identifier: GPL-3.0-or-later
// The develop files as the lower layers reach them: the grid's history and reset commands
// (EditorHistoryBase) and the shell's Presets service over this folder's functions. UI thread.
#pragma once

namespace pm::editor {

// Installs both process-wide objects (win/app at start-up; tests).
void installDevelopFileServices();
// Puts the stand-ins back (tests).
void uninstallDevelopFileServices();

} // namespace pm::editor
