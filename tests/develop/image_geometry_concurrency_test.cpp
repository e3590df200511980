// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry steps from several threads at once, each spreading its own bands: every caller gets
// the picture one caller alone gets.
#include "develop/float_half.h"
#include "develop/image_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace image_geometry_concurrency_test {

namespace dv = pm::develop;

TEST(GeometryConcurrency, ConcurrentStepsAgreeWithOneCaller) {
  constexpr int kThreads = 6, w = 70, h = 150; // three bands each
  std::vector<uint16_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = dv::floatToHalf(float((i * 37) % 101) / 100.0f);
  const dv::RasterRef src = dv::Raster::makeHalf(w, h, std::move(px));
  dv::JWTransformSettings s;
  s.transformVertical = 40;
  s.transformRotate = -3;
  // Thread t runs step t % 3: the warp, the straighten or the turn.
  auto step = [&](int t) -> dv::RasterRef {
    switch (t % 3) {
    case 0:
      return dv::JWTransformWarp(src, s);
    case 1:
      return dv::JWStraightenImage(src, 7.5);
    default:
      return dv::JWOrientImage(src, 7);
    }
  };
  std::vector<dv::RasterRef> alone(3);
  for (int t = 0; t < 3; ++t) alone[size_t(t)] = step(t);
  std::atomic<bool> go{false};
  std::vector<dv::RasterRef> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      results[size_t(t)] = step(t);
    });
  go = true;
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(results[size_t(t)]) << t;
    ASSERT_NE(results[size_t(t)], src) << t;
    const auto a = results[size_t(t)]->halfPixels(), b = alone[size_t(t % 3)]->halfPixels();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "thread " << t;
  }
}

} // namespace image_geometry_concurrency_test
