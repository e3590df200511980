// SPDX-License-Identifier: GPL-3.0-or-later
// One key press handed to the stage window as the keyboard would: the command table first, then
// the current stage's keyDown and keyUp.
#include "tests/support/test_support.h"
#include "tests/window/stage_test_window.h"
#include "win/shell/commands.h"
#include "win/shell/keys.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each key event as a short string, so that one vector comparison checks the keys, their
// order, repeats ("r") and Shift, Ctrl or Alt ("m"). The test presses keys on a real stage window
// while command handlers log the ids they are asked to run. Each press must then show up in just
// one of the two logs.
struct KeyRecordingStage : NUIStageDelegate {
  std::vector<std::string> keys;
  bool keyDown(NUIStageView*, const NUIKeyEvent& e) override {
    keys.push_back(
        "down:" + std::to_string(e.keyCode) + (e.isRepeat ? "r" : "") +
        (e.modifierFlags & (pm::keys::kShiftFlag | pm::keys::kCtrlFlag | pm::keys::kAltFlag) ? "m" : ""));
    return true;
  }
  bool keyUp(NUIStageView*, const NUIKeyEvent& e) override {
    keys.push_back("up:" + std::to_string(e.keyCode));
    return true;
  }
};

TEST(StagePressKey, PlainKeysReachTheStageAndShortcutsTheirCommand) {
  // Must come before the window is opened, since the refusal is expected only while there is no
  // stage.
  EXPECT_FALSE(pm::stage::pressKey(pm::keys::vk::right)) << "no stage yet";
  KeyRecordingStage stage;
  pm::test::StageTestWindow window(800, 600);
  const auto opened = window.open(&stage, "Press key", 300, 200);
  if (opened == pm::test::StageTestWindow::Opened::skipped) GTEST_SKIP() << window.why();
  ASSERT_EQ(opened, pm::test::StageTestWindow::Opened::ok) << window.why();
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  std::vector<std::string> ran;
  pm::app::setStageCommandHandlers(
      [](const std::string&, pm::app::CommandState& state) {
        // Every command is reported as enabled, so a key with a shortcut is not held back by the
        // program's state.
        state.enabled = true;
        return true;
      },
      [&](const std::string& id) {
        ran.push_back(id);
        return true;
      });
  // Shift held by the user does not travel with the press.
  pm::keys::setModifierFlags(pm::keys::kShiftFlag);
  ASSERT_TRUE(pm::stage::pressKey(pm::keys::vk::right));
  const std::string right = std::to_string(pm::keys::macKeyCode(pm::keys::vk::right, 0, true));
  // No "m" after the code: the event carried no modifier although Shift is set, and the next check
  // shows that Shift is still set afterwards.
  EXPECT_EQ(stage.keys, (std::vector<std::string>{"down:" + right, "up:" + right}));
  EXPECT_EQ(pm::keys::currentModifierFlags(), pm::keys::kShiftFlag);
  EXPECT_TRUE(ran.empty());

  stage.keys.clear();
  ASSERT_TRUE(pm::stage::pressKey(pm::keys::vk::f11));
  EXPECT_EQ(ran, std::vector<std::string>{"view.fullScreen"});
  EXPECT_TRUE(stage.keys.empty()) << "the command took the key";
  // The handlers hold a reference to the local ran, so they are taken out before it goes away.
  pm::app::setStageCommandHandlers({}, {});
}

} // namespace
