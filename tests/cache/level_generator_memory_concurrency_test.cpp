// SPDX-License-Identifier: GPL-3.0-or-later
// The level generator under its memory budget: a generation waits for memory before it decodes,
// gives it back as its levels are encoded, before their files wait for the disk, fails when the cache stops
// while it waits, and holds none while a develop waits for the engine; the heap's free pages go back to the
// system while the workers work and once they are idle.
#include "cache/level_files.h"
#include "cache_test_support.h"
#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "foundation/atomic_write.h"
#include "service_test_support.h"
#include "tests/decode/fake_develop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace level_generator_memory_test {

using pm::cache::CacheError;
using pm::cache::CacheErrorKind;
using pm::cache::LevelMap;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;

using pm::test::eventually;

// The most the budget had granted when a file write began (the hook runs on the writing thread).
std::atomic<pm::cache::LevelMemoryBudget*> gWatchedBudget{nullptr};
std::atomic<int64_t> gMostGrantedAtWrite{-1};
int noteGrantedAtWrite(pm::AtomicWriteStep step, std::size_t*) {
  if (step != pm::AtomicWriteStep::CreateTemp) return 0;
  if (pm::cache::LevelMemoryBudget* budget = gWatchedBudget.load()) {
    const int64_t now = budget->granted();
    int64_t seen = gMostGrantedAtWrite.load();
    while (now > seen && !gMostGrantedAtWrite.compare_exchange_weak(seen, now)) {
    }
  }
  return 0;
}

class LevelMemoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    pm::decode::detail::resetEngineServicesForTesting();
    pm::decode::detail::resetRawEngineStateForTesting();
    folder = pm::test::makeTempDir("memory");
    impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->startWorkers = false;
    impl->start();
  }
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    gWatchedBudget = nullptr;
    impl->stop();
  }
  std::string photo(const std::string& name, const std::string& size) {
    const std::string path = pm::path::join(folder, name);
    EXPECT_TRUE(pm::cache::test::convert({"-size", size, "plasma:", "-quality", "90", path}));
    return path;
  }
  std::optional<LevelMap> generate(const std::string& path, std::vector<Resolution> levels,
                                   const XMPTransformState& state, CacheError* error) {
    return impl->generateLevels(path, levels, state, nullptr, *error, false);
  }

  std::string folder;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
};

TEST_F(LevelMemoryTest, AGenerationWaitsForMemoryAndGivesItAllBackLevelByLevel) {
  const std::string source = photo("waits.jpg", "1600x1200");
  const XMPTransformState state;
  // Two other workers hold the whole budget: the generation must not decode yet.
  auto held = impl->levelMemory.acquire(impl->levelMemory.capacity() / 2, false);
  auto beside = impl->levelMemory.acquire(impl->levelMemory.capacity() / 2, false);
  std::optional<LevelMap> made;
  CacheError error;
  std::thread worker([&] { made = generate(source, {Resolution::r2048, Resolution::r512}, state, &error); });
  ASSERT_TRUE(eventually([&] { return impl->levelMemory.waiting() == 1; }));
  EXPECT_FALSE(impl->hasUsableLevel(source, Resolution::r2048, state));
  gMostGrantedAtWrite = -1;
  gWatchedBudget = &impl->levelMemory;
  pm::setAtomicWriteFaultHook(&noteGrantedAtWrite);
  held.release();
  beside.release();
  worker.join();
  ASSERT_TRUE(made) << error.message;
  // Each file waits for the disk holding only what the levels still to encode need: at the
  // first write, the 512 level's encoding (of 512 × 384).
  EXPECT_GE(gMostGrantedAtWrite.load(), 0);
  EXPECT_LE(gMostGrantedAtWrite.load(), pm::cache::levelWorkBytesForSize(512, 384));
  EXPECT_TRUE(impl->hasUsableLevel(source, Resolution::r2048, state));
  EXPECT_TRUE(impl->hasUsableLevel(source, Resolution::r512, state));
  EXPECT_EQ(impl->levelMemory.granted(), 0);
  const auto image = pm::cache::readLevelFile(made->at(Resolution::r2048));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1600); // the photo itself, as the largest level
}

