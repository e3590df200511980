// SPDX-License-Identifier: GPL-3.0-or-later
// Graph node effects on eight threads at once: the effect table and the blend-mode list made on
// first use by concurrent callers, and nodes of every kind rendered side by side.
#include "develop/graph_node_effects.h"

#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace graph_node_effects_concurrency_test {
namespace {

namespace dv = pm::develop;
using pm::decode::JWChainNodeKind;

dv::RasterRef solid(int w, int h, float v) {
  std::vector<uint16_t> px;
  for (int i = 0; i < w * h; ++i)
    for (float c : {v, v, v, 1.f}) px.push_back(dv::floatToHalf(c));
  return dv::Raster::makeHalf(w, h, std::move(px));
}

TEST(GraphNodeEffectsConcurrency, EightThreadsEvaluateNodesFromFirstUse) {
  constexpr int kThreads = 8, kRounds = 20;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const dv::RasterRef a = solid(40, 70, 0.25f), b = solid(20, 35, 0.125f * float(t % 4));
      for (int i = 0; i < kRounds; ++i) {
        pm::decode::JWRawDevelopChainStep s;
        s.kind = JWChainNodeKind(1 + (t + i) % 4);
        s.blend = std::vector<std::string>{"normal", "add"};
        const dv::RasterRef out = dv::JWGraphEvaluateNode(s, {a, b, a}, a, i % 3, 1, 0, 0);
        if (!out || out->width() != 40 || out->height() != 70) {
          ++wrong;
          continue;
        }
        // Parallel: a + (a - a) + (b - a) + (a - a) = b; layer: a, b added, then a on top as normal;
        // split and combine read the red of a.
        const float want = s.kind == JWChainNodeKind::parallelMixer ? 0.125f * float(t % 4) : 0.25f;
        if (std::fabs(out->valueAt(39, 69, 0) - want) > 1e-3f) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace graph_node_effects_concurrency_test
