// SPDX-License-Identifier: GPL-3.0-or-later
// The editor family: opening the RAW editor on a photo, reading its state, its controls by id and
// its named actions, and a developed picture of what it shows. UI thread, except editor_frame's
// develop, which runs on a thread of its own.
#pragma once

#include "mcp/provider.h"

#include <functional>
#include <string>

namespace nui {
struct Node;
}
namespace pm::editor::detail {
class Controller;
}

namespace pm::mcp {

struct EditorTools : Provider {
  const char* family() const override { return "editor"; }
  bool available(const std::string& name) const override;
  std::string stateKey() const override;
};

// The editor the tools drive: the process-wide controller and its open, unless a test installed
// its own (empty functions restore them).
struct EditorAccess {
  std::function<pm::editor::detail::Controller*()> controller;
  std::function<void(const std::string&)> open;
};
void setEditorAccessForTesting(EditorAccess access);

} // namespace pm::mcp

namespace pm::editor::mcp {

// The controller when it has a photo open, else null.
pm::editor::detail::Controller* openController();
bool isOpen();
std::string openPath();

vxjson::JsonValue stateJson();
vxjson::JsonValue listControls(const std::string& filter);
vxjson::JsonValue controlJson(const nui::Node& node);
// The first node of the stage's last frame with the id; null without a stage.
const nui::Node* findControl(pm::editor::detail::Controller* controller, const std::string& id);
// The tool that does what a menu control's pop-up menu does; empty for other controls.
std::string menuToolFor(const std::string& id);
// Each returns the refusal text, empty on success.
std::string pressControl(const std::string& id, vxjson::JsonValue* control);
std::string setControl(const std::string& id, double value, std::string* answer);
std::string runAction(const std::string& action, const std::string& value, std::string* answer);
std::string runStageAction(const std::string& action, const std::string& value, std::string* answer);

} // namespace pm::editor::mcp
