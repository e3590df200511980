// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a photo's develop for the assistant's develop tools.
#include "editor/mcp_develop_read.h"

#include "browser/controllers/grid_file_commands.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"

namespace pm::editor::mcp {

// Picks the source of a photo's develop, the open editor's memory or the sidecar, and turns it
// into JSON for readDevelop.
ns::Dict currentDevelop(const std::string& path) {
  if (pm::browser::isOpenInEditor(path))
    if (const detail::Controller* editor = detail::Controller::existing(); editor && editor->open)
      return editor->develop;
  return developFromSidecar(readSidecarText(path), path);
}

std::optional<vxjson::JsonValue> readDevelop(const std::string& path, std::string& reason) {
  // Cleared first, so a text left from an earlier call can't pass for a refusal.
  reason.clear();
  if (!pm::editor::canOpen(path, &reason)) return std::nullopt;
  return developToJson(currentDevelop(path));
}

vxjson::JsonValue neutralDevelop() {
  return developToJson(developFromSidecar(std::nullopt));
}

std::string sidecarText(const std::string& path) {
  // A missing sidecar and an empty one give the same answer.
  return readSidecarText(path).value_or(std::string());
}

} // namespace pm::editor::mcp
