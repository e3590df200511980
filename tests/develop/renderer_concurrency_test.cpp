// SPDX-License-Identifier: GPL-3.0-or-later
// Eight threads rendering at once: each thread's "last develop ran on the GPU" flag follows its
// own renders only, the GPU fall-back is logged once for all of them, and every render gets its
// own picture.
#include "develop/float_half.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "develop/renderer_seams.h"
#include "tests/develop/develop_test_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace renderer_concurrency_test {

using namespace pm::develop;

TEST(RendererConcurrency, EightThreadsKeepTheirOwnGPUFlagAndShareOneFallbackLine) {
  detail::clearRenderSourceCacheForTesting();
  detail::resetRendererFallbackLogForTesting();
  std::atomic<int> gpuCalls{0}, cpuCalls{0};
  auto develop = [](const RasterRef& image, std::vector<uint16_t>& px, int32_t* w, int32_t* h) {
    *w = image->width();
    *h = image->height();
    px.resize(size_t(*w) * size_t(*h) * 4);
    for (int32_t y = 0; y < *h; ++y)
      std::memcpy(px.data() + size_t(y) * size_t(*w) * 4, image->halfRow(y), size_t(*w) * 8);
    return true;
  };
  RendererCalls calls;
  // The GPU develops pictures of even width only; odd ones fall back to the CPU.
  calls.developGPU = [&](const RasterRef& image, const JWAdjustValues&, bool, std::vector<uint16_t>& px,
                         int32_t* w, int32_t* h) {
    ++gpuCalls;
    if (image->width() % 2 != 0) return false;
    return develop(image, px, w, h);
  };
  calls.developCPU = [&](const RasterRef& image, const JWAdjustValues&, bool, std::vector<uint16_t>& px,
                         int32_t* w, int32_t* h) {
    ++cpuCalls;
    return develop(image, px, w, h);
  };
  JWInstallRendererCalls(calls);
  const std::string line =
      "[cameraraw] [JWRawDevelopRenderer] GPU develop unavailable for a 9x4 raster — developing "
      "on the CPU (logged once; see [JWDevelopGPU] lines for the reason)";
  const int before = develop_test_log::logCount(line);

  constexpr int kThreads = 8, kRenders = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRenders; ++i) {
        // Thread t's picture is (8 + (t + i) % 2) wide: even on the GPU, odd through the fall-back.
        const int32_t width = 8 + (t + i) % 2;
        const float value = float(t) / 16.0f;
        std::vector<uint16_t> px(size_t(width) * 4 * 4, floatToHalfSigned(value));
        const JWRawDevelopRenderBase base{Raster::makeHalf(width, 4, std::move(px)), 0};
        JWRawDevelopArgs args = JWChainArgs(ns::Dict());
        args.device = kDeviceGPU;
        std::vector<uint8_t> bytes;
        int32_t w = 0, h = 0;
        if (!JWRawDevelopRenderEncodedF16WithArgs("", args, "", ns::Dict(), &base, 64, bytes, w, h)) {
          ++wrong;
          continue;
        }
        uint16_t first;
        std::memcpy(&first, bytes.data(), 2);
        if (w != width || halfToFloat(first) != value) ++wrong;
        if (JWDevelopUsedGPU() != (width % 2 == 0)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  JWInstallRendererCalls({});

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(gpuCalls.load(), kThreads * kRenders);
  EXPECT_EQ(cpuCalls.load(), kThreads * kRenders / 2);
  EXPECT_EQ(develop_test_log::logCount(line), before + 1);
}

} // namespace renderer_concurrency_test
