// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-pass wavelet noise reduction: the CPU driver against its own split and inverse, the
// device driver on the test device against the CPU driver, refusals and failures, the region read.
#include "develop/nr_passes.h"

#include "develop/develop_effects.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/develop/nr_test_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

namespace dv = pm::develop;
using pm::develop::nr_test::typicalParams;
namespace td = pm::develop::gpu_test_device;

// A noisy colour picture: smooth gradients, a hard edge and seeded noise.
dv::RasterRef noisyPicture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.03f);
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // The hard edge lies at half the width: the red and green bases jump there, while blue only
      // has its horizontal ramp.
      const float base = x < w / 2 ? 0.15f : 0.6f;
      const float rgb[3] = {base + 0.3f * float(y) / float(h), base * 0.8f,
                            0.2f + 0.2f * float(x) / float(w)};
      // Clamped at 0, so the source holds no negative colours. The darkest base is green on the
      // left, 0.15 * 0.8 = 0.12, four standard deviations above 0, so the clamp seldom acts and
      // hardly shifts the mean.
      for (int c = 0; c < 3; ++c) p[c] = dv::JWHalfFromFloat(std::max(rgb[c] + noise(rng), 0.0f));
      p[3] = dv::JWHalfFromFloat(1.0f);
    }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

// The slope a halves with each level and the offset b falls to a quarter: at the last level a is
// 0.0004 / 16 = 0.000025 and b is 0.0002 / 256, about 0.0000008. Finer levels therefore get the
// larger thresholds for the same strength.
dv::JWNoiseProfile someProfile() {
  dv::JWNoiseProfile p;
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) {
      p.a[i][c] = 0.0004f / float(1 << i);
      p.b[i][c] = 0.0002f / float(1 << (2 * i));
    }
  p.cells = 100, p.bins = 8;
  return p;
}

// The picture through the quantised split and the inverse, as the drivers store it.
std::vector<uint16_t> splitAndInverse(const dv::RasterRef& img) {
  const size_t n = size_t(img->width()) * size_t(img->height());
  std::vector<float> y(n), cb(n), cr(n);
  dv::JWSplitYCbCr(img->halfPixels().data(), y.data(), cb.data(), cr.data(), n, true);
  std::vector<uint16_t> out(n * 4);
  for (size_t i = 0; i < n; ++i) {
    // The factor 1.3982103 is 1 / 0.7152, so this solves the luma sum for green. The cases with
    // zero allowed steps compare bits, so even an equivalent rearrangement of this line can make
    // them fail.
    const float r = y[i] + cr[i], b = y[i] + cb[i], g = (y[i] - 0.2126f * r - 0.0722f * b) * 1.3982103f;
    out[i * 4] = dv::JWHalfFromFloat(r), out[i * 4 + 1] = dv::JWHalfFromFloat(g);
    out[i * 4 + 2] = dv::JWHalfFromFloat(b), out[i * 4 + 3] = dv::JWHalfFromFloat(1.0f);
  }
  return out;
}

// Fraction of channel values that differ by at most `steps` half-float steps (as ordered bits).
double fractionWithinSteps(std::span<const uint16_t> a, std::span<const uint16_t> b, int steps) {
  // Turns the sign-and-magnitude bits into integers that rise with the value, so a difference
  // counts representable steps. Both zeros map to 0, and 0x0001 and 0x8001 map to 1 and -1, two
  // steps apart.
  auto ordered = [](uint16_t h) { return h & 0x8000 ? -int(h & 0x7FFF) : int(h); };
  size_t ok = 0;
  // Walks the length of the first span, so the second must be at least as long. The first must not
  // be empty either, or the division below is 0 / 0.
  for (size_t i = 0; i < a.size(); ++i) ok += std::abs(ordered(a[i]) - ordered(b[i])) <= steps ? 1 : 0;
  return double(ok) / double(a.size());
}

