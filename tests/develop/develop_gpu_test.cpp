// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the develop's GPU entry over test devices, and of the CPU twin it falls back to.
#include "develop/develop_gpu.h"

#include "develop/develop_effects.h"

#include "develop/delivery.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_kernel.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/node_key_entry.h"
#include "foundation/compat/cg_image.h"
#include "foundation/log.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pm::develop::develop_gpu_test {

using pm::develop::gpu_test_device::TestDevice;
using pm::develop::gpu_test_device::TestDeviceOptions;

// Occurrences of `text` in the log written since `from`.
int logCount(size_t from, const std::string& text) {
  // The whole log is read again on each call and searched from the byte offset `from`, held to the
  // log's size. The text may be any part of a line, so a test can give only the start of a message
  // whose end varies.
  const std::string log = pm::test::readFile(pm::log::filePath());
  int n = 0;
  for (size_t at = log.find(text, std::min(from, log.size())); at != std::string::npos;
       at = log.find(text, at + text.size()))
    ++n;
  return n;
}

// The size in bytes serves as a mark: passed to logCount later, it leaves out what earlier tests
// or earlier rounds of a loop wrote.
size_t logSize() {
  return pm::test::readFile(pm::log::filePath()).size();
}

// Counts the settings preparations of the develops that follow (each is what a develop did
// before it could know whether a device draws).
std::shared_ptr<std::atomic<int>> countPreparations() {
  // The count is shared between the installed service and the test, so it stays valid for
  // whichever of the two lasts longer. The service hands the settings back unchanged, so counting
  // does not alter the picture.
  auto count = std::make_shared<std::atomic<int>>(0);
  DevelopPreparationServices services;
  services.prepareSettings = [count](const JWAdjustValues& settings, const RasterRef&, bool) {
    ++*count;
    return settings;
  };
  JWInstallDevelopPreparationServices(services);
  return count;
}

// The provider, binders, preparation services and GPU state are all process-wide. The fixture
// clears them on both sides of a test, so that a device or a failed self-check remembered from one
// test does not decide the next.
class DevelopGPU : public ::testing::Test {
protected:
  void SetUp() override {
    pm::log::write("test", "start");
    // Taken after the line above is written, so the mark lies behind everything logged before the
    // test's own work.
    mark_ = logSize();
    JWDevelopGPUResetForTest();
    JWInstallDevelopGPUContextProvider({});
    gpu_test_device::installRestBinders();
  }
  void TearDown() override {
    JWInstallDevelopGPUContextProvider({});
    JWInstallDevelopBinders({});
    JWInstallDevelopPreparationServices({});
    JWDevelopGPUResetForTest();
  }
  // Log size in bytes at the start of the test, used as the `from` of logCount.
  size_t mark_ = 0;
};

// With no provider the build's own start-up refuses. Three develops must each clear the stale
// pixels and sizes they are given, while the reason is logged by the first one alone.
TEST_F(DevelopGPU, WithoutDeviceEveryCallAnswersFalseAndTheReasonIsLoggedOnce) {
  const RasterRef image = gpu_test_device::ramp(40, 20);
  const auto prepared = countPreparations();
  for (int i = 0; i < 3; ++i) {
    std::vector<uint16_t> px = {1, 2, 3};
    int32_t w = 7, h = 7;
    EXPECT_FALSE(JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h));
    EXPECT_TRUE(px.empty());
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(logCount(mark_, "[JWDevelopGPU] no GPU context (no GPU develop back end in this build) — develop "
                            "stays on the CPU"),
            1);
  // A develop asks for the device before it prepares anything for one.
  EXPECT_EQ(prepared->load(), 0);
  // This overload returns the pixels themselves, so an empty vector is its way of saying that
  // nothing was drawn.
  EXPECT_TRUE(JWShadeF16GPU(JWDevelopShaderFor(image, JWAdjustValues(), false), 40, 20).empty());
}

TEST_F(DevelopGPU, RefusesAnEmptyImageWithoutAskingForAContext) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  std::vector<uint16_t> px = {1};
  int32_t w = 3, h = 3;
  EXPECT_FALSE(JWDevelopToF16GPU(nullptr, JWAdjustValues(), false, px, &w, &h));
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(w + h, 0);
  // The missing image is refused before the provider is called, so such a request never starts a
  // device.
  EXPECT_EQ(counters.provided.load(), 0);
}

