// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a photo's develop for the assistant's develop tools.
#include "editor/mcp_develop_read.h"

#include "browser/controllers/grid_file_commands.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"

namespace pm::editor::mcp {

ns::Dict currentDevelop(const std::string& path) {
  if (pm::browser::isOpenInEditor(path))
    if (const detail::Controller* editor = detail::Controller::existing(); editor && editor->open)
      return editor->develop;
  return developFromSidecar(readSidecarText(path));
}

std::optional<vxjson::JsonValue> readDevelop(const std::string& path, std::string& reason) {
  reason.clear();
  if (!pm::editor::canOpen(path, &reason)) return std::nullopt;
  return developToJson(currentDevelop(path));
}

vxjson::JsonValue developToJson(const ns::Dict& develop) {
  vxjson::JsonValue out = vxjson::JsonValue::object();
  for (const auto& [key, value] : develop) {
    switch (value.kind) {
    case ns::Any::Kind::String:
      out.appendMember(key, vxjson::JsonValue::makeString(value.text));
      break;
    case ns::Any::Kind::Bool:
    case ns::Any::Kind::Int:
    case ns::Any::Kind::UInt:
    case ns::Any::Kind::Double:
      out.appendMember(key, vxjson::JsonValue::makeNumber(value.doubleValue()));
      break;
    default:
      break;
    }
  }
  return out;
}

vxjson::JsonValue neutralDevelop() {
  return developToJson(developFromSidecar(std::nullopt));
}

std::string sidecarText(const std::string& path) {
  return readSidecarText(path).value_or(std::string());
}

} // namespace pm::editor::mcp