// Two ways to remove nothing. With both switches off the planes skip the levels, so the result
// must match bit for bit. With a zero profile the levels do run, but with thresholds of 0: the
// details and the last coarse plane add up to the input again, give or take the rounding at each
// level.
TEST(DenoiseCPU, OffOrZeroProfileGivesTheSplitAndInverse) {
  struct Case {
    const char* what;
    int w, h;
    bool luma, chroma;
    bool zeroProfile;
    int steps; // allowed difference in half steps
  } cases[] = {
      {"both off", 300, 200, false, false, false, 0},
      {"both off, one pixel", 1, 1, false, false, false, 0},
      {"zero profile", 200, 130, true, true, true, 2},
      {"zero profile, a 1-pixel row", 77, 1, true, true, true, 2},
  };
  for (const Case& c : cases) {
    // The seed is fixed, so a failure repeats with the same picture.
    const dv::RasterRef img = noisyPicture(c.w, c.h, 5);
    const dv::RasterRef out = dv::JWDenoiseCPU(
        img, nullptr, c.zeroProfile ? dv::JWNoiseProfile{} : someProfile(), typicalParams(c.luma, c.chroma));
    ASSERT_TRUE(out) << c.what;
    ASSERT_EQ(out->width(), c.w);
    const std::vector<uint16_t> ref = splitAndInverse(img);
    if (c.steps == 0) {
      EXPECT_TRUE(std::equal(ref.begin(), ref.end(), out->halfPixels().begin())) << c.what;
    } else {
      // The partial sums are stored in half precision at every level: a few values near 0 move
      // by more steps, never by much.
      EXPECT_GE(fractionWithinSteps(ref, out->halfPixels(), c.steps), 0.999) << c.what;
      for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_NEAR(dv::JWFloatFromHalf(ref[i]), dv::JWFloatFromHalf(out->halfPixels()[i]), 1e-3) << c.what;
    }
  }
}

TEST(DenoiseCPU, ReducesNoiseAndKeepsPlanesThatAreOff) {
  const dv::RasterRef img = noisyPicture(160, 120, 6);
  // Chroma is off, so its two planes should come back unfiltered while luma goes through the
  // levels.
  const dv::RasterRef lumaOnly = dv::JWDenoiseCPU(img, nullptr, someProfile(), typicalParams(true, false));
  ASSERT_TRUE(lumaOnly);
  const size_t n = 160 * 120;
  std::vector<float> y0(n), cb0(n), cr0(n), y1(n), cb1(n), cr1(n);
  dv::JWSplitYCbCr(img->halfPixels().data(), y0.data(), cb0.data(), cr0.data(), n, true);
  dv::JWSplitYCbCr(lumaOnly->halfPixels().data(), y1.data(), cb1.data(), cr1.data(), n, true);
  // The colour planes come back (within rounding); the luma is smoother: its step to the
  // neighbour on the right shrinks on the flat left half.
  double rough0 = 0, rough1 = 0;
  // The edge is at x = 80. The last column visited is 69 and its right neighbour is 70, so no step
  // across the edge enters either sum.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 70; ++x) {
      const size_t i = size_t(y) * 160 + size_t(x);
      // Not an exact match: the output was stored as RGB halves and split again, which rounds the
      // colour planes a second time.
      EXPECT_NEAR(cb1[i], cb0[i], 2e-3f);
      EXPECT_NEAR(cr1[i], cr0[i], 2e-3f);
      rough0 += std::fabs(y0[i + 1] - y0[i]);
      rough1 += std::fabs(y1[i + 1] - y1[i]);
    }
  EXPECT_LT(rough1, 0.6 * rough0);
}

TEST(DenoiseCPU, FailedTileGivesNothing) {
  const dv::RasterRef img = noisyPicture(1100, 600, 7); // 3 × 2 tiles
  // Index 4 is the fifth of six tiles, so the failure is neither the first nor the last tile.
  dv::JWSetDenoiseTileFaultHook([](size_t i) { return i == 4; });
  // One failed tile must void the whole result, so a caller gets a null raster and not a picture
  // with a hole.
  EXPECT_FALSE(dv::JWDenoiseCPU(img, nullptr, someProfile(), typicalParams(true, true)));
  // The hook stays in force between runs; without this the next call would fail as well.
  dv::JWSetDenoiseTileFaultHook({});
  EXPECT_TRUE(dv::JWDenoiseCPU(img, nullptr, someProfile(), typicalParams(true, true)));
  EXPECT_FALSE(dv::JWDenoiseCPU(nullptr, nullptr, someProfile(), typicalParams(true, true)));
}

TEST(DenoiseCPU, FloatSourceIsReadAsHalf) {
  const dv::RasterRef img = noisyPicture(90, 70, 8);
  std::vector<float> f(img->halfPixels().size());
  // Widening a half to float is exact, so rounding back gives the original bits, and the two runs
  // can be compared bit for bit.
  for (size_t i = 0; i < f.size(); ++i) f[i] = dv::JWFloatFromHalf(img->halfPixels()[i]);
  const dv::RasterRef asFloat = dv::Raster::makeFloat(dv::RasterFormat::kRGBAFloat, 90, 70, std::move(f));
  const dv::RasterRef a = dv::JWDenoiseCPU(img, nullptr, someProfile(), typicalParams(true, true));
  const dv::RasterRef b = dv::JWDenoiseCPU(asFloat, nullptr, someProfile(), typicalParams(true, true));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::equal(a->halfPixels().begin(), a->halfPixels().end(), b->halfPixels().begin()));
}

