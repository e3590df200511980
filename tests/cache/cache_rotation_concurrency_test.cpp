// SPDX-License-Identifier: GPL-3.0-or-later
// Rotations on the cache's rotation queues: level requests for a photo being rotated wait until
// it ends, and two rotations of one photo (one of them in the background) run one after the other.
#include "cache_test_support.h"
#include "rotation_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using pm::cache::CacheResult;
using pm::cache::Lane;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;
using pm::cache::test::Counter;
using pm::cache::test::Gate;
using pm::cache::test::Quadrant;

thread_local bool tDispatching = false;

class CacheRotationQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = pm::test::makeTempDir("turns");
    photo = pm::path::join(folder, "p.jpg");
    other = pm::path::join(folder, "q.jpg");
    for (const std::string& file : {photo, other})
      ASSERT_TRUE(pm::cache::test::convert({"-size", "600x400", "plasma:", file}));
  }
  void TearDown() override {
    gate.open();
    if (impl) impl->stop();
  }
  // Every sidecar write waits at the gate when holdWrites is set.
  void make() {
    auto config = pm::cache::test::plainConfig();
    config.dispatchToUi = [](std::function<void()> task) {
      tDispatching = true;
      task();
      tDispatching = false;
    };
    config.hooks.writeOrientation = [this](const std::string& path, std::optional<int32_t> code,
                                           std::string* e) {
      note("write " + std::to_string(code.value_or(1)));
      writing.add();
      if (holdWrites) gate.wait();
      return pm::cache::test::writeSidecarOrientation(path, code, e);
    };
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->startWorkers = false;
    impl->start();
  }
  void note(const std::string& what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  }
  std::vector<std::string> noted() {
    std::lock_guard lock(mutex);
    return order;
  }

  pm::cache::test::SidecarPlanner planner;
  std::string folder, photo, other;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
  std::atomic<bool> holdWrites{true};
  Gate gate;
  Counter writing;
  std::mutex mutex;
  std::vector<std::string> order;
};

TEST_F(CacheRotationQueueTest, RequestsForThePhotoWaitUntilItsRotationEnds) {
  make();
  const XMPTransformState before = impl->currentTransformState(photo);
  pm::cache::test::seedLevels(*impl, photo, before, {Resolution::r256, Resolution::r512},
                              pm::cache::test::quadrantImage(600, 400));
  pm::cache::test::seedLevels(*impl, other, before, {Resolution::r256},
                              pm::cache::test::quadrantImage(600, 400));
  Counter answered;
  bool dispatched = false;
  impl->applyNondestructiveRotation(
      photo, 1, false, [this] { note("before write"); },
      [&](bool ok, const std::string& message) {
        dispatched = tDispatching;
        note(ok && message.empty() ? "rotated" : "failed: " + message);
        answered.add();
      });
  ASSERT_TRUE(writing.waitFor(1));

  std::string single, batch256;
  impl->generateCache(
      photo, Resolution::r256, Lane::visible, 0, false,
      [&](CacheResult r) {
        single = r.path;
        note("single");
        answered.add();
      },
      0);
  impl->generateAllCachesInBatch(photo, {Resolution::r256, Resolution::r512}, Lane::visible, 0, false,
                                 nullptr, [&](const pm::cache::LevelMap& map) {
                                   if (map.count(Resolution::r256)) batch256 = map.at(Resolution::r256);
                                   note("batch " + std::to_string(map.size()));
                                   answered.add();
                                 });
  // Another photo is answered at once.
  std::string otherLevel;
  impl->generateCache(
      other, Resolution::r256, Lane::visible, 0, false, [&](CacheResult r) { otherLevel = r.path; }, 0);
  EXPECT_FALSE(otherLevel.empty());
  {
    std::lock_guard lock(impl->rotationMutex);
    ASSERT_EQ(impl->deferredUntilRotated.count(pm::path::key(photo)), 1u);
    EXPECT_EQ(impl->deferredUntilRotated[pm::path::key(photo)].size(), 2u);
  }
  EXPECT_EQ(answered.value(), 0);

  gate.open();
  ASSERT_TRUE(answered.waitFor(3));
  EXPECT_EQ(noted(), (std::vector<std::string>{"before write", "write 6", "rotated", "single", "batch 2"}));
  EXPECT_TRUE(dispatched);
  // The parked requests ran as if just made: they found the turned levels of the new state.
  const XMPTransformState after = impl->currentTransformState(photo);
  ASSERT_EQ(after.orientation, 6);
  EXPECT_EQ(single, impl->cachedLevelPath(photo, Resolution::r256, after));
  EXPECT_EQ(batch256, single);
  std::lock_guard lock(impl->rotationMutex);
  EXPECT_TRUE(impl->rotatingSources.empty());
  EXPECT_TRUE(impl->deferredUntilRotated.empty());
}

TEST_F(CacheRotationQueueTest, TwoRotationsOfOnePhotoRunOneAfterTheOther) {
  make();
  const XMPTransformState before = impl->currentTransformState(photo);
  pm::cache::test::seedLevels(*impl, photo, before, {Resolution::r512},
                              pm::cache::test::quadrantImage(600, 400));
  Counter answered;
  pm::cache::test::CacheWaits waits;
  for (bool background : {false, true})
    impl->applyNondestructiveRotation(photo, 1, background, nullptr, [&](bool ok, const std::string&) {
      EXPECT_TRUE(ok);
      answered.add();
    });
  ASSERT_TRUE(writing.waitFor(1));
  // The first write is held until the second rotation, on the other queue, waits at the photo's
  // exclusion (or, were it not held there, has read the develop state before the first one's
  // write and asks to write too).
  ASSERT_TRUE(pm::test::eventually([&] { return waits.sameRotation() >= 1 || writing.value() >= 2; }));
  holdWrites = false;
  gate.open();
  ASSERT_TRUE(answered.waitFor(2));
  EXPECT_EQ(noted(), (std::vector<std::string>{"write 6", "write 3"}));
  // The second turned the first one's levels: half a turn in all.
  const XMPTransformState after = impl->currentTransformState(photo);
  ASSERT_EQ(after.orientation, 3);
  auto image = pm::cache::readLevelFile(impl->cachedLevelPath(photo, Resolution::r512, after));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 512);
  const std::vector<Quadrant> halfTurn{Quadrant::white, Quadrant::blue, Quadrant::red, Quadrant::green};
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(pm::cache::test::quadrantColour(*image, q), halfTurn[q]) << "quarter " << q;
}

} // namespace