// The twin draws every pixel the kernel gives, in its own row, whatever band it falls in, with the
// stored rounding (sign kept).
TEST_F(DevelopGPU, CpuTwinStoresEveryKernelPixelWithTheSignKept) {
  const RasterRef image = gpu_test_device::ramp(37, 150, -0.5f); // three bands, the last partial
  JWAdjustValues settings;
  settings.slots[0] = 0.7f; // Exposure, which the test binders pass on
  std::vector<uint16_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(JWDevelopToF16CPU(image, settings, false, px, &w, &h));
  ASSERT_EQ(w, 37);
  ASSERT_EQ(h, 150);
  ASSERT_EQ(px.size(), size_t(37) * 150 * 4);
  const DevelopShader shader = JWDevelopShaderFor(image, settings, false);
  ASSERT_TRUE(shader);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The kernel is sampled at pixel centres: pixel (0, 0) is asked for at (0.5, 0.5). Sampling
      // at whole coordinates would compare other positions than the ones the twin draws.
      const Vec4f v = developPixel(*shader, Vec2f{float(x) + 0.5f, float(y) + 0.5f});
      // Rows are packed without padding, four halves to a pixel: pixel (2, 1) of this 37 wide
      // picture starts at (37 + 2) * 4 = 156.
      const uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      ASSERT_EQ(p[0], floatToHalfSigned(v.r)) << x << "," << y;
      ASSERT_EQ(p[1], floatToHalfSigned(v.g)) << x << "," << y;
      ASSERT_EQ(p[2], floatToHalfSigned(v.b)) << x << "," << y;
      ASSERT_EQ(p[3], floatToHalf(1.0f)) << x << "," << y;
    }
  }
  // Exposure reached the kernel: the brightest red is 2^0.7 times the source's.
  const float top = halfToFloat(px[(size_t(0) * 37 + 36) * 4]);
  // Pixel 36 of row 0 is the last of the first row. 2^0.7 is about 1.62, so a source red of 0.5
  // would come out near 0.81; the tolerance leaves room for the rounding to halves.
  EXPECT_NEAR(top, image->valueAt(36, 0, 0) * std::exp2(0.7f), 0.01f);
}

// With the key on and no key bound the kernel hands its unclamped input through, so the output
// must carry the source's negative values with their sign.
TEST_F(DevelopGPU, CpuTwinKeepsTheSignOfNegativeOutput) {
  DevelopBinders b = gpu_test_device::restBinders();
  // The rest binder is copied out first, because `b.setUniforms` is replaced on the next line and
  // the new function still has to call it. The key is switched on after it, so the rest values
  // cannot overwrite it.
  auto inner = b.setUniforms;
  b.setUniforms = [inner](DevelopEffectBuilder& builder, const JWAdjustValues& s, float scale) {
    inner(builder, s, scale);
    builder.setUniform("uKeyOn", 1.0f);
  };
  JWInstallDevelopBinders(b);
  const RasterRef image = gpu_test_device::ramp(9, 70, -2.0f);
  std::vector<uint16_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(JWDevelopToF16CPU(image, JWAdjustValues(), false, px, &w, &h));
  ASSERT_EQ(px.size(), image->halfPixels().size());
  int negatives = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    // The halves are compared bit for bit, which also tells -0 from +0; a comparison as floats
    // would not.
    ASSERT_EQ(px[i], image->halfPixels()[i]) << i;
    negatives += halfToFloat(px[i]) < 0 ? 1 : 0;
  }
  EXPECT_EQ(negatives, 5 * 70); // red is below 0 in the first five columns
}

TEST_F(DevelopGPU, CpuTwinRefusesAMissingImageAndRecordsItsTimings) {
  std::vector<uint16_t> px = {9};
  int32_t w = 1, h = 1;
  EXPECT_FALSE(JWDevelopToF16CPU(nullptr, JWAdjustValues(), false, px, &w, &h));
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(w + h, 0);
  ASSERT_TRUE(JWDevelopToF16CPU(gpu_test_device::ramp(64, 64), JWAdjustValues(), false, px, &w, &h));
  const JWDevelopTimings t = JWDevelopLastTimings();
  // The CPU develop passes through no queue, so its wait is exactly 0. The other steps may be too
  // short to measure, but drawing 64 x 64 pixels must show some time.
  EXPECT_EQ(t.queueWaitMs, 0.0);
  EXPECT_GE(t.prepareMs, 0.0);
  EXPECT_GE(t.shaderMs, 0.0);
  EXPECT_GT(t.renderMs, 0.0);
  const RasterRef r = JWDevelopToF16CPURaster(gpu_test_device::ramp(5, 3), JWAdjustValues(), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width(), 5);
  EXPECT_EQ(r->height(), 3);
  // The raster form has no sizes to clear and reports failure as a null raster.
  EXPECT_FALSE(JWDevelopToF16CPURaster(nullptr, JWAdjustValues(), false));
}

// Whether the mapping that holds `p` was advised into huge pages ("hg" among its VmFlags).
bool advisedHuge(const void* p) {
  // In smaps a header line with the address range opens each mapping and its fields follow,
  // VmFlags among them. The reader remembers whether the last header covered the address and
  // answers at that mapping's flags.
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    // A header is a hex range with a dash whose first space comes before any colon, as in
    // "7f00-7f10 rw-p 0 00:00 0". Field lines have the colon first. One such as "AnonHugePages:"
    // does begin with a hex digit, but has no dash after it.
    if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // The end of a range is exclusive: an address equal to `to` belongs to the next mapping.
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      // The added space lets " hg " match when the flag stands last on its line.
      return (line + " ").find(" hg ") != std::string::npos;
    }
  }
  // Reached when no mapping holds the address or the list cannot be read, so the answer then is
  // the same as for small pages.
  return false;
}

