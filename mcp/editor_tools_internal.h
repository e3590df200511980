// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor family's files share. UI thread.
#pragma once

#include "mcp/editor_tools.h"

namespace pm::mcp::editortools {

// The open photo's path when an editor is open on the photo the call names (if it names one);
// empty with the reason otherwise. The photo is not checked against the library.
std::string openEditor(const Args& args, std::string& reason);
// The open photo's path when the call may work on it; empty with the reason otherwise.
std::string requireEditor(const Args& args, std::string& reason);
// The heading, where the editor is, and the state JSON.
ToolResult stateResult(const std::string& heading);
// Opens the photo in the editor (the test's open when one is installed).
void openInEditor(const std::string& path);
// The file name after the last slash or backslash.
std::string fileNameOf(const std::string& path);

Outcome editorAction(const Args& args, Respond respond);
Outcome editorIds(const Args& args);
Outcome editorPress(const Args& args);
Outcome editorSet(const Args& args);

} // namespace pm::mcp::editortools
