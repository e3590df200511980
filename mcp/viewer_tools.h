// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer family: one tool, viewer, that drives the full-screen viewer as its keys do and
// answers what the viewer shows after. UI thread.
#pragma once

#include "mcp/provider.h"

namespace pm::mcp {

struct ViewerTools : Provider {
  const char* family() const override { return "viewer"; }
  std::string notReady() const override;
};

// The viewer's state record (presented, photo; page, pages, zoom, atFit, mask and hasMask while
// presented) after the lead text.
ToolResult viewerState(const std::string& lead);

} // namespace pm::mcp