// The CPU develop asks for its output's memory once its source is let go, in the pages the source
// gave back: small pages after a source held in small pages (the RAW helper's shared memory, a
// vector), so that the draw writes into the pages just freed; huge pages otherwise. What it writes
// does not depend on it.
TEST(DevelopCPUMemory, TheOutputTakesThePagesItsSourceGaveBack) {
  // A trial mapping of 4 MiB asks the kernel whether it takes the huge page advice at all. Where
  // it refuses, advisedHuge could never answer true and the cases below would say nothing, so the
  // test is skipped.
  void* probe = mmap(nullptr, size_t(4) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool canAdvise = madvise(probe, size_t(4) << 20, MADV_HUGEPAGE) == 0;
  munmap(probe, size_t(4) << 20);
  if (!canAdvise) GTEST_SKIP() << "no transparent huge pages in this kernel";
  constexpr int32_t kW = 1024, kH = 512; // 4 MiB of halves: where pixel memory asks for huge pages
  // Scattered values between 0.2 and 0.25 give the noise reduction something to work on, and
  // depend only on the index, so both kinds of source hold the same picture.
  auto value = [](size_t i) { return floatToHalf(0.2f + 0.05f * float((i * 2654435761u) % 97) / 97.0f); };
  auto inVector = [&] {
    std::vector<uint16_t> pixels(size_t(kW) * kH * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? floatToHalf(1.0f) : value(i);
    return Raster::makeHalf(kW, kH, std::move(pixels));
  };
  // Same pixels as inVector, but written straight into memory the raster allocates itself; at this
  // size that memory is in huge pages.
  auto inHugePages = [&] {
    return Raster::makeHalfFilled(kW, kH, [&](uint16_t* pixels) {
      for (size_t i = 0; i < size_t(kW) * kH * 4; ++i)
        pixels[i] = (i % 4 == 3) ? floatToHalf(1.0f) : value(i);
    });
  };
  JWAdjustValues denoised;
  denoised.slots[57] = 20; // luminance noise reduction: the shader reads its copy, not the source
  // Small output pages are expected only when the source is in small pages, nobody else holds it
  // and the shader does not read it. Each of the other three cases breaks one of these conditions
  // and expects huge pages.
  struct Case {
    const char* what;
    bool hugeSource, keptElsewhere;
    const JWAdjustValues* settings;
    bool hugeOutput;
  } cases[] = {
      {"a source in small pages, handed over and let go", false, false, &denoised, false},
      {"the same source still held by its caller", false, true, &denoised, true},
      {"a source in huge pages, let go", true, false, &denoised, true},
      {"a source the shader itself reads", false, false, nullptr, true},
  };
  const JWAdjustValues plain;
  std::vector<uint16_t> first;
  for (const Case& c : cases) {
    RasterRef source = c.hugeSource ? inHugePages() : inVector();
    ASSERT_TRUE(source) << c.what;
    // Checks the premise of the case: if the source were in the wrong kind of pages, the result
    // for the output would prove nothing.
    EXPECT_EQ(source->inHugePages(), c.hugeSource) << c.what;
    // A second reference keeps the source alive through the develop, so its pages are not given
    // back in time for the output.
    const RasterRef kept = c.keptElsewhere ? source : nullptr;
    HalfPixelMemory pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(
        JWDevelopToF16CPUMemory(std::move(source), c.settings ? *c.settings : plain, false, pixels, &w, &h))
        << c.what;
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    EXPECT_EQ(advisedHuge(pixels.get()), c.hugeOutput) << c.what;
    // The case with plain settings is not denoised and so gives another picture; only the denoised
    // outputs are compared with each other.
    if (c.settings != &denoised) continue;
    const std::vector<uint16_t> out(pixels.get(), pixels.get() + size_t(kW) * kH * 4);
    if (first.empty()) {
      first = out;
    } else {
      EXPECT_EQ(out, first) << c.what;
    }
  }
}

// A source nothing else holds, whose owner lets its pixels be written (the RAW helper's shared
// memory), lends them to the develop's output: the output is the same as in memory of its own, and
// the pixels go back to their owner once, when the output goes, also through an image.
TEST(DevelopCPUMemory, ASourceLetGoLendsItsPixelsToTheOutput) {
  constexpr int32_t kW = 64, kH = 48;
  std::vector<uint16_t> values(size_t(kW) * kH * 4);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] =
        (i % 4 == 3) ? floatToHalf(1.0f) : floatToHalf(0.1f + 0.6f * float((i * 2654435761u) % 89) / 89.0f);
  int released = 0;
  // Address of the block handed out last, compared with the output's address to see whether the
  // pixels were lent.
  uint16_t* block = nullptr;
  auto lendable = [&] {
    block = static_cast<uint16_t*>(std::malloc(values.size() * 2));
    std::copy(values.begin(), values.end(), block);
    // The release function captures this copy and not `block`, which the next call overwrites;
    // otherwise an earlier raster would free a later one's memory.
    uint16_t* own = block;
    return Raster::adoptHalfReleasing(
        kW, kH, own,
        [&released, own] {
          ++released;
          std::free(own);
        },
        true);
  };
  JWAdjustValues denoised;
  denoised.slots[57] = 20; // luminance noise reduction: the shader reads its copy, not the source
  denoised.slots[0] = 0.7f;
  HalfPixelMemory reference;
  int32_t w = 0, h = 0;
  // This source is an ordinary vector with no owner to give it back to, so the result is drawn
  // without lending and serves as the reference for all three ways below.
  ASSERT_TRUE(JWDevelopToF16CPUMemory(Raster::makeHalf(kW, kH, values), denoised, false, reference, &w, &h));
  const std::vector<uint16_t> want(reference.get(), reference.get() + values.size());

  HalfPixelMemory pixels;
  ASSERT_TRUE(JWDevelopToF16CPUMemory(lendable(), denoised, false, pixels, &w, &h));
  // The same address shows that the output was written over the source's own pixels. Nothing is
  // released yet, because the output now holds the block and gives it back at the reset below.
  EXPECT_EQ(pixels.get(), block);
  EXPECT_EQ(released, 0);
  EXPECT_EQ(std::vector<uint16_t>(pixels.get(), pixels.get() + values.size()), want);
  pixels.reset();
  EXPECT_EQ(released, 1);

  // Still held by its caller: not lent, and not given back by the develop.
  RasterRef kept = lendable();
  // A second reference is passed and `kept` stays here. Writing into the pixels would change a
  // picture that its holder may still read, so the output must have its own memory.
  ASSERT_TRUE(JWDevelopToF16CPUMemory(RasterRef(kept), denoised, false, pixels, &w, &h));
  EXPECT_NE(pixels.get(), block);
  EXPECT_EQ(std::vector<uint16_t>(pixels.get(), pixels.get() + values.size()), want);
  kept.reset();
  // The second release comes from `kept` letting go, not from the develop; the output's own memory
  // does not count.
  EXPECT_EQ(released, 2);

  // Lent pixels made into an image are copied first (the image's data is freed with free).
  ASSERT_TRUE(JWDevelopToF16CPUMemory(lendable(), denoised, false, pixels, &w, &h));
  ASSERT_EQ(pixels.get(), block);
  CGImageRef image = JWExtendedLinearImageFromF16Memory(std::move(pixels), kW, kH);
  ASSERT_NE(image, nullptr);
  // The block goes back to its owner as soon as the image has its copy, while the image is still
  // alive.
  EXPECT_EQ(released, 3);
  // The bytes are held by a reference of their own, so they can still be read after the image is
  // released on the next line.
  CFRef<const __CFData> bytes(CGDataProviderCopyData(image->provider));
  CFRelease(image);
  ASSERT_TRUE(bytes);
  const auto* data = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(bytes.get()));
  EXPECT_EQ(std::vector<uint16_t>(data, data + values.size()), want);
}

