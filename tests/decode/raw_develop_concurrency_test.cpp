// SPDX-License-Identifier: GPL-3.0-or-later
// Develop requests on several threads at once: each thread develops under its own engine
// selection, gets it back afterwards, and the system-codec note's path set stays consistent.
#include "decode/raw_develop_request.h"

#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "tests/decode/decode_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(RawDevelopConcurrency, EachThreadDevelopsUnderItsOwnSelection) {
  pm::decode::test::freshEngines(true);
  pm::decode::startRawEngines({"fennic", "", "", false});
  std::atomic<int> mismatches{0};
  pm::decode::DevelopRendererFunctions renderer;
  renderer.JWRawDevelopChainImage =
      [&](const std::string& path, const std::vector<pm::decode::ChainStep>& steps, int32_t, int64_t,
          const void*, int32_t, pm::decode::JWDevelopError& error) -> CGImageRef {
    // The request names its engine in the path: ".../classic-N.nef" or ".../fennic-N.nef".
    const int32_t expected = path.find("classic") != std::string::npos ? 3 : 0;
    if (pm::decode::engine::JWRawThreadDecoderEngine() != expected || steps.size() != 1) ++mismatches;
    error.message = "declined";
    return nullptr;
  };
  pm::decode::installDevelopRendererFunctions(renderer);

  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      pm::decode::engine::JWRawSetThreadDecoderEngine(t); // each thread's own override, kept
      for (int i = 0; i < kRounds; ++i) {
        const bool classic = (i + t) % 2 == 0;
        pm::decode::RawDevelopRequest request;
        request.path = std::string("/p/") + (classic ? "classic-" : "fennic-") + std::to_string(i) + ".nef";
        request.longEdge = 16;
        request.engine = classic ? "classic" : "";
        request.developJson = R"({"cr.adj.0":0.5})";
        pm::decode::RawDevelopResult result;
        if (pm::decode::developRawPreview(request, result) || result.error != "declined") ++mismatches;
        if (pm::decode::engine::JWRawThreadDecoderEngine() != t) ++mismatches;
        pm::decode::systemCodecNote(request);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(pm::decode::detail::systemCodecNotedPathCount(), 2u * kRounds);
}

TEST(RawDevelopConcurrency, TheLastResolutionSetsBothTheEngineAndTheCoreMode) {
  pm::decode::test::freshEngines(true);
  for (int round = 0; round < 20; ++round) {
    std::thread a([] {
      for (int i = 0; i < 50; ++i) pm::decode::applyEnginePreference("classic", "Preferences");
    });
    std::thread b([] {
      for (int i = 0; i < 50; ++i) pm::decode::applyEnginePreference("fennic", "MCP");
    });
    a.join();
    b.join();
    const int32_t mode = pm::decode::detail::standInState().globalMode;
    ASSERT_EQ(mode, pm::decode::currentEngine() == pm::decode::RawEngine::classic ? 3 : 0)
        << "round " << round;
  }
}

} // namespace
