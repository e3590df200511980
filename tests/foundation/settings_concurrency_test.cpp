// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store used from several threads at once: no change is lost from the file.
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

TEST(SettingsConcurrency, ChangesFromManyThreadsAllReachTheFile) {
  constexpr int kThreads = 4;
  constexpr int kKeysEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < kKeysEach; ++k) {
        const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
        pm::SettingsFile::set(key, vxjson::JsonValue::fromNumber(k));
        vxjson::JsonValue v;
        pm::SettingsFile::get(key, &v);
        if (k % 5 == 0) pm::SettingsFile::remove(key);
      }
    });
  }
  for (auto& t : threads) t.join();

  vxjson::JsonValue file;
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(pm::SettingsFile::path()), &file));
  EXPECT_EQ(size_t(kThreads * (kKeysEach - kKeysEach / 5)), file.members.size());
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysEach; ++k) {
      const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
      const vxjson::JsonValue* v = file.find(key);
      if (k % 5 == 0) {
        EXPECT_EQ(nullptr, v) << key;
      } else {
        ASSERT_NE(nullptr, v) << key;
        EXPECT_EQ(double(k), v->number);
      }
    }
  }
}