TEST_F(DevelopGPU, UnsetBindersBindTheSettingsAndTheMaskChild) {
  // Takes away the test binders from SetUp, so that the develop's own binding of settings and mask
  // is what runs.
  JWInstallDevelopBinders({});
  const RasterRef image = gpu_test_device::ramp(8, 8);
  JWAdjustValues settings;
  settings.slots[0] = 2.0f;
  DevelopShader shader;
  for (int i = 0; i < 2; ++i) shader = JWDevelopShaderFor(image, settings, false);
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->u.uExposure, 2.0f);
  EXPECT_EQ(shader->u.uWB.g, 1.0f);
  EXPECT_EQ(shader->u.uSrcPerCanvas, 1.0f); // the mask child's binder: one source pixel per canvas pixel
  EXPECT_EQ(shader->u.uSrcSize.x, 8.0f);
  EXPECT_FLOAT_EQ(shader->u.kLum.g, 0.7152f);
  EXPECT_TRUE(shader->child(DevelopChildSlot::src).bound());
  EXPECT_TRUE(shader->child(DevelopChildSlot::maskTex).bound()); // the placeholder
  // With no curve set, the slot holds the shared placeholder itself and not an equal copy, so the
  // kernel has something to sample in every slot checked here.
  EXPECT_EQ(shader->child(DevelopChildSlot::curveTex).image, developPlaceholderRaster());
  // The search runs from the start of the log and not from mark_, so a line written by earlier
  // work in this process would be found too.
  EXPECT_EQ(logCount(0, "stand-in: JWSetDevelopUniforms"), 0);
  EXPECT_EQ(logCount(0, "stand-in: JWSetDevelopMaskChild"), 0);
}

