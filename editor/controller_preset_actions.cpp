// SPDX-License-Identifier: GPL-3.0-or-later
// The presets action menu: save, update, rename, delete, import, export and show in the file
// manager.
#include "editor/editor_controller.h"

namespace pm::editor::detail {

void Controller::editorPresetActions_at(NUIPoint) {}

} // namespace pm::editor::detail
