// SPDX-License-Identifier: GPL-3.0-or-later
// Level files under concurrent writers and readers; the failure memory under concurrent callers.
#include "cache/level_files.h"
#include "cache/source_readiness.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

namespace cachetest = pm::cache::test;

// Three writers replace the 512 and 256 levels of one photo six times each while two readers keep
// looking, then the final state is checked with all threads gone.
TEST(LevelFilesConcurrency, WritersRaceReadersSeeWholeFiles) {
  std::string root = pm::test::makeTempDir("cache");
  std::string source = pm::path::join(pm::test::makeTempDir("photos"), "race.jpg");
  ASSERT_TRUE(cachetest::convert({"-size", "64x48", "xc:gray", source}));
  pm::cache::LevelFiles files(root);
  pm::cache::LevelFileHooks hooks;
  pm::cache::XMPTransformState state;
  std::string folder = files.entryFolder(source);
  std::filesystem::create_directories(folder);
  // Taken once, before the threads start. The source isn't touched later, so metadata from each
  // writer names the same version and gives no reason to remove a level another writer made.
  auto identity = files.sourceIdentity(source, hooks);
  ASSERT_TRUE(identity);

  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 6; ++i) {
        // Even rounds write 512 and odd ones 256, so each writer ends with three of each and all
        // three compete for the same two stems.
        pm::cache::Resolution level = i % 2 ? pm::cache::Resolution::r256 : pm::cache::Resolution::r512;
        int32_t px = pm::cache::pixelsOf(level);
        std::string error;
        // The height depends on the writer: at 512 it is 256, 257 or 258, so the competing files
        // differ in content.
        std::string written = pm::cache::writeLevel(cachetest::gradientImage(px, px / 2 + w), folder,
                                                    pm::cache::levelStem(level, ""), &error);
        EXPECT_FALSE(written.empty()) << error;
        pm::cache::LevelMetadata metadata;
        metadata.originalModificationDate = identity->modificationTime;
        metadata.cacheCreationDate = pm::time::now();
        metadata.sourceByteSize = identity->byteSize;
        metadata.formatVersion = 4;
        EXPECT_TRUE(files.writeStateMetadata(source, state, metadata, level, hooks, &error)) << error;
      }
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!done.load()) {
        std::string path = pm::cache::findLevelFile(folder, "512");
        if (!path.empty() && pm::path::exists(path) && !pm::cache::readLevelFile(path))
          ++badReads; // a level file that exists reads whole
        // The answer is dropped because either one is possible in mid-race; the call is here to
        // run the check while files are being replaced.
        files.hasUsableLevel(source, pm::cache::Resolution::r256, state, hooks);
        std::this_thread::yield();
      }
    });
  // The writers are the first three threads. They are joined before done is set, and done before
  // the readers are joined, as the readers loop until they see it.
  for (int w = 0; w < 3; ++w) threads[w].join();
  done = true;
  for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_TRUE(files.hasUsableLevel(source, pm::cache::Resolution::r256, state, hooks));
  EXPECT_TRUE(files.hasUsableLevel(source, pm::cache::Resolution::r512, state, hooks));
  for (const std::string& name : pm::test::namesIn(folder))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// Eight threads report 20 failures each for one photo. These 160 reports must count as one block,
// so the stored level stays at 1.
TEST(SourceReadinessConcurrency, ConcurrentFailuresBlockOnce) {
  std::string photo = pm::path::join(pm::test::makeTempDir("photos"), "shared.jpg");
  ASSERT_TRUE(cachetest::convert({"-size", "16x16", "xc:gray", photo}));
  pm::cache::ReadinessServices services;
  services.sourceIdentity = [](const std::string& path) -> std::optional<pm::cache::SourceIdentity> {
    // Size and modification time identify the photo; without either there is no identity rather
    // than a made-up one.
    auto status = pm::path::statusTimes(path);
    if (!status || !status->modificationTime) return std::nullopt;
    return pm::cache::SourceIdentity{*status->modificationTime, status->size};
  };
  services.isUnedited = [](const std::string&) { return true; };
  pm::cache::SourceReadiness readiness(services);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        readiness.noteFailure(photo, 1, "concurrent");
        readiness.failedRecently(photo);
        readiness.checkSourceReady(photo);
      }
    });
  for (auto& t : threads) t.join();
  auto record = readiness.failureRecord(*readiness.failureKeyFor(photo));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, 1) << "one block while it lasts";
  EXPECT_TRUE(readiness.failedRecently(photo));
}

} // namespace
