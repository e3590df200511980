// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family: eleven tools that read, explain and change photos' develop settings. The
// family frame (rows of the tool table, readiness, resources) lives here, the tools in
// develop_*.cpp. UI thread.
#pragma once

#include "mcp/provider.h"

#include <functional>

namespace pm::mcp {

struct DevelopTools : Provider {
  const char* family() const override { return "develop"; }
  std::string notReady() const override;
  bool readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) override;
};

// Whether the browser runs, as the family asks it before every tool; empty: the browser
// services' own answer (tests put their own here).
void setDevelopBrowserRunning(std::function<bool()> running);

} // namespace pm::mcp