// Sharpening (slot 12) of 40 or noise reduction (slots 57 and 60) of 10 needs linear sampling of
// the source; a sharpening of 0.001 is still too little and stays nearest. Bypassing the detail
// section turns 40 back to nearest, while bypassing the basic section changes nothing.
TEST_F(DevelopGPU, SourceSamplingFollowsSharpeningNoiseReductionAndTheDetailBypass) {
  struct Case {
    int slot;
    float value;
    int bypass;
    ChildSampling want;
  } cases[] = {
      {12, 0.0f, 0, ChildSampling::nearest},
      {12, 0.001f, 0, ChildSampling::nearest},
      {12, 40.0f, 0, ChildSampling::linear},
      {57, 10.0f, 0, ChildSampling::linear},
      {60, 10.0f, 0, ChildSampling::linear},
      {12, 40.0f, kBypassDetail, ChildSampling::nearest},
      {12, 40.0f, kBypassBasic, ChildSampling::linear},
  };
  JWSetSeparateNoiseReductionStep(false); // keep `src` the image itself
  const RasterRef image = gpu_test_device::ramp(8, 8);
  for (const Case& c : cases) {
    JWAdjustValues s;
    s.slots[size_t(c.slot)] = c.value;
    s.sectionsBypassed = c.bypass;
    const DevelopShader shader = JWDevelopShaderFor(image, s, false);
    ASSERT_TRUE(shader);
    const DevelopChild& src = shader->child(DevelopChildSlot::src);
    EXPECT_EQ(src.image, image) << c.slot;
    EXPECT_EQ(src.tiling, ChildTiling::decal);
    EXPECT_EQ(src.sampling, c.want) << "slot " << c.slot << " = " << c.value << " bypass " << c.bypass;
  }
  // TearDown does not touch this process-wide setting, so it is switched back on here for the
  // tests that follow.
  JWSetSeparateNoiseReductionStep(true);
}

TEST_F(DevelopGPU, CeilingKernelOnlyForAnHdrCeilingAbove399) {
  struct Case {
    uint8_t hdr;
    float ceiling;
    bool want;
  } cases[] = {{1, 4.0f, true}, {1, 3.99f, false}, {0, 8.0f, false}, {1, NAN, false}, {1, INFINITY, true}};
  for (const Case& c : cases) {
    JWAdjustValues s;
    s.hdr = c.hdr;
    s.hdrCeiling = c.ceiling;
    EXPECT_EQ(JWDevelopUsesCeilingVariant(s), c.want) << int(c.hdr) << " " << c.ceiling;
    const DevelopShader shader = JWDevelopShaderFor(gpu_test_device::ramp(4, 4), s, false);
    ASSERT_TRUE(shader);
    // The built shader has to agree with the predicate, since callers may ask either one.
    EXPECT_EQ(shader->ceilingVariant, c.want);
  }
}

TEST_F(DevelopGPU, ACeilingVariantThatDidNotBuildLeavesThePlainEffectServing) {
  // Before the process's slots first build: the ceiling's build fails, the plain one succeeds.
  pm::develop::setDevelopEffectBuildHook(
      [](pm::develop::DevelopEffectKind kind) -> std::optional<std::string> {
        // An error text from the hook makes that kind's build fail; nullopt lets it go on.
        if (kind == pm::develop::DevelopEffectKind::ceiling) return std::string("test: no shoulders");
        return std::nullopt;
      });
  JWAdjustValues s;
  // These settings ask for the ceiling kernel, HDR with 8 being above the limit of 4, so a plain
  // shader can only come from the fallback.
  s.hdr = 1;
  s.hdrCeiling = 8.0f;
  const DevelopShader shader = JWDevelopShaderFor(gpu_test_device::ramp(4, 4), s, false);
  // The hook is removed before the first assertion, so a failure here cannot leave it installed
  // for later tests.
  pm::develop::setDevelopEffectBuildHook(nullptr);
  ASSERT_TRUE(shader);
  EXPECT_FALSE(shader->ceilingVariant);
}

TEST_F(DevelopGPU, HighlightBaseIsComputedOnlyWhenAskedFor) {
  std::vector<RasterRef> bases;
  DevelopBinders b = gpu_test_device::restBinders();
  auto inner = b.setMaskChild;
  // Wraps the rest binder to record the base it is given, then passes the call on, so the shader
  // is still built as usual.
  b.setMaskChild = [&bases, inner](DevelopEffectBuilder& builder, const RasterRef& base, int32_t w,
                                   int32_t h) {
    bases.push_back(base);
    return inner(builder, base, w, h);
  };
  JWInstallDevelopBinders(b);
  const RasterRef image = gpu_test_device::ramp(300, 40);
  ASSERT_TRUE(JWDevelopShaderFor(image, JWAdjustValues(), true));
  ASSERT_TRUE(JWDevelopShaderFor(image, JWAdjustValues(), false));
  ASSERT_EQ(bases.size(), 2u);
  ASSERT_TRUE(bases[0]);
  // The base is a reduced picture: the 300 wide source comes down to 256. When it is not asked
  // for, the binder still runs but gets a null base.
  EXPECT_EQ(bases[0]->width(), 256);
  EXPECT_FALSE(bases[1]);
  EXPECT_FALSE(JWDevelopShaderFor(nullptr, JWAdjustValues(), false));
}

