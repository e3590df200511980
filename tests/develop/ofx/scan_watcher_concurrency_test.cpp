// SPDX-License-Identifier: GPL-3.0-or-later
// The scan starts the memory watcher with the host's purge: on low memory the render instances
// are destroyed and the live instance is asked to purge its caches.
#include "develop/ofx/instances.h"
#include "develop/ofx/live_instance.h"
#include "develop/ofx/memory_watcher.h"
#include "develop/ofx/render.h"
#include "tests/develop/ofx/ofx_bundles.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ofx_scan_watcher_test {

using namespace ofxtest;
using namespace std::chrono_literals;

// Read by the watcher thread, which outlives every test.
std::atomic<bool> lowMemory{false};

class OfxScanWatcherTest : public OfxSandboxTest {
protected:
  void SetUp() override {
    // Before the fixture's first scan starts the watcher: a fast tick, and memory that turns low
    // when the test says so (3,200,000 kB installed; low below 100,000 kB available).
    jwofx::detail::setWatcherTimingForTesting(5ms, 60s);
    jwofx::detail::setMeminfoSourceForTesting([] {
      return "MemTotal:        3200000 kB\nMemFree:          10000 kB\nMemAvailable:   " +
             std::string(lowMemory.load() ? "50000" : "3000000") + " kB\n";
    });
    OfxSandboxTest::SetUp();
  }
  void TearDown() override {
    lowMemory = false;
    OfxSandboxTest::TearDown();
  }
};

TEST_F(OfxScanWatcherTest, LowMemoryPurgesTheInstancesOfScannedPlugins) {
  Probe p = layProbe("watched", filterPlugin("org.kept"));
  for (const std::string& l : filterPlugin("org.warm")) p.control(l.c_str());
  jwofx::scanPlugins();
  ASSERT_EQ(jwofx::openLiveInstance("org.kept", {}), "");
  std::vector<float> pixels(4, 0.5f);
  ASSERT_EQ(jwofx::hostRenderPlugin("org.warm", pixels.data(), 1, 1, {}), "");
  lowMemory = true;
  pm::test::withinTime("the purge", [&] {
    return pm::test::eventually(
        [&] { return !p.linesWith("org.warm action OfxActionDestroyInstance").empty(); });
  });
  EXPECT_EQ(p.linesWith("org.kept action OfxActionPurgeCaches").size(), 1u);
  EXPECT_TRUE(jwofx::hasLiveInstance("org.kept"));
  std::lock_guard<std::recursive_timed_mutex> lock(jwofx::hostLock);
  EXPECT_EQ(jwofx::findRenderInstance("org.warm"), nullptr);
}

} // namespace ofx_scan_watcher_test
