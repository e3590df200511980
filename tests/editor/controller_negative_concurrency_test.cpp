// SPDX-License-Identifier: GPL-3.0-or-later
// Negative Development's measures on their queue while the UI thread goes on: a develop held on
// the queue's worker while another photo opens and converts, and measures posted faster than the
// worker develops them.
#include "tests/editor/negative_test_support.h"

#include <condition_variable>

namespace {

using namespace negative_test;

class NegativeRace : public NegativeTest {
protected:
  std::mutex gate;
  std::condition_variable opened;
  bool held = true;

  void SetUp() override {
    NegativeTest::SetUp();
    // The first develop waits until the test lets it go.
    pm::editor::setDevelopPreviewFunction([this](const std::string&, const ns::Dict&, int64_t,
                                                 std::vector<uint8_t>& pixels, int64_t& w, int64_t& h) {
      if (develops.fetch_add(1) == 0) {
        std::unique_lock<std::mutex> hold(gate);
        opened.wait(hold, [this] { return !held; });
      }
      pixels = filmPicture(100, 100, 0);
      w = h = 100;
      return true;
    });
  }
  void release() {
    {
      std::lock_guard<std::mutex> hold(gate);
      held = false;
    }
    opened.notify_all();
  }
  void TearDown() override {
    release();
    NegativeTest::TearDown();
  }
};

TEST_F(NegativeRace, AMeasureHeldWhileAnotherPhotoConvertsReachesOnlyItsStatusText) {
  controller->openPhoto(kA);
  controller->negativeSetEnabled(true);
  ASSERT_TRUE(pm::test::eventually([&] { return develops.load() != 0; }));
  controller->openPhoto(kB); // A's develop is still running on the worker
  EXPECT_FALSE(controller->negativeBusy);
  controller->negativeSetEnabled(true);
  EXPECT_TRUE(controller->negativeBusy);
  release();
  measureAll();
  EXPECT_EQ(develops.load(), 2);
  ASSERT_TRUE(record()) << "B's own measure converts it: " << controller->negativeStatusText;
  EXPECT_TRUE(record()->converted);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Convert Negative");
  EXPECT_FALSE(sidecars[kA].contains("cr.negative")) << "nothing reaches the photo no longer open";
  EXPECT_EQ(controller->negativeAnalyses.size(), 1u) << "only B's measure is cached";
}

TEST_F(NegativeRace, MeasuresOfManyDevelopsAreAnsweredInOrderAndCachedOnce) {
  release();
  controller->openPhoto(kA);
  std::vector<int> answered;
  for (int i = 0; i < 20; ++i) {
    ns::Dict d = controller->develop;
    pm::editor::detail::writeSlotValues(d, {double(i % 5)});
    controller->negativeMeasure(d, 5, controller->photoGeneration,
                                [&answered, i](const pm::negative::Analysis* analysis, const std::string&) {
                                  if (analysis) answered.push_back(i);
                                });
  }
  measureAll();
  std::vector<int> all(20);
  for (int i = 0; i < 20; ++i) all[size_t(i)] = i;
  EXPECT_EQ(answered, all);
  EXPECT_EQ(controller->negativeAnalyses.size(), 5u);
}

} // namespace
