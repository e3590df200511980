// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's stage-window slots, filled from the stage window.
#include "win/app/editor_stage_wiring.h"

#include "editor/stage_hooks.h"
#include "win/window/hdr_output.h"
#include "win/window/main_stage.h"
#include "win/window/stage_window.h"

namespace pm::app {

// Fills the editor's stage hooks with functions that ask the stage window afresh on each call,
// then moves the finished record into place.
void installEditorStageHooks() {
  pm::editor::StageHooks hooks;
  hooks.stageView = []() -> NUIStageView* { return &pm::stage::stageView(); };
  hooks.mainStage = []() -> NUIStageDelegate* { return &pm::stage::mainStage(); };
  hooks.setActiveStage = [](NUIStageDelegate* stage) { pm::stage::setCurrentStage(stage); };
  hooks.focusStageWindow = [] { pm::stage::focusStageWindow(); };
  // The state is reduced to a number: 1 when it tests true, otherwise 0.
  hooks.hdrOutputState = [] { return pm::stage::hdrOutputState() ? uint32_t(1) : uint32_t(0); };
  pm::editor::installStageHooks(std::move(hooks));
}

} // namespace pm::app
