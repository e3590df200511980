// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store used from several threads at once, and written behind its callers: no change
// is lost from the file.
#include "foundation/atomic_write.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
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

namespace {

using vxjson::JsonValue;

// A write that waits until the test lets it go, counting the writes that reached the disk step.
std::mutex gGateLock;
std::condition_variable gGateChanged;
bool gGateOpen = false;
int gWritesStarted = 0;

int gatedWrite(pm::AtomicWriteStep step, std::size_t*) {
  if (step != pm::AtomicWriteStep::Write) return 0;
  std::unique_lock lock(gGateLock);
  ++gWritesStarted;
  gGateChanged.notify_all();
  gGateChanged.wait(lock, [] { return gGateOpen; });
  return 0;
}

} // namespace

TEST(SettingsConcurrency, WriteBehindNeverMakesTheCallerWaitAndLosesNoChange) {
  const std::string path = pm::test::makeTempDir() + "/settings.json";
  {
    pm::SettingsStore store([path] { return path; });
    store.setWriteBehind(true);
    gGateOpen = false;
    gWritesStarted = 0;
    pm::setAtomicWriteFaultHook(gatedWrite);
    store.set("a", JsonValue::fromNumber(1));
    {
      // The first rewrite is stuck on the disk; the caller has long returned.
      std::unique_lock lock(gGateLock);
      gGateChanged.wait(lock, [] { return gWritesStarted == 1; });
    }
    for (int i = 0; i < 50; ++i) store.set("b", JsonValue::fromNumber(i));
    store.remove("a");
    JsonValue b;
    ASSERT_TRUE(store.get("b", &b)); // readers do not wait for the disk either
    EXPECT_EQ(JsonValue::fromNumber(49), b);
    EXPECT_NE(0, access(path.c_str(), F_OK));
    {
      std::lock_guard lock(gGateLock);
      gGateOpen = true;
    }
    gGateChanged.notify_all();
    store.flush();
    pm::setAtomicWriteFaultHook(nullptr);
    EXPECT_EQ("{\"b\":49}", pm::test::readFile(path));
    EXPECT_EQ(2, gWritesStarted);             // the 51 changes behind the first rewrite joined one more
    store.set("c", JsonValue::fromNumber(3)); // queued when the store goes
  }
  EXPECT_EQ("{\"b\":49,\"c\":3}", pm::test::readFile(path));
}
