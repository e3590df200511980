// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family's tools for the rest of the browser window: the view options, the Edit menu's
// undo and redo, the Welcome, Settings and feedback panels, the Filter and Catalog sections, and
// the sidebar's nodes.
//
// Their rows are the browser family's. UI thread.
#pragma once

#include "mcp/browser_tools_view_internal.h"
#include "mcp/provider.h"
#include "mcp/view_tool_host.h"

#include <string>
#include <string_view>

namespace pm::mcp {

// A view tool's handler: refused while the window has no folder model yet.
template <auto F> Outcome viewTool(const Args& args, Respond respond) {
  if (!viewToolHost().folderManager()) return refuse(viewtools::kNotReady);
  return toolHandler<F>(args, std::move(respond));
}

// The handlers.
ToolResult setView(const Args& args);
ToolResult undoRedo(bool redo);
ToolResult undoTool();
ToolResult redoTool();
ToolResult welcomeTool(const Args& args);
ToolResult openSettings(const Args& args);
ToolResult feedbackChat(const Args& args);
ToolResult filtersTool(const Args& args);
ToolResult catalogTool(const Args& args);
ToolResult sidebarTool();
Outcome openNode(const Args& args, Respond respond);
void openNodeDone(const std::string& path, const Respond& respond, bool met);

// Appends ", " when the list is not empty, then the name.
void appendChanged(std::string& list, std::string_view name);
vxjson::JsonValue filterGroupsJson();
vxjson::JsonValue catalogTypesJson();

} // namespace pm::mcp
