// SPDX-License-Identifier: GPL-3.0-or-later
// Two exports naming their pictures of one stem in one folder at once.
#include "export/export_files.h"

#include "foundation/crypto.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ExportFreeNamesConcurrency, TwoThreadsOnOneStemNeverShareANameOrTouchAnExistingFileAndLeaveNoPartFile) {
  const std::string dir = pm::test::makeTempDir("race");
  const std::string existing = dir + "/IMG_0001 3.jpg";
  ASSERT_TRUE(pm::test::writeFile(existing, "an earlier export"));
  const std::string digest = pm::crypto::sha256Hex(pm::test::readFile(existing));

  constexpr int kNamesEach = 40;
  std::vector<std::string> names[2];
  std::vector<std::thread> threads;
  for (auto& mine : names)
    threads.emplace_back([&dir, &mine] {
      for (int i = 0; i < kNamesEach; ++i) {
        std::string error;
        const std::string bytes = "picture " + std::to_string(i);
        auto name = pm::exportsvc::writeUnderFreeName(
            dir, "IMG_0001", "jpg", " ", dir + "/IMG_0001.CR3", false,
            [&bytes](const std::string& part, std::string* reason) {
              return pm::exportsvc::writeWholeFile(part, bytes, reason);
            },
            &error);
        mine.push_back(name ? *name : "failed: " + error);
        // The name holds this writer's whole picture, never another's or an empty file.
        if (name) EXPECT_EQ(pm::test::readFile(*name), bytes);
      }
    });
  for (auto& t : threads) t.join();

  std::set<std::string> all;
  for (const auto& mine : names)
    for (const auto& name : mine) EXPECT_TRUE(all.insert(name).second) << "given twice: " << name;
  EXPECT_EQ(all.size(), size_t(2 * kNamesEach));
  EXPECT_FALSE(all.count(existing));
  EXPECT_EQ(pm::crypto::sha256Hex(pm::test::readFile(existing)), digest);
  EXPECT_EQ(pm::test::namesIn(dir).size(), size_t(2 * kNamesEach + 1));
}

} // namespace
