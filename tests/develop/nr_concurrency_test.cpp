// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelet noise reduction from several threads at once: the pass effects are built once for
// all first callers, and CPU runs (each on the parallel loop) give the same pixels as one alone.
#include "develop/develop_effects.h"
#include "develop/nr_passes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace dv = pm::develop;

// An even count, so in the first test each of the two effects is asked for by three threads.
constexpr int kNRThreads = 6;

// The threads spin on the flag until the last one has been created, so their calls overlap instead
// of running in creation order. The joins finish before this returns, so what the call captured by
// reference outlives the threads, and the results can be read without a lock.
template <class Call> void nrTogether(Call call) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kNRThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      call(t);
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
}

TEST(NRConcurrency, FirstCallersShareOneBuildOfEachPassEffect) {
  // Atomic, because the hook runs on whichever calling thread does the build.
  std::atomic<int> builds{0};
  dv::setDevelopEffectBuildHook([&](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind == dv::DevelopEffectKind::nrBlur || kind == dv::DevelopEffectKind::nrStep) ++builds;
    return std::nullopt;
  });
  std::vector<dv::HelperEffectRef> got(kNRThreads);
  // Threads 0, 2 and 4 ask for effect 1 and threads 1, 3 and 5 for effect 2, so two builds are
  // expected. Each thread writes its own slot.
  nrTogether([&](int t) { got[size_t(t)] = dv::JWNREffect(1 + t % 2); });
  // The hook holds a reference to the local counter, so it goes before the counter does.
  dv::setDevelopEffectBuildHook({});
  EXPECT_EQ(builds.load(), 2);
  for (int t = 0; t < kNRThreads; ++t) {
    ASSERT_TRUE(got[size_t(t)]);
    EXPECT_EQ(got[size_t(t)], got[size_t(t % 2)]);
  }
}

TEST(NRConcurrency, CPURunsAtOnceGiveTheSamePixels) {
  const int w = 600, h = 300; // two tiles by one
  std::vector<uint16_t> px(size_t(w) * h * 4);
  uint32_t s = 12345;
  for (size_t i = 0; i < px.size(); ++i) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    // The low byte gives 0 to 255, so colours run from 0.2 to just under 0.3.
    px[i] = i % 4 == 3 ? dv::JWHalfFromFloat(1.0f) : dv::JWHalfFromFloat(0.2f + float(s & 0xFF) / 2560.0f);
  }
  const dv::RasterRef img = dv::Raster::makeHalf(w, h, std::move(px));
  dv::JWNoiseProfile profile;
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) profile.a[i][c] = 0.001f, profile.b[i][c] = 0.0001f;
  dv::JWNRParams params;
  for (int i = 0; i < 5; ++i) params.lumaK[i] = params.chromaK[i] = 1.0f;
  params.lumaOn = params.chromaOn = true;
  const dv::RasterRef alone = dv::JWDenoiseCPU(img, nullptr, profile, params);
  ASSERT_TRUE(alone);
  std::vector<dv::RasterRef> got(kNRThreads);
  nrTogether([&](int t) { got[size_t(t)] = dv::JWDenoiseCPU(img, nullptr, profile, params); });
  for (const dv::RasterRef& r : got) {
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::equal(r->halfPixels().begin(), r->halfPixels().end(), alone->halfPixels().begin()));
  }
}

} // namespace
