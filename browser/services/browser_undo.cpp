// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/services/browser_undo.h"

namespace pm::browser::detail {

bool canUndo() { return false; }
bool canRedo() { return false; }
std::string undoTitle() { return {}; }
std::string redoTitle() { return {}; }
bool undo() { return false; }
bool redo() { return false; }
void noteCreatedFiles(const std::vector<std::string>&, const std::string&) {}
void undoInstall() {}
void undoUninstall() {}

} // namespace pm::browser::detail
