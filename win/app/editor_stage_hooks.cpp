// SPDX-License-Identifier: GPL-3.0-or-later
// The editor controller's stage switch over the stage window.
#include "editor/controller_services.h"
#include "win/app/editor_service.h"
#include "win/window/hdr_output.h"
#include "win/window/main_stage.h"
#include "win/window/stage_window.h"

namespace pm::app {

// Gives the editor controller its access to the stage window through a record of small functions,
// each of which looks up the view, stage or HDR state when called.
void installEditorStageHooks() {
  pm::editor::detail::ControllerServices s;
  s.stageView = []() -> NUIStageView* { return &pm::stage::stageView(); };
  s.mainStage = []() -> NUIStageDelegate* { return &pm::app::mainStage(); };
  s.setActiveStage = [](NUIStageDelegate* stage) {
    // A null stage is ignored, so the current one stays in place.
    if (stage) pm::stage::setCurrentStage(stage);
  };
  s.focusStageWindow = [] { pm::stage::focusStageWindow(); };
  s.hdrOutputState = [] { return pm::stage::hdrOutputState(); };
  pm::editor::detail::installControllerServices(std::move(s));
}

} // namespace pm::app
