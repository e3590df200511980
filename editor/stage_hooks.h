// SPDX-License-Identifier: GPL-3.0-or-later
// The stage window's services that the editor needs (the one stage view, the browser's stage,
// switching the shown stage, the focus and the HDR output state), as one slot record that the
// program fills from the window layer. Unfilled, each logs "stand-in: <name>" once and answers
// null or false. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <functional>

namespace pm::editor {

struct StageHooks {
  // The process-wide stage view, or null.
  std::function<NUIStageView*()> stageView;
  // The browser window's stage, or null.
  std::function<NUIStageDelegate*()> mainStage;
  // Makes the stage the one the stage window draws and sends input to (ends a capture, tells the
  // old stage the pointer left, hides the overlays, attaches the new stage once).
  std::function<void(NUIStageDelegate* stage)> setActiveStage;
  // Gives the keyboard focus to the stage window when it is shown.
  std::function<void()> focusStageWindow;
  // The on/off word of the HDR display output.
  std::function<uint32_t()> hdrOutputState;
};

// The process-wide record (stand-ins until installStageHooks).
StageHooks& stageHooks();
// Installs the given slots; an empty slot keeps its stand-in.
void installStageHooks(StageHooks hooks);
// Every slot back to its stand-in (tests).
void resetStageHooksForTesting();

} // namespace pm::editor