// The first size spans several CPU tiles, so a seam between tiles would show as a difference. The
// last is only 5 rows high, less than the reach of the wider blurs, so edge handling decides most
// of it.
TEST(DenoiseGPU, MatchesTheCPUTilesOnTheTestDevice) {
  td::TestDevice::Counters counters;
  td::TestDevice device({}, &counters);
  struct Case {
    int w, h;
    bool luma, chroma;
  } cases[] = {{1300, 700, true, true}, {100, 70, true, false}, {37, 5, false, true}};
  for (const Case& c : cases) {
    const dv::RasterRef img = noisyPicture(c.w, c.h, 9);
    const dv::RasterRef cpu = dv::JWDenoiseCPU(img, nullptr, someProfile(), typicalParams(c.luma, c.chroma));
    const dv::RasterRef gpu =
        dv::JWDenoiseGPU(&device, img, someProfile(), typicalParams(c.luma, c.chroma), true);
    ASSERT_TRUE(cpu && gpu) << c.w << "x" << c.h;
    // One value in a thousand may be further off. In the first case that is 3640 of 3,640,000
    // values; in the 37 × 5 case there are 740 values, so a single one out of range already fails.
    EXPECT_GE(fractionWithinSteps(cpu->halfPixels(), gpu->halfPixels(), 2), 0.999) << c.w << "x" << c.h;
    // The device's result is RGB with alpha 1, the input not returned as it is.
    EXPECT_EQ(gpu->valueAt(c.w - 1, c.h - 1, 3), 1.0f);
  }
  // The split, five blurs and five steps: eleven surfaces per run.
  EXPECT_EQ(counters.budgetedSurfaces.load(), 3 * 11);
}

TEST(DenoiseGPU, LumaOffKeepsTheInputLuma) {
  td::TestDevice::Counters counters;
  td::TestDevice device({}, &counters);
  const dv::RasterRef img = noisyPicture(120, 80, 10);
  dv::JWNRParams p = typicalParams(false, true);
  // Raised well above the usual strengths so that the change in colour clearly passes the lower
  // bound checked at the end.
  for (float& k : p.chromaK) k = 4.0f;
  const dv::RasterRef out = dv::JWDenoiseGPU(&device, img, someProfile(), p, false);
  ASSERT_TRUE(out);
  const size_t n = 120 * 80;
  std::vector<float> y0(n), cb0(n), cr0(n), y1(n), cb1(n), cr1(n);
  dv::JWSplitYCbCr(img->halfPixels().data(), y0.data(), cb0.data(), cr0.data(), n, false);
  dv::JWSplitYCbCr(out->halfPixels().data(), y1.data(), cb1.data(), cr1.data(), n, false);
  double changed = 0;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_NEAR(y1[i], y0[i], 2e-3f) << i;
    changed += std::fabs(cb1[i] - cb0[i]);
  }
  // Guards against a driver that hands the input back: the luma check above would pass then, but
  // the mean colour change would be near 0.
  EXPECT_GT(changed / double(n), 1e-3);
}

TEST(DenoiseGPU, RefusesWithoutContextOverLimitsAndOnFailedDraws) {
  const dv::RasterRef img = noisyPicture(300, 100, 11);
  td::TestDevice::Counters counters;
  EXPECT_FALSE(dv::JWDenoiseGPU(nullptr, img, someProfile(), typicalParams(true, true), false));
  td::TestDevice fine({}, &counters);
  EXPECT_FALSE(dv::JWDenoiseGPU(&fine, nullptr, someProfile(), typicalParams(true, true), false));

  // The picture is 300 × 100, so each limit is broken by the width alone: 256 is well below it and
  // 299 is one short. The other cases fail when the target is made, drawn or read, and each must
  // end in a null raster.
  struct Case {
    const char* what;
    td::TestDeviceOptions options;
  } cases[] = {
      {"texture limit", {.maxTexture = 256}},
      {"render-target limit", {.maxTarget = 299}},
      {"no render target", {.noRenderTarget = true}},
      {"failed read-back", {.failReadBack = true}},
      {"helper effects not drawn", {.failHelperDraw = true}},
  };
  for (const Case& c : cases) {
    td::TestDevice device(c.options, &counters);
    EXPECT_FALSE(dv::JWDenoiseGPU(&device, img, someProfile(), typicalParams(true, true), false)) << c.what;
  }
  // The CPU still takes a picture the device refuses.
  EXPECT_TRUE(dv::JWDenoiseCPU(img, nullptr, someProfile(), typicalParams(true, true)));
}

