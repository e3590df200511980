// SPDX-License-Identifier: GPL-3.0-or-later
// Two jobs making levels of one photo at the same time (a grid cell's request beside the folder's
// walk): each keeps what it wrote, every level ends usable, and the cell's level is written
// between the walk's levels instead of after all of them.
#include "cache_test_support.h"
#include "decode/engine_services.h"
#include "foundation/atomic_write.h"
#include "foundation/input_file.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using pm::cache::CacheError;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;

// Opening a photo's metadata takes a while, as on a slow disk: a job that has just written a level
// file reads the stored metadata (to see whether the photo's other levels are of its version) with
// the other job in the middle of its own write.
int slowMetadataOpen(pm::InputFileStep step, const std::string& path, size_t*) {
  if (step == pm::InputFileStep::Open && path.size() > 14 &&
      path.compare(path.size() - 14, 14, "/metadata.json") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the slow disk's open
  return 0;
}

TEST(LevelWrites, TwoJobsOfOnePhotoKeepEachOthersLevels) {
  pm::decode::detail::resetEngineServicesForTesting();
  const std::string folder = pm::test::makeTempDir("pair");
  auto impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
  impl->startWorkers = false;
  impl->start();
  pm::cache::test::LogMark mark;
  pm::setInputFileFaultHook(slowMetadataOpen);
  const std::vector<Resolution> cell = {Resolution::r256};
  const std::vector<Resolution> walk = {Resolution::r2048, Resolution::r1024, Resolution::r512};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const std::string photo = pm::path::join(folder, "p" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(pm::cache::test::convert(
        {"-seed", std::to_string(i + 1), "-size", "900x600", "plasma:", "-quality", "90", photo}));
    const XMPTransformState state = impl->currentTransformState(photo);
    pm::cache::test::Gate gate;
    std::optional<pm::cache::LevelMap> cellMade, walkMade;
    std::thread cellJob([&] {
      CacheError error;
      gate.wait();
      cellMade = impl->generateLevels(photo, cell, state, nullptr, error, false);
    });
    std::thread walkJob([&] {
      CacheError error;
      gate.wait();
      walkMade = impl->generateLevels(photo, walk, state, nullptr, error, false);
    });
    gate.open();
    cellJob.join();
    walkJob.join();
    ASSERT_TRUE(cellMade);
    ASSERT_TRUE(walkMade);
    for (Resolution level : pm::cache::allResolutions())
      EXPECT_TRUE(impl->hasUsableLevel(photo, level, state)) << pm::cache::pixelsOf(level);
    for (const auto& [level, file] : *cellMade) EXPECT_TRUE(pm::path::exists(file)) << file;
    for (const auto& [level, file] : *walkMade) EXPECT_TRUE(pm::path::exists(file)) << file;
  }
  pm::setInputFileFaultHook(nullptr);
  EXPECT_FALSE(mark.has("entry appena scritta NON valida")) << pm::cache::test::logText();
  impl->stop();
}

// The first rename of an atomic write (the walk's first level, its write in progress) tells the
// test and is held until a job has asked to write a level of the same photo, so the ask meets the
// walk's write in progress however slowly either thread runs.
std::atomic<bool> firstRenameSeen{false};
MultiResolutionCache::Impl* heldCache = nullptr;
int holdFirstRename(pm::AtomicWriteStep step, size_t*) {
  if (step != pm::AtomicWriteStep::Rename || firstRenameSeen.exchange(true)) return 0;
  pm::test::eventually([] {
    std::lock_guard lock(heldCache->levelWritesMutex);
    return !heldCache->askedLevelWriters.empty();
  });
  return 0;
}

// Nanoseconds of a file's last change; 0 when it cannot be read.
long long changedAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// A cell asking for a photo the walk is writing gets its level written after the walk's current
// write, not after every level the walk still has to write.
TEST(LevelWrites, AnAskedLevelIsWrittenBetweenTheWalksLevels) {
  pm::decode::detail::resetEngineServicesForTesting();
  const std::string folder = pm::test::makeTempDir("asked");
  auto impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
  impl->startWorkers = false;
  impl->start();
  const std::string photo = pm::path::join(folder, "p.jpg");
  ASSERT_TRUE(
      pm::cache::test::convert({"-seed", "7", "-size", "900x600", "plasma:", "-quality", "90", photo}));
  const XMPTransformState state = impl->currentTransformState(photo);
  firstRenameSeen = false;
  heldCache = impl.get();
  pm::setAtomicWriteFaultHook(holdFirstRename);
  std::optional<pm::cache::LevelMap> cellMade, walkMade;
  std::thread walkJob([&] {
    CacheError error;
    walkMade = impl->generateLevels(photo, {Resolution::r2048, Resolution::r1024, Resolution::r512}, state,
                                    nullptr, error, false, false);
  });
  std::thread cellJob([&] {
    pm::test::eventually([] { return firstRenameSeen.load(); });
    CacheError error;
    cellMade = impl->generateLevels(photo, {Resolution::r256}, state, nullptr, error, false, true);
  });
  walkJob.join();
  cellJob.join();
  pm::setAtomicWriteFaultHook(nullptr);
  heldCache = nullptr;
  ASSERT_TRUE(cellMade);
  ASSERT_TRUE(walkMade);
  const long long cell = changedAt(cellMade->at(Resolution::r256));
  const long long walkLast = changedAt(walkMade->at(Resolution::r512));
  const long long walkMiddle = changedAt(walkMade->at(Resolution::r1024));
  ASSERT_GT(cell, 0);
  EXPECT_LT(cell, walkMiddle) << "the cell's level waited for more than the walk's write in progress";
  EXPECT_LT(cell, walkLast);
  for (Resolution level : pm::cache::allResolutions())
    EXPECT_TRUE(impl->hasUsableLevel(photo, level, state)) << pm::cache::pixelsOf(level);
  impl->stop();
}

} // namespace
