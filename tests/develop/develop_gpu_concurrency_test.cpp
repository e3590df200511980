// SPDX-License-Identifier: GPL-3.0-or-later
// Develops on several threads at once: each thread's timings are its own, and GPU develops on many
// threads share the one queue and the one context.
#include "develop/develop_gpu.h"

#include "develop/develop_preparation.h"
#include "tests/develop/develop_gpu_test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace pm::develop::develop_gpu_concurrency_test {

using pm::develop::gpu_test_device::TestDevice;
using pm::develop::gpu_test_device::TestDeviceOptions;

class DevelopGPUConcurrency : public ::testing::Test {
protected:
  void SetUp() override {
    JWDevelopGPUResetForTest();
    gpu_test_device::installRestBinders();
    // The preparation records its proxy time as the thread's number and takes as many × 4 ms.
    DevelopPreparationServices services;
    services.prepareSettings = [](const JWAdjustValues& s, const RasterRef&, bool) {
      const float id = s.slots[0] * 10.0f;
      std::this_thread::sleep_for(std::chrono::milliseconds(int(id) * 4)); // the preparation's work
      JWDevelopThreadTimings().proxyMs = id;
      return s;
    };
    JWInstallDevelopPreparationServices(services);
  }
  void TearDown() override {
    JWInstallDevelopGPUContextProvider({});
    JWInstallDevelopBinders({});
    JWInstallDevelopPreparationServices({});
    JWDevelopGPUResetForTest();
  }
};

TEST_F(DevelopGPUConcurrency, TimingsArePerThreadOnTheCpuAndTheGpu) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  constexpr int kThreads = 6;
  std::vector<JWDevelopTimings> cpu(kThreads), gpu(kThreads);
  std::vector<int> ok(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &cpu, &gpu, &ok] {
      JWAdjustValues s;
      s.slots[0] = float(t + 1) / 10.0f; // the thread's number, read back by the preparation
      const RasterRef image = gpu_test_device::ramp(20 + t, 70);
      std::vector<uint16_t> a, b;
      int32_t w = 0, h = 0;
      int good = 0;
      for (int round = 0; round < 3; ++round) {
        good += JWDevelopToF16GPU(image, s, false, a, &w, &h) ? 1 : 0;
        gpu[size_t(t)] = JWDevelopLastTimings();
        good += JWDevelopToF16CPU(image, s, false, b, &w, &h) ? 1 : 0;
        cpu[size_t(t)] = JWDevelopLastTimings();
        good += a == b ? 1 : 0;
      }
      ok[size_t(t)] = good;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(ok[size_t(t)], 9) << t;
    EXPECT_EQ(cpu[size_t(t)].proxyMs, double(t + 1)) << t;
    EXPECT_EQ(gpu[size_t(t)].proxyMs, double(t + 1)) << t;
    EXPECT_GE(cpu[size_t(t)].prepareMs, 4.0 * (t + 1) - 0.5) << t;
    EXPECT_GE(gpu[size_t(t)].prepareMs, 4.0 * (t + 1) - 0.5) << t;
    EXPECT_EQ(cpu[size_t(t)].queueWaitMs, 0.0) << t;
    EXPECT_GE(gpu[size_t(t)].queueWaitMs, 0.0) << t;
    EXPECT_GT(gpu[size_t(t)].renderMs, 0.0) << t;
  }
  EXPECT_EQ(counters.provided.load(), 1);
  EXPECT_EQ(counters.unbudgetedSurfaces.load(), 1); // one self-check
  EXPECT_EQ(counters.budgetedSurfaces.load(), kThreads * 3);
}

// Quiesce while develops are queued: it returns, and every develop after it answers false.
TEST_F(DevelopGPUConcurrency, QuiesceWhileDevelopsRun) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      const RasterRef image = gpu_test_device::ramp(32, 32);
      for (int i = 0; i < 5; ++i) {
        std::vector<uint16_t> px;
        int32_t w = 0, h = 0;
        const bool ok = JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h);
        EXPECT_EQ(ok, !px.empty());
      }
    });
  }
  // The develops have reached the device.
  ASSERT_TRUE(pm::test::eventually([&] { return counters.provided.load() > 0; }));
  JWDevelopGPUQuiesce();
  for (std::thread& th : threads) th.join();
  std::vector<uint16_t> px;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(JWDevelopToF16GPU(gpu_test_device::ramp(8, 8), JWAdjustValues(), false, px, &w, &h));
}

} // namespace pm::develop::develop_gpu_concurrency_test
