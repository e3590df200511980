// SPDX-License-Identifier: GPL-3.0-or-later
// Lens correction from several threads at once, the first of them building the effect: every
// caller gets the same corrected picture.
#include "develop/float_half.h"
#include "develop/lens_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace lens_correction_concurrency_test {

namespace dv = pm::develop;

TEST(LensCorrectionConcurrency, ConcurrentPassesAgree) {
  constexpr int kThreads = 6, w = 70, h = 150; // three bands each
  std::vector<uint16_t> px(size_t(w) * h * 4);
  // 37 and 101 share no factor, so 101 consecutive values run through 0.00 to 1.00 without a
  // repeat; i = 3 gives 111 % 101 = 10, stored as 0.10.
  for (size_t i = 0; i < px.size(); ++i) px[i] = dv::floatToHalf(float((i * 37) % 101) / 100.0f);
  const dv::RasterRef src = dv::Raster::makeHalf(w, h, std::move(px));
  dv::JWLensCorrection s;
  s.hasDistortion = s.hasTca = s.hasVignetting = true;
  s.distortionModel = JWLensDistortionModel::poly5;
  s.distortion[0] = -0.05f;
  s.distortion[1] = 0.01f;
  s.tcaRed[0] = 1.01f;
  s.vignetting[0] = -0.3f;
  s.distortionAmount = s.tcaAmount = s.vignettingAmount = 1;
  // Holds the started threads back until all exist, so their first calls overlap while the effect
  // may still be unbuilt.
  std::atomic<bool> go{false};
  // Sized before any thread starts: each thread writes only its own element, so no lock is needed.
  std::vector<dv::RasterRef> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      results[size_t(t)] = dv::JWLensCorrectImage(src, s, nullptr);
    });
  go = true;
  for (std::thread& th : threads) th.join();
  for (const dv::RasterRef& r : results) {
    ASSERT_TRUE(r);
    // Getting the input back means the pass did not run; without this check, six fallbacks would
    // agree too.
    ASSERT_NE(r, src);
    EXPECT_TRUE(std::equal(r->halfPixels().begin(), r->halfPixels().end(), results[0]->halfPixels().begin()));
  }
}

} // namespace lens_correction_concurrency_test
