// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family's tools for the rest of the browser window: the view options, the Edit menu's
// undo and redo, the Welcome, Settings and feedback panels, the Filter and Catalog sections, and
// the sidebar's nodes.
//
// The browser family's provider passes these names on to callBrowserViewTool. UI thread.
#pragma once

#include "mcp/provider.h"

#include <string>
#include <string_view>

namespace pm::mcp {

// Adds the tools' catalogue rows (in the browser group, at their places in the catalogue); when no
// provider serves the browser family yet, registers one that serves these tools alone.
void registerBrowserViewTools();
// One of set_view, filters, catalog, undo, redo, welcome, open_settings, feedback_chat, sidebar
// and open_node; notHandled for any other name. Refuses while the browser is not running.
bool isBrowserViewTool(std::string_view name);
Outcome callBrowserViewTool(const std::string& name, const Args& args, Respond respond);

// The handlers.
ToolResult setView(const Args& args);
ToolResult undoRedo(bool redo);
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
