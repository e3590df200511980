// SPDX-License-Identifier: GPL-3.0-or-later
// The range masks' pixels until their preparation is built: announced once, nothing prepared.
#include "editor/editor_controller.h"
#include "foundation/stand_ins.h"

namespace pm::editor::detail {

void Controller::prepareMaskPixels() {
  pm::standin::announce("app", "prepareMaskPixels");
}

} // namespace pm::editor::detail
