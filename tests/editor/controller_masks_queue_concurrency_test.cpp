// SPDX-License-Identifier: GPL-3.0-or-later
// The masks queue under load: the range picture, a dust search, a spot source and a
// visualisation posted together run one at a time and in order (on whichever shared thread the
// queue is lent), and none of their completions touches a photo opened after they were posted.
#include "editor/spot_list_json.h"
#include "tests/editor/controller_spots_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace spots_test;

using MasksQueue = SpotsTest;

const std::string kSpot = "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01}]";

TEST_F(MasksQueue, OneJobAtATimeInOrder) {
  std::atomic<int> inside{0}, most{0};
  std::mutex lock;
  std::vector<std::string> order;
  const PMEditorRenderFunction fake = pictures.function();
  controller->pictureDevelop = [&](const std::string& path, const ns::Dict& develop, int64_t size,
                                   ns::Error* error) -> CGImageRef {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15)); // the develop's work
    CGImageRef image = fake(path, develop, size, error);
    --inside;
    return image;
  };
  controller->dustDetector = [&](CGImageRef, double) {
    std::lock_guard<std::mutex> guard(lock);
    order.push_back("dust");
    return std::vector<std::vector<double>>{};
  };
  openWith("[]");
  for (int round = 0; round < 3; ++round) {
    controller->prepareMaskPixels();
    controller->findDust(spotLayer);
    controller->editorMaskSetSpots_layer_undoName(kSpot, spotLayer, "Add Spot");
    controller->editorSpotVisualize_threshold_region_aspect(spotLayer, 40, CGRect{0, 0, 1, 1}, 1.5);
    pm::editor::detail::masksQueue().post([&] {
      std::lock_guard<std::mutex> guard(lock);
      order.push_back("marker");
    });
  }
  drain();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"dust", "marker", "dust", "marker", "dust", "marker"}));
  // One range picture (one key) and three of each other job: until a search ends the stored list
  // is still empty, so each hand-over searches; only the last one's result stands.
  EXPECT_EQ(pictures.count(), 10u);
  EXPECT_EQ(logCount("spot source dropped: the spots changed meanwhile"), 2u);
  EXPECT_EQ(pme::maskPixelSourceKey(), controller->maskPixelKey());
  EXPECT_TRUE(pm::editor::spotHasSource(spotsNow(), 0));
  EXPECT_EQ(std::count(spotStage->tool.begin(), spotStage->tool.end(),
                       "viz " + spotLayer + " 64x33 " + std::to_string(64 * 33 * 4)),
            3);
}

TEST_F(MasksQueue, NoCompletionTouchesAPhotoOpenedAfterItsJob) {
  controller->dustDetector = [](CGImageRef, double) {
    return std::vector<std::vector<double>>{{0.5, 0.5, 0.01}};
  };
  pictures.hold();
  openWith("[]");                  // the snapshot of a chain with a colour range asks for the picture
  controller->prepareMaskPixels(); // under way already
  controller->findDust(spotLayer);
  controller->editorMaskSetSpots_layer_undoName(kSpot, spotLayer, "Add Spot");
  controller->editorSpotVisualize_threshold_region_aspect(spotLayer, 40, CGRect{0, 0, 1, 1}, 1.5);
  ASSERT_TRUE(pictures.waitForCalls(1));
  // The same layer id on the next photo: only the path tells the photos apart.
  const std::string layer = spotLayer;
  sidecars[kB] = developWithLayers("[]");
  sidecars[kB].set("pm.chain", ns::Any(sidecars[kA].get("pm.chain").stringValue()));
  spotLayer = layer;
  controller->openPhoto(kB);
  settle();
  const size_t messages = spotStage->messages.size();
  const size_t tool = spotStage->tool.size();
  pictures.release();
  drain();
  // A's four jobs, and the range picture of B that B's own snapshot asks for.
  EXPECT_EQ(pictures.count(), 5u);
  EXPECT_EQ(undoCount(), 0u);
  EXPECT_EQ(spotsNow(), "[]");
  EXPECT_EQ(spotStage->messages.size(), messages);
  EXPECT_EQ(spotStage->tool.size(), tool);
  EXPECT_EQ(pme::maskPixelSourceKey(), controller->maskPixelKey()) << "B's own picture, never A's";
  EXPECT_EQ(logCount("SPOTS: dust"), 0u);
  EXPECT_EQ(logCount("MASKS: a.jpg — range masks' stand-in in"), 0u);
  EXPECT_EQ(logCount("MASKS: b.jpg — range masks' stand-in in"), 1u);
  EXPECT_EQ(controller->pendingMaskPixelKey, "");
}

} // namespace
