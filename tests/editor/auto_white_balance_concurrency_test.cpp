// SPDX-License-Identifier: GPL-3.0-or-later
// The auto white-balance queue: measurements run one at a time in the order asked, each
// completion on the UI thread, and none of them touches a photo opened meanwhile.
#include "editor/auto_white_balance.h"
#include "editor/develop_function.h"
#include "model/work_queues.h"
#include "tests/editor/controller_test_support.h"

#include <atomic>

using namespace controller_test;

namespace {

class AutoWhiteBalanceQueue : public ControllerTest {
protected:
  std::atomic<int> running{0}, most{0}, calls{0};
  std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> onUiThread{false};

  void SetUp() override {
    ControllerTest::SetUp();
    pm::editor::DevelopRenderers r;
    r.request = [this](const std::string&, const ns::Dict&, int64_t, ns::Error*) -> CGImageRef {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      if (std::this_thread::get_id() == ui) onUiThread = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the develop's work
      ++calls;
      --running;
      return host_test::solidImage(64, 48, 200, 160, 120);
    };
    pm::editor::setDevelopRenderersForTesting(std::move(r));
  }
  void TearDown() override {
    pm::editor::autoWhiteBalanceQueue().waitUntilIdle();
    ControllerTest::TearDown();
    pm::editor::setDevelopRenderersForTesting({});
  }
};

} // namespace

TEST_F(AutoWhiteBalanceQueue, MeasurementsRunOneAtATimeOffTheUiThread) {
  controller->openPhoto(kA);
  settle();
  for (int i = 0; i < 6; ++i) controller->editorAutoWhiteBalance();
  pm::editor::autoWhiteBalanceQueue().waitUntilIdle();
  settle();
  EXPECT_EQ(calls.load(), 6);
  EXPECT_EQ(most.load(), 1);
  EXPECT_FALSE(onUiThread.load());
  // Six equal results: one step, the others only refresh.
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  EXPECT_EQ(controller->autoWhiteBalance.size(), 2u);
}

TEST_F(AutoWhiteBalanceQueue, NoCompletionTouchesAPhotoOpenedMeanwhile) {
  controller->openPhoto(kA);
  settle();
  for (int i = 0; i < 3; ++i) controller->editorAutoWhiteBalance();
  controller->openPhoto(kB); // before any completion ran on the UI thread
  pm::editor::autoWhiteBalanceQueue().waitUntilIdle();
  settle();
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(controller->path, kB);
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_TRUE(controller->autoWhiteBalance.empty());
  EXPECT_FALSE(controller->develop.contains("cr.adj.n"));
}