// The self-check against devices that draw right, slightly wrong, not at all or fail on the way.
TEST_F(DevelopGPU, SelfCheckPassesTheTwinAndFailsEveryDeviceThatDiffers) {
  struct Case {
    const char* name;
    TestDeviceOptions options;
    const char* error; // null: passes
  };
  TestDeviceOptions exact;
  TestDeviceOptions offBy2;
  // The tolerance is 1/64, or 0.015625. An offset of 0.02 lies above it and must fail, while the
  // 0.01 further down lies below and must pass.
  offBy2.offsetPixel = 0.02f;
  TestDeviceOptions noDraw;
  noDraw.skipDraw = true;
  TestDeviceOptions nan;
  nan.nanPixel = true;
  TestDeviceOptions noTarget;
  noTarget.noRenderTarget = true;
  TestDeviceOptions noRead;
  noRead.failReadBack = true;
  TestDeviceOptions slightly;
  slightly.offsetPixel = 0.01f;
  const Case cases[] = {
      {"exact", exact, nullptr},
      {"within 1/64", slightly, nullptr},
      {"off by 0.02", offBy2,
       "the GPU develop differs from the CPU reference (worst 0.0200): kDevelopSkSL did not compile or run "
       "as on "
       "the CPU on this device"},
      {"magenta left", noDraw, "the GPU develop differs from the CPU reference (worst "},
      {"NaN", nan, "the GPU develop produced non-finite pixels"},
      {"no target", noTarget, "no RGBA F16 render target on this device"},
      {"read-back", noRead, "the GPU read-back failed"},
  };
  for (const Case& c : cases) {
    TestDevice::Counters counters;
    TestDevice device(c.options, &counters);
    std::string error;
    const bool ok = JWDevelopGPUSelfCheck(device, &error);
    EXPECT_EQ(ok, c.error == nullptr) << c.name << ": " << error;
    if (c.error) {
      // The error has to begin with the expected text. A case whose worst value is not fixed gives
      // only the part before the number.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
      EXPECT_LE(error.size(), 159u);
    }
    // The check draws into one surface outside the budget, and makes it even when drawing or
    // reading back fails later. Only the device without a render target has none to count.
    if (!c.options.noRenderTarget) {
      EXPECT_EQ(counters.unbudgetedSurfaces.load(), 1) << c.name;
    }
  }
  // Two devices pass, the exact one and the one off by 0.01, and each pass is logged.
  EXPECT_EQ(logCount(mark_,
                     "[JWDevelopGPU] self-check passed: kDevelopSkSL on test device matches the CPU (worst "),
            2);
}

// A failed check is remembered: of three develops only the first asks for a context, which is then
// abandoned, and the others answer false without another check or another line. Both a wrong pixel
// and a device that draws nothing are tried.
TEST_F(DevelopGPU, FailedSelfCheckIsLoggedAbandonsTheContextAndIsNotAskedAgain) {
  for (const bool magenta : {false, true}) {
    // Without the reset the second round would meet the failure remembered from the first and
    // never reach its own device.
    JWDevelopGPUResetForTest();
    TestDeviceOptions options;
    if (magenta)
      options.skipDraw = true;
    else
      options.offsetPixel = 0.02f;
    TestDevice::Counters counters;
    JWInstallDevelopGPUContextProvider(gpu_test_device::provider(options, &counters));
    const size_t mark = logSize();
    const RasterRef image = gpu_test_device::ramp(30, 10);
    const auto prepared = countPreparations();
    for (int i = 0; i < 3; ++i) {
      std::vector<uint16_t> px;
      int32_t w = 0, h = 0;
      EXPECT_FALSE(JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h));
      EXPECT_TRUE(px.empty());
    }
    EXPECT_EQ(counters.provided.load(), 1);
    EXPECT_EQ(counters.abandoned.load(), 1);
    EXPECT_EQ(prepared->load(), 0) << magenta;
    // The self-check's own surface is outside the budget, so 0 here means that no picture was ever
    // drawn on the failed device. Its cache limit is not set either.
    EXPECT_EQ(counters.budgetedSurfaces.load(), 0);
    EXPECT_EQ(counters.cacheLimit.load(), 0u);
    EXPECT_EQ(
        logCount(mark,
                 "[JWDevelopGPU] self-check failed (the GPU develop differs from the CPU reference (worst "),
        1)
        << magenta;
    // Only the pixel offset gives a known worst value, 0.0200. For the device that draws nothing
    // the line is checked up to the number.
    if (!magenta) {
      EXPECT_EQ(logCount(mark,
                         "self-check failed (the GPU develop differs from the CPU reference (worst 0.0200): "
                         "kDevelopSkSL did not compile or run as on the CPU on this device) — develop stays "
                         "on the CPU"),
                1);
    }
  }
}