TEST_F(LevelMemoryTest, StoppingWhileWaitingForMemoryFailsTheRequest) {
  const std::string source = photo("stopped.jpg", "640x480");
  auto held = impl->levelMemory.acquire(impl->levelMemory.capacity() / 2, false);
  auto beside = impl->levelMemory.acquire(impl->levelMemory.capacity() / 2, false);
  CacheError error;
  std::optional<LevelMap> made;
  std::thread worker([&] { made = generate(source, {Resolution::r256}, XMPTransformState(), &error); });
  ASSERT_TRUE(eventually([&] { return impl->levelMemory.waiting() == 1; }));
  impl->stop();
  worker.join();
  EXPECT_FALSE(made);
  EXPECT_EQ(error.kind, CacheErrorKind::failedToLoadImage);
  EXPECT_EQ(error.message, "the cache is shutting down");
}

TEST_F(LevelMemoryTest, ADevelopWaitingForTheEngineHoldsNoMemory) {
  pm::decode::test::installRecordingDevelop(); // a develop that gives a picture of any file
  const std::string source = pm::path::join(folder, "queued.nef");
  ASSERT_TRUE(pm::test::writeFile(source, std::string(4096, 'r')));
  const XMPTransformState state = impl->currentTransformState(source);
  ASSERT_TRUE(impl->acquireDevelopEngine(source, "", false));
  std::optional<LevelMap> made;
  CacheError error;
  pm::cache::test::CacheWaits waits;
  std::thread worker([&] { made = generate(source, {Resolution::r256}, state, &error); });
  // The engine's holder may need the whole budget; the request behind it must not keep any.
  ASSERT_TRUE(eventually([&] { return waits.engine() >= 1; }));
  EXPECT_EQ(impl->levelMemory.granted(), 0);
  auto all = impl->levelMemory.acquire(impl->levelMemory.capacity(), true);
  EXPECT_TRUE(all);
  all.release();
  impl->releaseDevelopEngine();
  worker.join();
  ASSERT_TRUE(made) << error.message;
  EXPECT_EQ(impl->levelMemory.granted(), 0);
}

TEST_F(LevelMemoryTest, FreePagesGoBackWhileWorkingAndOnceTheWorkersAreIdle) {
  std::atomic<int> released{0};
  double now = 100;
  impl->engineClock = [&] { return now; };
  impl->releaseFreeMemory = [&] { ++released; };
  impl->idleTrimDelay = 0;
  // The first finished item hands pages back at once, and the idle workers once more after.
  impl->finishItem(false, false, "", 0, false);
  ASSERT_TRUE(eventually([&] { return released.load() == 2; }));
  // Within the interval only the idle release comes.
  now = 100.2;
  impl->finishItem(false, false, "", 0, false);
  ASSERT_TRUE(eventually([&] { return released.load() == 3; }));
  // Work that arrives before the idle release is due cancels it.
  now = 101.6;
  impl->idleTrimDelay = 1.0;
  impl->finishItem(false, false, "", 0, false);
  EXPECT_EQ(released.load(), 4);
  pm::cache::BatchCacheWorkItem item;
  item.path = pm::path::join(folder, "queued.jpg");
  item.pathKey = pm::path::key(item.path);
  item.resolutions = {Resolution::r256};
  impl->enqueueBatch(std::move(item));
  // The idle release, once due, finds the work and leaves the pages.
  ASSERT_TRUE(eventually([&] { return !impl->idleTrimPending.load(); }));
  ASSERT_TRUE(pm::cache::test::drainChangeQueue(*impl));
  EXPECT_EQ(released.load(), 4);
}

} // namespace level_generator_memory_test
