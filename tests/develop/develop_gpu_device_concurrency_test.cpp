// SPDX-License-Identifier: GPL-3.0-or-later
// The GPU status line and the proxy measurements from many threads at once.
#include "develop/develop_cpu_twin.h"
#include "develop/develop_gpu_device.h"
#include "develop/develop_measurements.h"
#include "develop/float_half.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pm::develop::develop_gpu_device_concurrency_test {

// Eight threads set the same status 200 times each, so 1600 calls must leave a single log line.
// This holds only if comparing with the old status and logging the new one are one step under
// concurrency.
TEST(DevelopGPUDeviceConcurrency, OneStatusFromManyThreadsIsLoggedOnce) {
  // The string's own address goes into the text, which keeps this status apart from the fixed ones
  // other tests set.
  const std::string status =
      "CPU (concurrent status " + std::to_string(reinterpret_cast<uintptr_t>(&status)) + ")";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) JWDevelopGPUSetStatus(status);
    });
  for (std::thread& t : threads) t.join();
  const std::string log = pm::test::readFile(pm::log::filePath());
  // The closing newline makes the match cover the whole message, not a longer one that begins
  // alike.
  const std::string line = "[gpu] " + status + "\n";
  int n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++n;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(JWDevelopGPUStatus(), status);
}

TEST(DevelopGPUDeviceConcurrency, MeasurementsAreReentrantWithTheirOwnProxyTime) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      // The greys run from 0.1 to 0.6, a step of 0.1 apart and all below 0.9, so a value leaked
      // from another thread misses the 2e-3 tolerance by far.
      const float grey = 0.1f + 0.1f * float(t);
      std::vector<uint16_t> px(size_t(90) * 70 * 4, floatToHalf(grey));
      const RasterRef source = Raster::makeHalf(90, 70, std::move(px));
      for (int i = 0; i < 20; ++i) {
        JWAdjustValues v;
        v.slots[26] = 10; // Whites: the tone white is measured
        // Neighbouring threads start on opposite turns, so measuring and non-measuring calls
        // overlap.
        const bool measure = (i + t) % 2 == 0;
        if (!measure) v.toneWhite = 0.9f;
        const JWAdjustValues out = JWMeasureAdjustValues(v, source, false);
        // The source stores halves, so the expected grey takes the same rounding.
        const float want = measure ? halfToFloat(floatToHalf(grey)) : 0.9f;
        if (std::abs(out.toneWhite - want) > 2e-3f) wrong.fetch_add(1);
        // With the tone white given there is no proxy to measure, and this thread's time must read
        // 0 even while other threads measure.
        if (!measure && JWDevelopThreadTimings().proxyMs != 0.0) wrong.fetch_add(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace pm::develop::develop_gpu_device_concurrency_test