// A develop the device will not draw falls back to the CPU, which prepares the settings again: the
// GPU entry must not prepare them (nor take room for the picture) when there is no device to draw.
TEST_F(DevelopGPU, SettingsArePreparedOnlyWhenADeviceWillDraw) {
  struct Case {
    const char* name;
    bool provider; // else the build's stand-in, which refuses
    TestDeviceOptions options;
    bool draws;
  };
  TestDeviceOptions differs;
  differs.offsetPixel = 0.02f;
  const Case cases[] = {{"no device", false, {}, false},
                        {"failed self-check", true, differs, false},
                        {"passing device", true, {}, true}};
  for (const Case& c : cases) {
    JWDevelopGPUResetForTest();
    TestDevice::Counters counters;
    // An empty provider leaves the build's own start-up in place, which refuses for want of a back
    // end.
    JWInstallDevelopGPUContextProvider(c.provider ? gpu_test_device::provider(c.options, &counters)
                                                  : DevelopGPUContextProvider());
    int prepared = 0;
    DevelopPreparationServices services;
    services.prepareSettings = [&prepared](const JWAdjustValues& s, const RasterRef&, bool) {
      ++prepared;
      return s;
    };
    JWInstallDevelopPreparationServices(services);
    const RasterRef image = gpu_test_device::ramp(24, 12);
    for (int i = 0; i < 2; ++i) {
      std::vector<uint16_t> px;
      int32_t w = 0, h = 0;
      EXPECT_EQ(JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h), c.draws) << c.name;
      EXPECT_EQ(px.empty(), !c.draws) << c.name;
    }
    // Two develops on a passing device prepare twice, once each, so the settings are not kept from
    // one call to the next. Without a usable device the count stays 0.
    EXPECT_EQ(prepared, c.draws ? 2 : 0) << c.name;
    EXPECT_EQ(JWShadeF16GPU(JWDevelopShaderFor(image, JWAdjustValues(), false), 24, 12).empty(), !c.draws)
        << c.name;
    // One context serves both develops and the shading call, and a failed one is not asked for
    // again.
    if (c.provider) EXPECT_EQ(counters.provided.load(), 1) << c.name;
    // The service refers to `prepared`, which ends with this round, so it must not stay installed.
    JWInstallDevelopPreparationServices({});
  }
}

TEST_F(DevelopGPU, PassingDeviceDevelopsWhatTheCpuTwinDevelops) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  const RasterRef image = gpu_test_device::ramp(70, 130, -0.25f);
  JWAdjustValues settings;
  settings.slots[0] = -0.4f;
  std::vector<uint16_t> gpu, cpu;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(JWDevelopToF16GPU(image, settings, false, gpu, &w, &h));
  EXPECT_EQ(w, 70);
  EXPECT_EQ(h, 130);
  const JWDevelopTimings t = JWDevelopLastTimings();
  EXPECT_GE(t.queueWaitMs, 0.0);
  EXPECT_GT(t.renderMs, 0.0);
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(JWDevelopToF16CPU(image, settings, false, cpu, &cw, &ch));
  // Equality is exact because the test device draws what the CPU twin does; the tolerance of the
  // self-check plays no part here.
  EXPECT_EQ(gpu, cpu);
  ASSERT_TRUE(JWDevelopToF16GPU(image, settings, false, gpu, &w, &h));
  EXPECT_EQ(counters.provided.load(), 1);
  // One budgeted surface for each of the two develops. The self-check does not show up in this
  // count, and the shading call below has not run yet.
  EXPECT_EQ(counters.budgetedSurfaces.load(), 2);
  // 268435456 is 256 x 1024 x 1024. It is set only on a device that passed its check; the failing
  // ones above keep 0.
  EXPECT_EQ(counters.cacheLimit.load(), 268435456u);
  EXPECT_EQ(JWShadeF16GPU(JWDevelopShaderFor(image, settings, false), 70, 130), cpu);
}