// The slots are 0 for the split, 1 for the blur and 2 for the step. A repeated request returns the
// same object, and an index outside 0 to 2 gives null instead of reading past the slots.
TEST(NREffects, SlotsHoldThreeEffects) {
  const dv::HelperEffectRef e0 = dv::JWNREffect(0), e1 = dv::JWNREffect(1), e2 = dv::JWNREffect(2);
  ASSERT_TRUE(e0 && e1 && e2);
  EXPECT_EQ(e0->kind(), dv::DevelopEffectKind::nrYcc);
  EXPECT_EQ(e1->kind(), dv::DevelopEffectKind::nrBlur);
  EXPECT_EQ(e2->kind(), dv::DevelopEffectKind::nrStep);
  EXPECT_EQ(dv::JWNREffect(1), e1);
  EXPECT_FALSE(dv::JWNREffect(3));
  EXPECT_FALSE(dv::JWNREffect(-1));
  EXPECT_EQ(e1->childIndex("curImg"), 0);
  // Only the presence of the four inputs is checked, not their order; a negative index would mean
  // the name was not found.
  for (const char* child : {"curImg", "nxtImg", "accImg", "yccImg"}) EXPECT_GE(e2->childIndex(child), 0);
}

TEST(NREffects, FailedBuildIsReportedOnceAndTheDeviceDeclines) {
  // Only the step effect fails. The split and the blur can still be built, so the device run below
  // has to decline because of one missing effect.
  dv::setDevelopEffectBuildHook([](dv::DevelopEffectKind kind) -> std::optional<std::string> {
    if (kind == dv::DevelopEffectKind::nrStep) return std::string("broken");
    return std::nullopt;
  });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(dv::JWNREffect(2));
  // The second request also gives null but must not print again: the captured text is compared
  // whole, so a repeated line would fail the test.
  EXPECT_FALSE(dv::JWNREffect(2));
  td::TestDevice::Counters counters;
  td::TestDevice device({}, &counters);
  EXPECT_FALSE(
      dv::JWDenoiseGPU(&device, noisyPicture(20, 20, 1), someProfile(), typicalParams(true, true), false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VX-MAC-171] NR SkSL (step): broken\n");
  // The driver has to find out about the missing effect before it makes a surface, so a refusal
  // costs no device memory.
  EXPECT_EQ(counters.budgetedSurfaces.load(), 0);

  // Reading the captured text ended the first capture, so the blur's message needs a new one.
  testing::internal::CaptureStderr();
  dv::setDevelopEffectBuildHook([](dv::DevelopEffectKind) -> std::optional<std::string> { return "bad"; });
  EXPECT_FALSE(dv::JWNRBlurEffect());
  // Removed before the last check, so that tests run later in the same process build their effects
  // normally.
  dv::setDevelopEffectBuildHook({});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[VX-MAC-171] NR SkSL (blur): bad\n");
}

TEST(ReadRegionF16, TableOfRegions) {
  const dv::RasterRef half = noisyPicture(10, 6, 12);
  // The value at (x, y) is 4y + x, so each pixel is distinct and a wrong offset shows. The region
  // at (1, 1) of 3 × 2 must read 5, 6, 7 and then 9, 10, 11.
  const dv::RasterRef grey = dv::Raster::makeFloat(dv::RasterFormat::kGrayFloat, 4, 3,
                                                   std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // A region is taken only if it lies wholly inside. In the 10 × 6 picture, x = 3 with width 7
  // ends exactly at the border and passes, while width 8 goes one past it and is refused, not
  // clipped. Empty regions, negative origins and a null image are refused too.
  struct Case {
    dv::RasterRef image;
    int x, y, w, h;
    bool ok;
  } cases[] = {
      {half, 0, 0, 10, 6, true},  {half, 3, 2, 7, 4, true},  {half, 3, 2, 8, 4, false},
      {half, -1, 0, 2, 2, false}, {half, 0, 0, 0, 3, false}, {nullptr, 0, 0, 1, 1, false},
      {grey, 1, 1, 3, 2, true},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> out;
    EXPECT_EQ(dv::JWReadRegionF16(c.image, nullptr, c.x, c.y, c.w, c.h, out), c.ok) << c.x << "," << c.y;
    if (!c.ok) continue;
    ASSERT_EQ(out.size(), size_t(c.w) * size_t(c.h) * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        // The output is packed at the region's own width, so its rows are c.w pixels apart and not
        // the image's width.
        const uint16_t* p = &out[(size_t(y) * size_t(c.w) + size_t(x)) * 4];
        if (c.image == grey) {
          EXPECT_EQ(dv::JWFloatFromHalf(p[0]), c.image->valueAt(c.x + x, c.y + y, 0));
          // Grey lands in red alone, green stays 0 and alpha is filled with 1; it is not spread
          // over the three colours.
          EXPECT_EQ(p[1], 0);
          EXPECT_EQ(dv::JWFloatFromHalf(p[3]), 1.0f);
        } else {
          // A half source has to arrive with its bits unchanged, so they are compared directly,
          // without conversion to float.
          for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], c.image->halfRow(c.y + y)[(c.x + x) * 4 + k]);
        }
      }
  }
}

} // namespace
