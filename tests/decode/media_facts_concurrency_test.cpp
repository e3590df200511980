// SPDX-License-Identifier: GPL-3.0-or-later
// Media facts asked for by many threads at once.
#include "decode/media_facts.h"
#include "foundation/json.h"
#include "tests/decode/media_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Eight threads ask for the facts of one video at the same moment, in three rounds that each start
// with an emptied store and no media.json. Every thread must get the right facts, and the one file
// left in the entry folder must parse as whole facts.
TEST(MediaFactsConcurrency, EightThreadsProbingOneNewFileLeaveAWholeMediaJson) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  const std::string video = pm::decode::test::makeVideo("shared.mp4", "64x48", 0.3);
  const std::string entry = pm::test::makeTempDir("cache") + "/entry";
  const std::string json = entry + "/media.json";
  pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider([&](const std::string&) { return json; });

  for (int round = 0; round < 3; ++round) {
    // With the memory cleared and media.json removed below, nothing from the previous round can
    // answer, so the file is probed again.
    pm::decode::MediaFactsStore::shared().clearForTesting();
    pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider([&](const std::string&) { return json; });
    std::remove(json.c_str());
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        // Each thread counts itself in and spins until all eight have done so, which makes the
        // calls overlap instead of running one after another.
        ++ready;
        while (ready.load() < 8) std::this_thread::yield();
        std::string error;
        const auto facts = pm::decode::mediaFacts(video, &error);
        if (facts && facts->width == 64 && facts->codec == "H.264") ++succeeded;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded.load(), 8);
    const auto stored = pm::decode::mediaFactsFromJson(pm::test::readFile(json));
    ASSERT_TRUE(stored) << pm::test::readFile(json);
    EXPECT_EQ(stored->width, 64);
    EXPECT_EQ(stored->revision, 1);
    // No temporary is left beside it.
    EXPECT_EQ(pm::test::namesIn(entry), (std::vector<std::string>{"media.json"}));
  }
}

} // namespace
