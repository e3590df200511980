// SPDX-License-Identifier: GPL-3.0-or-later
// The portable views' runtime as the stage window installs it: in place before the main stage is
// installed (so timers the grid arms there fire), copying into GTK's clipboard, and work posted
// from a worker running on the UI thread.
#include "browser/grid/grid_view.h"
#include "foundation/compat/ns_utilities.h"
#include "nui/pmg_runtime.h"
#include "tests/window/main_stage_fakes.h"
#include "tests/window/stage_test_window.h"
#include "win/shell/ui_thread.h"
#include "win/window/main_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Opens the main stage in a window the way the shell does (the stage window installs the runtime),
// or says why not.
struct RuntimeWindow {
  pm::test::StageTestWindow window{1024, 768};
  pm::test::StageTestWindow::Opened opened;
  RuntimeWindow() {
    ns::registerMainThread();
    pm::installUiThread();
    opened = window.open(&pm::app::mainStage(), "view runtime", 900, 600);
  }
};

#define PM_OPEN_OR_SKIP(w)                                                                            \
  do {                                                                                                \
    if ((w).opened == pm::test::StageTestWindow::Opened::skipped) GTEST_SKIP() << (w).window.why();   \
    ASSERT_EQ((w).opened, pm::test::StageTestWindow::Opened::ok) << (w).window.why();                 \
  } while (0)

TEST(ViewRuntime, TimersArmedWhileTheMainStageIsInstalledFire) {
  pm::test::ServiceFakes fakes;
  bool hookPresent = false, fired = false;
  std::shared_ptr<pmg::Timer> timer;
  fakes.controllers.duringGridCoordinator = [&] {
    hookPresent = static_cast<bool>(pmg::hooks().postAfter);
    timer = pmg::Timer::schedule(0.05, false, [&](pmg::Timer*) { fired = true; });
  };
  RuntimeWindow w;
  PM_OPEN_OR_SKIP(w);
  pm::stage::installMainStage();
  EXPECT_TRUE(hookPresent) << "the delayed post is installed before the main stage";
  PMNanoGridView& grid = pm::stage::mainGrid();
  ASSERT_NE(grid.storeIdleTrimTimer, nullptr) << "attaching the grid arms its idle trim";
  EXPECT_TRUE(grid.storeIdleTrimTimer->alive);
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return fired; }, 5s));
}

TEST(ViewRuntime, CopiedTextReadsBackFromTheClipboard) {
  pm::test::ServiceFakes fakes;
  RuntimeWindow w;
  PM_OPEN_OR_SKIP(w);
  const std::string text = "IMG_0001.CR3 \xE2\x80\x94 3 \xE2\x98\x85";
  pmg::copyText(text);
  gchar* back = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back), text);
  g_free(back);
}

TEST(ViewRuntime, PostMainFromAWorkerRunsOnTheUiThread) {
  pm::test::ServiceFakes fakes;
  RuntimeWindow w;
  PM_OPEN_OR_SKIP(w);
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> ran{0};
  std::atomic<bool> onUi{true};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; i++)
    workers.emplace_back([&] {
      for (int k = 0; k < 50; k++)
        pmg::postMain([&] {
          if (std::this_thread::get_id() != ui || !ns::isMainThread()) onUi = false;
          ran++;
        });
    });
  for (std::thread& t : workers) t.join();
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return ran.load() == 200; }, 5s));
  EXPECT_TRUE(onUi.load());
}

#undef PM_OPEN_OR_SKIP

} // namespace
