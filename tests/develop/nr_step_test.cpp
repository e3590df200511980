// SPDX-License-Identifier: GPL-3.0-or-later
// The noise-reduction develop step with its passes counted through the test seam: slider
// parameters, when nothing runs, the parameter hash, the CPU memo and the caller's GPU memo on the
// test device, the CPU retry of a refused device pass, the timing line and failures.
#include "develop/nr_step.h"

#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"
#include "develop/develop_step_log.h"
#include "develop/float_half.h"
#include "develop/nr_passes.h"
#include "foundation/log.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/develop/develop_step_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::develop::nr_step_test {

namespace td = pm::develop::gpu_test_device;

using develop_step_test_support::StepTimingScope;

// A step that runs the real passes, counting them, or fails them on request.
struct PassCounter {
  std::atomic<int> cpu{0}, gpu{0};
  std::atomic<bool> failCpu{false}, failGpu{false};
  JWNRParams lastParams;
  void install() {
    JWNRStepPasses p;
    p.cpu = [this](const RasterRef& image, const JWNoiseProfile& profile, const JWNRParams& params) {
      ++cpu;
      lastParams = params;
      return failCpu ? nullptr : JWDenoiseCPU(image, nullptr, profile, params);
    };
    p.gpu = [this](DevelopGPUDevice* context, const RasterRef& image, const JWNoiseProfile& profile,
                   const JWNRParams& params, bool flag) {
      ++gpu;
      lastParams = params;
      return failGpu ? nullptr : JWDenoiseGPU(context, image, profile, params, flag);
    };
    JWInstallNRStepPassesForTesting(std::move(p));
  }
};

class NRStep : public ::testing::Test {
protected:
  void SetUp() override {
    JWNRMemoClearForTesting();
    passes.install();
  }
  void TearDown() override {
    JWInstallNRStepPassesForTesting({});
    JWNRMemoClearForTesting();
  }
  std::vector<std::string> lines() const { return timing.lines(); }
  StepTimingScope timing{120000}; // 12 ms a reading
  PassCounter passes;
};

RasterRef noisy(int32_t w, int32_t h, uint32_t seed) {
  return develop_step_test_support::noisyStepPicture(w, h, seed);
}

JWAdjustValues sliders(float la, float ld, float lc, float ca, float cd, float cs) {
  JWAdjustValues v;
  const float s[6] = {la, ld, lc, ca, cd, cs};
  for (int i = 0; i < 6; ++i) v.slots[size_t(57 + i)] = s[i];
  return v;
}

TEST(NRStepParameters, SlidersGiveTheTwelvePassParameters) {
  struct Case {
    float s[6];
    float p[12];
    bool luma, colour;
  };
  const Case cases[] = {
      {{50, 50, 0, 25, 50, 50},
       {1.425f, 1.4625f, 1.2f, 0.825f, 0.525f, 1.425f, 1.425f, 1.5f, 1.65f, 1.65f, 0.5f, 0.25f},
       true,
       true},
      // Out-of-range sliders are clamped to 0..100; no colour amount, no colour pass.
      {{200, -10, 100, 0, 100, 0}, {4.05f, 2.115f, 0.48f, 0.33f, 0.21f, 0, 0, 0, 0, 0, 0, 0.5f}, true, false},
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},
  };
  for (const Case& c : cases) {
    const JWNRPassParameters p =
        JWNRPassParametersFor(sliders(c.s[0], c.s[1], c.s[2], c.s[3], c.s[4], c.s[5]));
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(p.p[size_t(i)], c.p[i], 1e-5f) << "p" << i << " of " << c.s[0];
    EXPECT_EQ(p.lumaOn, c.luma);
    EXPECT_EQ(p.colourOn, c.colour);
    const JWNRParams k = JWNRParamsFrom(p);
    EXPECT_EQ(k.lumaK[4], p.p[4]);
    EXPECT_EQ(k.chromaK[0], p.p[5]);
    EXPECT_EQ(k.chromaK[4], p.p[9]);
    EXPECT_EQ(k.lumaShape, p.p[10]);
    EXPECT_EQ(k.chromaShape, p.p[11]);
  }
}

