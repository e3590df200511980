// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's stage-window slots and their stand-ins.
#include "editor/stage_hooks.h"

#include "foundation/stand_ins.h"

namespace pm::editor {
namespace {

constexpr const char* kStageHooksCategory = "app";

void fillStageStandIns(StageHooks& h) {
  pm::standin::fill(h.stageView, kStageHooksCategory, "stageView");
  pm::standin::fill(h.mainStage, kStageHooksCategory, "mainStage");
  pm::standin::fill(h.setActiveStage, kStageHooksCategory, "setActiveStage");
  pm::standin::fill(h.focusStageWindow, kStageHooksCategory, "focusStageWindow");
  pm::standin::fill(h.hdrOutputState, kStageHooksCategory, "hdrOutputState");
}

StageHooks& stageHookRecord() {
  static StageHooks* h = [] {
    auto* made = new StageHooks; // lives for the process
    fillStageStandIns(*made);
    return made;
  }();
  return *h;
}

void listEmptyStageHooks(pm::standin::Names& out) {
  const StageHooks& h = stageHookRecord();
  pm::standin::addStandingIn(out, h.stageView, h.mainStage, h.setActiveStage, h.focusStageWindow,
                             h.hdrOutputState);
}

[[maybe_unused]] const bool stageHooksCensus =
    pm::standin::registerTable("editor stage", listEmptyStageHooks);

} // namespace

StageHooks& stageHooks() {
  return stageHookRecord();
}

void installStageHooks(StageHooks hooks) {
  StageHooks& h = stageHookRecord();
  if (hooks.stageView) h.stageView = std::move(hooks.stageView);
  if (hooks.mainStage) h.mainStage = std::move(hooks.mainStage);
  if (hooks.setActiveStage) h.setActiveStage = std::move(hooks.setActiveStage);
  if (hooks.focusStageWindow) h.focusStageWindow = std::move(hooks.focusStageWindow);
  if (hooks.hdrOutputState) h.hdrOutputState = std::move(hooks.hdrOutputState);
}

void resetStageHooksForTesting() {
  fillStageStandIns(stageHookRecord());
}

} // namespace pm::editor
