// SPDX-License-Identifier: GPL-3.0-or-later
// The plain main stage: clears the frame to the window colour and draws nothing else.
#include "win/window/main_stage.h"

#include "win/stage/graphics/stage_graphics.h"

namespace pm::app {

bool PlainStage::draw(NUIStageView*, NVGcontext*, double, double, double) {
  pm::stage::setClearColor(kWindowColor);
  return false;
}

NUIStageDelegate& mainStage() {
  static PlainStage* stage = new PlainStage; // lives for the process
  return *stage;
}

} // namespace pm::app