TEST(NRStepParameters, HashIsFnv1aOfTheSliderFloats) {
  // FNV-1a of the 24 little-endian bytes, worked out here byte by byte.
  const JWAdjustValues v = sliders(50, 50, 0, 25, 50, 50);
  uint64_t h = 0x14650fb0739d0383ull;
  for (int i = 0; i < 6; ++i) {
    const float f = v.slots[size_t(57 + i)];
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int k = 0; k < 4; ++k) {
      h ^= (bits >> (8 * k)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  EXPECT_EQ(JWNRParameterHash(v), h);
  JWAdjustValues other = v;
  other.slots[12] = 80; // sharpening: not part of the hash
  EXPECT_EQ(JWNRParameterHash(other), h);
}

TEST_F(NRStep, NothingRunsWithoutSourceAmountsOrDetailSection) {
  const RasterRef img = noisy(16, 16, 1);
  JWAdjustValues bypassed = sliders(60, 50, 0, 60, 50, 50);
  bypassed.sectionsBypassed = kBypassDetail;
  EXPECT_FALSE(JWDevelopStepNR(nullptr, sliders(60, 50, 0, 60, 50, 50)));
  EXPECT_FALSE(JWDevelopStepNR(img, bypassed));
  EXPECT_FALSE(JWDevelopStepNR(img, sliders(0.0005f, 50, 0, 0, 50, 50)));
  EXPECT_FALSE(JWDevelopStepNR(img, sliders(0.001f, 50, 0, 0.001f, 50, 50)));
  EXPECT_EQ(passes.cpu + passes.gpu, 0);
  EXPECT_TRUE(JWNRMemoEntries().empty());
  EXPECT_TRUE(lines().empty());
}

TEST_F(NRStep, CpuMemoAnswersRepeatsAndKeepsTheTwoNewest) {
  const RasterRef a = noisy(16, 16, 1), b = noisy(16, 16, 2);
  const JWAdjustValues v = sliders(0, 50, 0, 30, 50, 50);
  const RasterRef first = JWDevelopStepNR(a, v);
  ASSERT_TRUE(first);
  EXPECT_EQ(JWDevelopStepNR(a, v), first);
  EXPECT_EQ(passes.cpu, 1);
  // Another slider of the develop: the same result.
  JWAdjustValues moved = v;
  moved.slots[0] = 1.5f;
  EXPECT_EQ(JWDevelopStepNR(a, moved), first);
  // L detail changes the hash even with L amount 0.
  JWAdjustValues detail = v;
  detail.slots[58] = 10;
  EXPECT_NE(JWDevelopStepNR(a, detail), first);
  EXPECT_EQ(passes.cpu, 2);
  // A third result pushes out the oldest (a with v).
  ASSERT_TRUE(JWDevelopStepNR(b, v));
  EXPECT_EQ(JWNRMemoEntries().size(), 2u);
  EXPECT_EQ(JWNRMemoEntries().front().first, a->uniqueId());
  EXPECT_EQ(JWNRMemoEntries().front().second, JWNRParameterHash(detail));
  JWDevelopStepNR(a, v);
  EXPECT_EQ(passes.cpu, 4);
  // A hit moves its entry to the newest end.
  JWDevelopStepNR(b, v);
  EXPECT_EQ(JWNRMemoEntries().back().first, b->uniqueId());
  EXPECT_EQ(passes.cpu, 4);
}

TEST_F(NRStep, AResultGoesWithItsSource) {
  // A source id is never reused: once the picture has gone its result can never be asked for, and
  // it is a whole picture (a chain's earlier step, a photo closed in the editor).
  RasterRef gone = noisy(16, 16, 1);
  const RasterRef kept = noisy(16, 16, 2);
  const JWAdjustValues v = sliders(0, 50, 0, 30, 50, 50);
  std::weak_ptr<const Raster> goneResult = JWDevelopStepNR(gone, v);
  const RasterRef keptResult = JWDevelopStepNR(kept, v);
  ASSERT_FALSE(goneResult.expired());
  ASSERT_TRUE(keptResult);
  gone.reset();
  EXPECT_FALSE(goneResult.expired()); // the memo still holds it
  // The next develop lets it go before it takes its own memory; the live source's result stays.
  HalfPixelMemory pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(JWDevelopToF16CPUMemory(noisy(8, 8, 3), JWAdjustValues(), false, pixels, &w, &h));
  EXPECT_TRUE(goneResult.expired());
  ASSERT_EQ(JWNRMemoEntries().size(), 1u);
  EXPECT_EQ(JWNRMemoEntries().front().first, kept->uniqueId());
  EXPECT_EQ(JWDevelopStepNR(kept, v), keptResult);
  EXPECT_EQ(passes.cpu, 2);
}

TEST_F(NRStep, TimingLineGoesToThePerfLog) {
  const RasterRef img = noisy(40, 24, 4);
  ASSERT_TRUE(JWDevelopStepNR(img, sliders(50, 50, 0, 25, 50, 50)));
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  const std::string& line = got[0];
  EXPECT_EQ(line.rfind("develop step nr 12 ms (cpu, 40x24, profile ", 0), 0u) << line;
  EXPECT_NE(line.find(" blocks; L 50/50/0 C 25/50/50)"), std::string::npos) << line;
  EXPECT_EQ(line.back(), ')');
  EXPECT_LE(line.size(), 319u);
  // The parameters reached the pass.
  EXPECT_NEAR(passes.lastParams.lumaK[1], 1.4625f, 1e-5f);
  EXPECT_TRUE(passes.lastParams.chromaOn);
  // The same picture again with other sliders: the profile comes from its memo.
  ASSERT_TRUE(JWDevelopStepNR(img, sliders(50, 50, 0, 30, 50, 50)));
  EXPECT_NE(lines().back().find(" ms memo, "), std::string::npos) << lines().back();
}

TEST_F(NRStep, WithoutPerfLogOnlySlowStepsAreLogged) {
  JWSetDevelopPerfLog(nullptr);
  struct Case {
    int64_t stepTicks;
    int seed;
    bool logged;
  };
  const Case cases[] = {{2000000, 5, false}, {2600000, 6, true}}; // 200 ms, 260 ms passes
  for (const Case& c : cases) {
    timing.setStep(c.stepTicks);
    const RasterRef img = noisy(8, 8, uint32_t(c.seed)); // too small to measure: no profile time
    ASSERT_TRUE(JWDevelopStepNR(img, sliders(0, 50, 0, 40, 50, 50)));
    const std::string ms = std::to_string(c.stepTicks / 10000);
    const std::string want = "[VX-MAC-171] develop step nr " + ms + " ms (cpu, 8x8, profile ";
    EXPECT_EQ(pm::test::readFile(pm::log::filePath()).find(want) != std::string::npos, c.logged) << ms;
  }
}

TEST_F(NRStep, FailuresAreLoggedAndNotMemoised) {
  passes.failCpu = true;
  const RasterRef img = noisy(16, 16, 7);
  const JWAdjustValues v = sliders(0, 50, 0, 30, 50, 50);
  EXPECT_FALSE(JWDevelopStepNR(img, v));
  EXPECT_FALSE(JWDevelopStepNR(img, v));
  EXPECT_EQ(passes.cpu, 2);
  EXPECT_TRUE(JWNRMemoEntries().empty());
  ASSERT_EQ(lines().size(), 2u);
  const std::string suffix = ") FAILED: input developed as it is";
  EXPECT_EQ(lines()[0].substr(lines()[0].size() - suffix.size()), suffix);
}

TEST_F(NRStep, GpuMemoRecordAndTheCpuRetryOnTheTestDevice) {
  td::TestDevice::Counters counters;
  td::TestDevice device({}, &counters);
  td::TestDevice other({}, &counters);
  const RasterRef img = noisy(24, 16, 8);
  const JWAdjustValues v = sliders(40, 50, 0, 30, 50, 50);
  JWNRMemo memo;
  const RasterRef first = JWDevelopStepNR(img, v, &device, &memo, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(memo.result, first);
  EXPECT_EQ(memo.context, &device);
  EXPECT_EQ(memo.sourceId, img->uniqueId());
  EXPECT_NE(lines().back().find("(gpu, 24x16, "), std::string::npos) << lines().back();
  // A repeat answers from the caller's record; another flag or device misses it.
  EXPECT_EQ(JWDevelopStepNR(img, v, &device, &memo, true), first);
  EXPECT_EQ(passes.gpu, 1);
  EXPECT_NE(JWDevelopStepNR(img, v, &device, &memo, false), first);
  EXPECT_EQ(passes.gpu, 2);
  JWDevelopStepNR(img, v, &other, &memo, false);
  EXPECT_EQ(passes.gpu, 3);
  EXPECT_EQ(passes.cpu, 0);
  EXPECT_TRUE(JWNRMemoEntries().empty()); // device results stay out of the CPU memo

  // A device that cannot draw the passes: the CPU redoes the step.
  td::TestDeviceOptions failing;
  failing.failHelperDraw = true;
  td::TestDevice refusing(failing, &counters);
  JWInstallNRStepPassesForTesting({}); // the real passes
  JWNRMemo memo2;
  const RasterRef retried = JWDevelopStepNR(img, v, &refusing, &memo2, false);
  ASSERT_TRUE(retried);
  EXPECT_EQ(memo2.result, retried);
  EXPECT_NE(lines().back().find("(cpu (gpu refused), 24x16, "), std::string::npos) << lines().back();
  EXPECT_EQ(lines().back().find("FAILED"), std::string::npos);
  // The device pass and the CPU pass agree on what they denoise.
  const RasterRef onCpu = JWDevelopStepNR(img, v);
  ASSERT_TRUE(onCpu);
  EXPECT_TRUE(
      std::equal(onCpu->halfPixels().begin(), onCpu->halfPixels().end(), retried->halfPixels().begin()));
}

} // namespace pm::develop::nr_step_test
