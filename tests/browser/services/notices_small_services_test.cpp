// SPDX-License-Identifier: GPL-3.0-or-later
// The small services other parts of the program ask of the browser: the look test, the utility
// queue, the edited probe, the offline test, the display scale's guard and the first probe's
// hand-over of the remembered selection.
#include "tests/browser/services/notices_fixture.h"

#include "cache/develop_state.h"
#include "model/image_file.h"
#include "model/selection_memory.h"

#include <atomic>

namespace pm::browser::testing {
namespace {

TEST(KnownLook, OnlyBuiltInLooksWithANameAreKnown) {
  for (const auto& [id, name] : pm::cache::builtInLooks()) EXPECT_TRUE(isKnownLook(id)) << id;
  for (const char* id : {"", "BW", "kodak", "bw ", "no-such-look"}) EXPECT_FALSE(isKnownLook(id)) << id;
}

TEST_F(NoticesTest, TheUtilityQueueRunsWorkOnlyWhileRunning) {
  std::atomic<int> ran{0};
  postUtility([&] { ++ran; });
  postUtility({});
  utility->waitUntilIdle();
  EXPECT_EQ(ran.load(), 1);

  services().stopping.store(true);
  postUtility([&] { ++ran; });
  services().stopping.store(false);
  services().utilityQueue = nullptr;
  postUtility([&] { ++ran; }); // no queue: dropped unrun
  services().utilityQueue = utility.get();
  utility->waitUntilIdle();
  EXPECT_EQ(ran.load(), 1);
}

TEST_F(NoticesTest, TheEditedProbeIsReplacedAndTheOfflineTestNeedsAShadow) {
  detail::setEditedProbe([](const pm::model::ImageFile&) { return true; });
  {
    std::lock_guard lock(services().editedProbeLock);
    ASSERT_TRUE(services().editedProbe);
    EXPECT_TRUE(services().editedProbe(pm::model::ImageFile{}));
  }
  detail::setEditedProbe({});
  {
    std::lock_guard lock(services().editedProbeLock);
    EXPECT_FALSE(services().editedProbe);
  }
  EXPECT_FALSE(detail::isShadowedPath("/media/user/CARD/IMG_1.jpg"));
}

TEST_F(NoticesTest, TheBackingScaleWithoutAScaleOrAfterStopTouchesNothing) {
  // Without a scheduler every call returns before reaching one; with 0, a negative scale, NaN
  // or after the stop none is reached either (a scheduler pointer that must not be used).
  services().scheduler = reinterpret_cast<pm::cache::ThumbnailScheduler*>(uintptr_t{0x10});
  for (double scale : {0.0, -1.0, std::nan("")}) detail::setBackingScale(scale);
  services().stopping.store(true);
  detail::setBackingScale(2.0);
  services().scheduler = nullptr;
  services().stopping.store(false);
  detail::setBackingScale(2.0);
}

TEST_F(NoticesTest, TheFirstProbeHandsTheRememberedSelectionOnOnce) {
  const std::string folder = pm::path::normalized(pm::test::makeTempDir("probe"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/IMG_1.jpg", "x"));
  makeModel();
  model->selection().selectImage(folder + "/IMG_1.jpg");
  std::vector<std::string> heard;
  model->selection().onSelectionChanged = [&](const std::optional<std::string>& image,
                                              const std::vector<std::string>& paths) {
    heard.push_back(image.value_or("(none)") + " / " + std::to_string(paths.size()));
  };
  const std::string before = *model->selection().selectedImage() + " / " +
                             std::to_string(model->selection().multiSelection().size());
  probeVolumes();
  // The first call is the hand-over; the model's own restore of the last folder may follow.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], before);
  settle();
  EXPECT_TRUE(services().volumesKnown) << "the probe enumerated the volumes";
}

} // namespace
} // namespace pm::browser::testing