TEST_F(DevelopGPU, JobDeclinesPicturesAboveTheLimitAndDevicesWithoutHalfFloat) {
  struct Case {
    const char* name;
    int32_t width, height;
    int32_t maxTexture, maxTarget;
    bool renderable, texturable;
    const char* line;
  } cases[] = {
      {"20000 wide", 20000, 100, 16384, 16384, true, true,
       "[JWDevelopGPU] 20000x100 exceeds the GPU limit (16384 px) — CPU develop"},
      {"texture limit", 16385, 4, 16384, 32768, true, true,
       "[JWDevelopGPU] 16385x4 exceeds the GPU limit (16384 px) — CPU develop"},
      {"target limit, tall", 4, 9000, 16384, 8192, true, true,
       "[JWDevelopGPU] 4x9000 exceeds the GPU limit (8192 px) — CPU develop"},
      {"not renderable", 20, 20, 16384, 16384, false, true,
       "[JWDevelopGPU] RGBA F16 not supported by this device — CPU develop"},
      {"not texturable", 20, 20, 16384, 16384, true, false,
       "[JWDevelopGPU] RGBA F16 not supported by this device — CPU develop"},
  };
  for (const Case& c : cases) {
    // Each round has a device with other limits, so the context kept from the round before has to
    // go first.
    JWDevelopGPUResetForTest();
    TestDeviceOptions options;
    options.maxTexture = c.maxTexture;
    options.maxTarget = c.maxTarget;
    options.renderable = c.renderable;
    options.texturable = c.texturable;
    TestDevice::Counters counters;
    JWInstallDevelopGPUContextProvider(gpu_test_device::provider(options, &counters));
    const size_t mark = logSize();
    const RasterRef image = gpu_test_device::ramp(c.width, c.height);
    std::vector<uint16_t> px;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h)) << c.name;
    EXPECT_TRUE(px.empty());
    EXPECT_EQ(w + h, 0);
    // The size and format are checked before a target is asked for, so a declined picture takes no
    // budgeted surface.
    EXPECT_EQ(counters.budgetedSurfaces.load(), 0) << c.name;
    EXPECT_EQ(logCount(mark, c.line), 1) << c.name;
    // The quiet job declines the same way without a line.
    const size_t quiet = logSize();
    EXPECT_TRUE(JWShadeF16GPU(JWDevelopShaderFor(image, JWAdjustValues(), false), c.width, c.height).empty());
    EXPECT_EQ(logCount(quiet, "[JWDevelopGPU]"), 0) << c.name;
  }
}

TEST_F(DevelopGPU, AfterQuiesceTheGpuAnswersFalseAtOnceWithoutTheQueue) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  const RasterRef image = gpu_test_device::ramp(16, 16);
  std::vector<uint16_t> px;
  int32_t w = 0, h = 0;
  // A develop that works first shows that the refusals below come from the quiesce and not from
  // the device.
  ASSERT_TRUE(JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h));
  JWDevelopGPUQuiesce();
  JWDevelopGPUQuiesce(); // the second call does nothing
  // Taken after the quiesce, so an unchanged count shows that the refused develop drew nothing.
  // The pixels and sizes left by the first develop must be cleared all the same.
  const int surfaces = counters.budgetedSurfaces.load();
  EXPECT_FALSE(JWDevelopToF16GPU(image, JWAdjustValues(), false, px, &w, &h));
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(w + h, 0);
  EXPECT_EQ(counters.budgetedSurfaces.load(), surfaces);
  EXPECT_TRUE(JWShadeF16GPU(JWDevelopShaderFor(image, JWAdjustValues(), false), 16, 16).empty());
  // The CPU still develops.
  EXPECT_TRUE(JWDevelopToF16CPU(image, JWAdjustValues(), false, px, &w, &h));
}

TEST_F(DevelopGPU, QueueIsMadeOnceUnderItsName) {
  JWDevelopGPUState& a = JWDevelopGPUQueue();
  JWDevelopGPUState& b = JWDevelopGPUQueue();
  // Both calls return the same object, so the state and its queue are shared by all callers in the
  // process.
  EXPECT_EQ(&a, &b);
  ASSERT_TRUE(a.queue);
  EXPECT_EQ(a.queue->name(), "jadewick.develop.gpu");
  // On a serial queue jobs run one after another, so two of them never use the context at the same
  // time.
  EXPECT_TRUE(a.queue->isSerial());
}

TEST_F(DevelopGPU, PlaceholdersAreOpaqueBlackAndZero) {
  const RasterRef black = JWBuildBlackPixel();
  ASSERT_TRUE(black);
  EXPECT_EQ(black->width(), 1);
  EXPECT_EQ(black->height(), 1);
  ASSERT_TRUE(black->isHalf());
  // 0x3C00 is 1.0 as a half, so the pixel is black with full alpha; an alpha of 0 would make it
  // transparent.
  EXPECT_EQ(std::vector<uint16_t>(black->halfPixels().begin(), black->halfPixels().end()),
            (std::vector<uint16_t>{0, 0, 0, 0x3C00}));
  // Each call builds a new raster with its own id, so the pixel must be kept by whoever wants the
  // same one again.
  EXPECT_NE(JWBuildBlackPixel()->uniqueId(), black->uniqueId());
  const JWNodeKeyEntry zero = JWZeroMaskEntry();
  EXPECT_EQ(zero.key, "K|zero");
  EXPECT_EQ(zero.byteCount, 12);
  EXPECT_EQ(zero.valueAt(0, 0), 0.0f);
}

} // namespace pm::develop::develop_gpu_test
