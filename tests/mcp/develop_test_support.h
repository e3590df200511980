// SPDX-License-Identifier: GPL-3.0-or-later
// What the develop tools' tests share: the shell's editor service as the program installs it
// (the open photo is the process-wide controller's).
#pragma once

#include "editor/editor_controller.h"
#include "win/shell/services.h"

namespace develop_test {

struct ControllerEditorService : pm::services::Editor {
  bool isOpen() override { return pm::editor::detail::isOpen(); }
  std::string openPath() override { return pm::editor::detail::openPath(); }
};

} // namespace develop_test
