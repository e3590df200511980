// SPDX-License-Identifier: GPL-3.0-or-later
// The orderly shutdown of the stage window's renderer: every stage that was attached (the
// browser's and the editor's share the one renderer) frees its textures exactly once, while the
// renderer still exists.
#include "tests/window/stage_test_window.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

struct ReleaseCountingStage : NUIStageDelegate {
  int attached = 0, frames = 0, released = 0;
  bool rendererAtRelease = true;
  void attach(NUIStageView*, NVGcontext*) override { ++attached; }
  bool draw(NUIStageView*, NVGcontext*, double, double, double) override {
    ++frames;
    return false;
  }
  void releaseTextures(NUIStageView*) override {
    ++released;
    rendererAtRelease = rendererAtRelease && pm::stage::nanoVGContext() != nullptr;
  }
};

TEST(StageRelease, EveryAttachedStageReleasesItsTexturesOnce) {
  ReleaseCountingStage browser, editor, never;
  pm::test::StageTestWindow window(1200, 900);
  const auto opened = window.open(&browser, "Stage release", 500, 400);
  if (opened == pm::test::StageTestWindow::Opened::skipped) GTEST_SKIP() << window.why();
  ASSERT_EQ(opened, pm::test::StageTestWindow::Opened::ok) << window.why();
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return browser.frames > 0; }, 10s));
  // The editor's stage takes over and draws; then the browser's comes back.
  pm::stage::setCurrentStage(&editor);
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return editor.frames > 0; }, 10s));
  pm::stage::setCurrentStage(&browser);
  pm::stage::setCurrentStage(&editor);
  EXPECT_EQ(browser.attached, 1);
  EXPECT_EQ(editor.attached, 1);
  pm::stage::releaseStageGraphics();
  EXPECT_EQ(browser.released, 1);
  EXPECT_EQ(editor.released, 1);
  EXPECT_TRUE(browser.rendererAtRelease);
  EXPECT_TRUE(editor.rendererAtRelease);
  EXPECT_EQ(never.released, 0);
  pm::stage::releaseStageGraphics(); // a second shutdown finds nothing to release
  EXPECT_EQ(browser.released, 1);
  EXPECT_EQ(editor.released, 1);
}

} // namespace
