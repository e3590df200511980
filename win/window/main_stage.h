// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's stage until the browser's stage exists: an empty area in the window colour.
#pragma once

#include "win/stage/api/stage_interfaces.h"

namespace pm::app {

// The window's background colour, 0xRRGGBBAA.
constexpr uint32_t kWindowColor = 0x16181CFF;

class PlainStage final : public NUIStageDelegate {
public:
  bool draw(NUIStageView* view, NVGcontext* vg, double width, double height, double scale) override;
};

// The process-wide main stage.
NUIStageDelegate& mainStage();

} // namespace pm::app
