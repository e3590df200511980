// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's stage-window slots: stand-ins until the program fills them, then the real calls.
#include "editor/stage_hooks.h"
#include "foundation/stand_ins.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// True if the name occurs at least once in the list; repeats are not counted.
bool announced(const std::string& name) {
  const std::vector<std::string> said = pm::standin::announced();
  return std::find(said.begin(), said.end(), name) != said.end();
}

TEST(StageHooks, StandInsAnswerNothingAndSaySoOnce) {
  pm::editor::resetStageHooksForTesting();
  pm::editor::StageHooks& h = pm::editor::stageHooks();
  EXPECT_EQ(h.stageView(), nullptr);
  EXPECT_EQ(h.mainStage(), nullptr);
  h.setActiveStage(nullptr);
  h.focusStageWindow();
  EXPECT_EQ(h.hdrOutputState(), 0u);
  // A second call has to give the same null answer as the first.
  EXPECT_EQ(h.stageView(), nullptr);
  for (const char* name : {"stageView", "mainStage", "setActiveStage", "focusStageWindow", "hdrOutputState"})
    EXPECT_TRUE(announced(name)) << name;
}

TEST(StageHooks, InstalledSlotsReplaceOnlyTheirStandIns) {
  // The slots are shared between tests, so this clears whatever an earlier one installed.
  pm::editor::resetStageHooksForTesting();
  NUIStageDelegate stage;
  NUIStageDelegate* activated = nullptr;
  pm::editor::StageHooks hooks;
  hooks.mainStage = [&stage] { return &stage; };
  hooks.setActiveStage = [&activated](NUIStageDelegate* s) { activated = s; };
  hooks.hdrOutputState = [] { return uint32_t(1); };
  pm::editor::installStageHooks(std::move(hooks));
  pm::editor::StageHooks& h = pm::editor::stageHooks();
  EXPECT_EQ(h.mainStage(), &stage);
  h.setActiveStage(&stage);
  EXPECT_EQ(activated, &stage);
  EXPECT_EQ(h.hdrOutputState(), 1u);
  EXPECT_EQ(h.stageView(), nullptr) << "still the stand-in";
  EXPECT_NE(pm::standin::standingIn(h.stageView), nullptr);
  EXPECT_EQ(pm::standin::standingIn(h.mainStage), nullptr);
  // The installed lambdas hold references to stage and activated, which die with this test, so
  // they must not stay in the shared slots.
  pm::editor::resetStageHooksForTesting();
}

} // namespace
