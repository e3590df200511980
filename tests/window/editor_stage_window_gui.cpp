// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's stage in the real stage window on a private display: opening a JPEG makes the
// editor's stage the current one and it draws; Escape cancels and brings the browser's stage
// back; at the orderly shutdown each stage frees its textures exactly once.
#include "editor/controller_services.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/stage_hooks.h"
#include "foundation/compat/ns_utilities.h"
#include "nui/pmg_runtime.h"
#include "tests/editor/file_host_test_support.h"
#include "tests/support/test_support.h"
#include "tests/window/stage_test_window.h"
#include "win/shell/keys.h"
#include "win/shell/ui_thread.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

struct CountingBrowserStage : NUIStageDelegate {
  int frames = 0, released = 0;
  bool draw(NUIStageView*, NVGcontext*, double, double, double) override {
    ++frames;
    return false;
  }
  void releaseTextures(NUIStageView*) override { ++released; }
};

class CountingEditorStage : public PMEditorWindowStage {
public:
  using PMEditorWindowStage::PMEditorWindowStage;
  int frames = 0, released = 0;
  bool draw(NUIStageView* view, NVGcontext* vg, double w, double h, double scale) override {
    ++frames;
    return PMEditorWindowStage::draw(view, vg, w, h, scale);
  }
  void releaseTextures(NUIStageView* view) override {
    ++released;
    PMEditorWindowStage::releaseTextures(view);
  }
};

TEST(EditorStageWindow, OpenDrawEscapeAndRelease) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string photo = pm::test::makeTempDir("photos") + "/a.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "gradient:gray20-gray80", photo}), 0);

  CountingBrowserStage browser;
  pm::test::StageTestWindow window(1400, 1000);
  const auto opened = window.open(&browser, "Editor stage", 1100, 760);
  if (opened == pm::test::StageTestWindow::Opened::skipped) GTEST_SKIP() << window.why();
  ASSERT_EQ(opened, pm::test::StageTestWindow::Opened::ok) << window.why();
  ns::registerMainThread();
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  // The editor's background jobs hand their results to the UI thread, the one pumping this
  // display, as the program's runtime does; without it they would run on the job's thread, beside
  // the test's.
  ASSERT_TRUE(pm::installUiThread());
  pmg::Hooks ui;
  ui.postMain = [](std::function<void()> work) { pm::runOnUiThread(std::move(work)); };
  pmg::installHooks(ui);

  // The controller's neighbours: no sidecar, the photo on disk, closes run when the test says.
  std::vector<std::function<void()>> posted;
  pm::editor::detail::ControllerServices s;
  s.readSidecarText = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  s.developFromSidecar = [](const std::optional<std::string>&, const std::string&) { return ns::Dict(); };
  s.isReadOnlyPath = [](const std::string&) { return false; };
  s.photoOnDisk = [](const std::string&) { return true; };
  s.browserRunning = [] { return false; };
  s.runOnUiThread = [&posted](std::function<void()> work) { posted.push_back(std::move(work)); };
  pm::editor::detail::installControllerServices(std::move(s));
  // The stage slots as the program fills them, with this test's browser stage.
  pm::editor::StageHooks hooks;
  hooks.stageView = []() -> NUIStageView* { return &pm::stage::stageView(); };
  hooks.mainStage = [&browser]() -> NUIStageDelegate* { return &browser; };
  hooks.setActiveStage = [](NUIStageDelegate* stage) { pm::stage::setCurrentStage(stage); };
  hooks.focusStageWindow = [] { pm::stage::focusStageWindow(); };
  hooks.hdrOutputState = [] { return uint32_t(0); };
  pm::editor::installStageHooks(std::move(hooks));

  CountingEditorStage* editor = nullptr;
  {
    pm::editor::detail::Controller controller([&editor](PMEditorHost* host) {
      auto made = std::make_unique<CountingEditorStage>(host);
      editor = made.get();
      return made;
    });
    controller.renderFunction = [](const std::string&, const ns::Dict&, int64_t, ns::Error*) {
      return host_test::solidImage(96, 64, 180, 120, 60);
    };
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return browser.frames > 0; }, 10s));
    controller.openPhoto(photo);
    EXPECT_TRUE(controller.open);
    EXPECT_EQ(pm::stage::currentStage(), editor);
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return editor->frames > 0; }, 10s))
        << "the editor draws";
    EXPECT_GT(editor->context().frame.viewer.w, 0);
    EXPECT_EQ(editor->context().footerItems.size(), 2u);

    window.xdotool("windowactivate --sync " + window.id());
    pm::stage::focusStageWindow();
    pm::test::pumpMainContext(200ms);
    window.xdotool("key Escape");
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return !posted.empty(); }, 10s)) << "Escape cancels";
    for (auto& work : posted) work();
    posted.clear();
    EXPECT_FALSE(controller.open);
    EXPECT_EQ(pm::stage::currentStage(), &browser);
    const int browserFrames = browser.frames;
    ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return browser.frames > browserFrames; }, 10s));

    pm::stage::releaseStageGraphics();
    EXPECT_EQ(browser.released, 1);
    EXPECT_EQ(editor->released, 1);
    pm::stage::releaseStageGraphics();
    EXPECT_EQ(browser.released, 1);
    EXPECT_EQ(editor->released, 1);
  }
  pm::editor::detail::resetControllerServices();
  pm::editor::resetStageHooksForTesting();
  // What a job still posts now is dropped, never run on its own thread.
  pm::stopUiThread();
}

} // namespace
