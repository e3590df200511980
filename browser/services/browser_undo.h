// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo: the gestures of the browser's own sidecar edits and created files, undone
// and redone on the UI thread. The shell's and the controllers' forwarding functions of the same
// names reach these through the installed service objects.
#pragma once

#include <string>
#include <vector>

namespace pm::browser::detail {

bool canUndo();
bool canRedo();
std::string undoTitle();
std::string redoTitle();
bool undo();
bool redo();
void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title);
// A file went to the Trash, which undo does not bring back: the next undo says so (and takes no
// older step), unless a step comes after it.
void noteTrashed(const std::string& path);
// The sidecar layer's transaction source and implicit-capture hook: filled once at start,
// emptied at stop.
void undoInstall();
void undoUninstall();

} // namespace pm::browser::detail
