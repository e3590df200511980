// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins of the preset rows' thumbnail job and preview bookkeeping until those are built.
#include "editor/editor_controller.h"

#include "foundation/stand_ins.h"

namespace pm::editor::detail {

void Controller::queuePresetThumbnail(const std::string&, const ns::Dict&, const std::string&) {
  pm::standin::announce("app", "queuePresetThumbnail");
}

void Controller::forgetPresetPreviewsInFlight() {
  pm::standin::announce("app", "forgetPresetPreviewsInFlight");
}

} // namespace pm::editor::detail
