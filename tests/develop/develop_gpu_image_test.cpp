// SPDX-License-Identifier: GPL-3.0-or-later
// Shaders rendered on a device into rasters, over test devices.
#include "develop/develop_gpu.h"

#include "develop/bands.h"
#include "develop/develop_cpu_twin.h"
#include "develop/develop_kernel.h"
#include "develop/render_cancel.h"
#include "tests/develop/develop_gpu_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace develop_gpu_image_test {

namespace dv = pm::develop;
using dv::gpu_test_device::TestDevice;
using dv::gpu_test_device::TestDeviceOptions;

// A device that counts its mipmapped targets.
class MipmapDevice : public TestDevice {
public:
  using TestDevice::TestDevice;
  std::unique_ptr<dv::DevelopGPUSurface> makeMipmappedRenderTarget(int32_t w, int32_t h) override {
    ++mipmapped;
    return makeRenderTarget(w, h, true);
  }
  int mipmapped = 0;
};

class DevelopGPUImage : public ::testing::Test {
protected:
  void SetUp() override { dv::gpu_test_device::installRestBinders(); }
  void TearDown() override { dv::JWInstallDevelopBinders({}); }
};

TEST_F(DevelopGPUImage, RendersWhatTheCpuTwinDrawsIntoABudgetedTarget) {
  const dv::RasterRef image = dv::gpu_test_device::ramp(40, 130, -0.5f); // sign kept, three bands
  dv::JWAdjustValues settings;
  settings.slots[0] = 0.5f;
  const dv::DevelopShader shader = dv::JWDevelopShaderFor(image, settings, false);
  ASSERT_TRUE(shader);
  std::vector<uint16_t> cpu(size_t(40) * 130 * 4);
  dv::JWDrawDevelopShaderF16(*shader, 40, 130, cpu.data(), 40 * 8);

  for (const bool mipmapped : {false, true}) {
    TestDevice::Counters counters;
    MipmapDevice device(TestDeviceOptions{}, &counters);
    const dv::RasterRef out =
        dv::JWRenderShaderToGPUImage(&device, dv::RasterFormat::kRGBAHalf, 40, 130, shader, mipmapped);
    ASSERT_TRUE(out) << mipmapped;
    EXPECT_EQ(out->width(), 40);
    EXPECT_EQ(out->height(), 130);
    EXPECT_EQ(std::vector<uint16_t>(out->halfPixels().begin(), out->halfPixels().end()), cpu);
    EXPECT_EQ(counters.budgetedSurfaces.load(), 1);
    EXPECT_EQ(counters.unbudgetedSurfaces.load(), 0);
    EXPECT_EQ(device.mipmapped, mipmapped ? 1 : 0);
  }
  // Two renders are two rasters.
  TestDevice::Counters counters;
  TestDevice device(TestDeviceOptions{}, &counters);
  const dv::RasterRef a =
      dv::JWRenderShaderToGPUImage(&device, dv::RasterFormat::kRGBAHalf, 8, 8, shader, false);
  const dv::RasterRef b =
      dv::JWRenderShaderToGPUImage(&device, dv::RasterFormat::kRGBAHalf, 8, 8, shader, false);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->uniqueId(), b->uniqueId());
}

// A row range of the CPU drawing gives exactly those rows of the whole drawing, each once; a range
// off the 64-row bands (but for the picture's end) draws nothing.
TEST_F(DevelopGPUImage, CpuRowRangesAddUpToTheWholeDrawing) {
  const int32_t w = 12, h = 300;
  const dv::RasterRef image = dv::gpu_test_device::ramp(w, h, -0.5f);
  dv::JWAdjustValues settings;
  settings.slots[0] = 0.5f;
  const dv::DevelopShader shader = dv::JWDevelopShaderFor(image, settings, false);
  ASSERT_TRUE(shader);
  std::vector<uint16_t> whole(size_t(w) * h * 4);
  dv::JWDrawDevelopShaderF16(*shader, w, h, whole.data(), size_t(w) * 8);
  std::vector<uint16_t> pieces(whole.size(), 0xFFFF);
  std::vector<int> times(h, 0);
  std::mutex mutex;
  for (const auto& [y0, y1] : {std::pair{0, 128}, std::pair{128, 256}, std::pair{256, 300}})
    dv::JWDrawDevelopShaderRowRange(*shader, w, h, y0, y1, [&](int32_t y, const uint16_t* row) {
      std::lock_guard<std::mutex> lock(mutex);
      ++times[size_t(y)];
      std::copy(row, row + w * 4, pieces.begin() + ptrdiff_t(y) * w * 4);
    });
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(std::count(times.begin(), times.end(), 1), h);
  int calls = 0;
  for (const auto& [y0, y1] : {std::pair{10, 64}, std::pair{0, 100}, std::pair{64, 64}, std::pair{128, 64}})
    dv::JWDrawDevelopShaderRowRange(*shader, w, h, y0, y1, [&](int32_t, const uint16_t*) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// Draws the shader's rows with the caller's stop flag never raised, raised before the call and
// raised at the first row drawn, and checks which bands drew.
void raiseStops(const dv::DevelopInputs& shader, int32_t w, int32_t h, int32_t bands) {
  enum class Raise { never, before, atFirstRow };
  for (Raise raise : {Raise::never, Raise::before, Raise::atFirstRow}) {
    auto flag = std::make_shared<std::atomic<bool>>(raise == Raise::before);
    std::vector<int> rowsOfBand(bands, 0);
    std::mutex mutex;
    {
      dv::RenderCancelScope scope(flag);
      dv::JWDrawDevelopShaderRows(shader, w, h, [&](int32_t y, const uint16_t*) {
        std::lock_guard<std::mutex> lock(mutex);
        ++rowsOfBand[size_t(y / dv::kBandRows)];
        if (raise == Raise::atFirstRow) flag->store(true);
      });
    }
    EXPECT_FALSE(dv::renderCancelled()) << "the scope put back the thread's earlier flag";
    const auto whole = std::count(rowsOfBand.begin(), rowsOfBand.end(), dv::kBandRows);
    const auto none = std::count(rowsOfBand.begin(), rowsOfBand.end(), 0);
    EXPECT_EQ(whole + none, bands) << "a started band draws all its rows";
    switch (raise) {
    case Raise::never:
      EXPECT_EQ(whole, bands);
      break;
    case Raise::before:
      EXPECT_EQ(none, bands);
      break;
    case Raise::atFirstRow:
      EXPECT_GE(whole, 1);
      // Of many bands, the later ones start after the stop (a few bands may all have started).
      if (bands > 64) EXPECT_LT(whole, bands / 2);
      break;
    }
  }
}

// A picture of few bands for the cores is developed in pieces of bands spread over them: each
// row is what one develop of all the rows in one go gives, the detail rings and their reduced
// levels included. Three bands are quartered on two cores too; twice as many bands as cores are
// halved.
TEST_F(DevelopGPUImage, CpuRowsInPiecesOfBandsEqualOneDevelopOfAllRows) {
  const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  for (const int32_t h : {3 * dv::kBandRows - 10, 2 * cores * dv::kBandRows - 10}) {
    SCOPED_TRACE(h);
    const int32_t w = 96;
    const dv::RasterRef image = dv::gpu_test_device::ramp(w, h, -0.5f);
    dv::JWAdjustValues settings;
    settings.slots[0] = 0.5f;
    const dv::DevelopShader shader = dv::JWDevelopShaderFor(image, settings, false);
    ASSERT_TRUE(shader);
    dv::DevelopInputs in = *shader;
    in.u.uSharpAmount = 1.0f;
    in.u.uTexture = 0.4f;
    in.u.uClarity = 0.6f;
    std::vector<uint16_t> drawn(size_t(w) * h * 4), once(drawn.size(), 0xFFFF);
    dv::JWDrawDevelopShaderF16(in, w, h, drawn.data(), size_t(w) * 8);
    const std::shared_ptr<const dv::DevelopLumaLevels> levels = dv::developLumaLevels(in, w, 0, h);
    dv::developHalfRows(
        in, w, 0, h,
        [&](int y, const uint16_t* row) { std::copy(row, row + w * 4, once.begin() + ptrdiff_t(y) * w * 4); },
        levels.get());
    EXPECT_EQ(drawn, once);
  }
}

// A render whose caller raised its stop flag stops at the next band: a band that started draws
// all its rows, the bands after the stop draw none; a flag raised before the call draws nothing,
// one never raised changes nothing. So too for a picture of three bands, developed in quarters.
TEST_F(DevelopGPUImage, CpuRowsStopAtTheNextBandWhenTheCallersFlagIsRaised) {
  for (const int32_t bands : {256, 3}) {
    const int32_t w = 2, h = bands * dv::kBandRows;
    const dv::RasterRef image = dv::gpu_test_device::ramp(w, h, -0.5f);
    const dv::DevelopShader shader = dv::JWDevelopShaderFor(image, dv::JWAdjustValues{}, false);
    ASSERT_TRUE(shader);
    raiseStops(*shader, w, h, bands);
  }
}

TEST_F(DevelopGPUImage, NothingWithoutContextShaderTargetOrReadBack) {
  const dv::RasterRef image = dv::gpu_test_device::ramp(8, 8);
  const dv::DevelopShader shader = dv::JWDevelopShaderFor(image, dv::JWAdjustValues(), false);
  ASSERT_TRUE(shader);
  TestDeviceOptions noTarget;
  noTarget.noRenderTarget = true;
  TestDeviceOptions noRead;
  noRead.failReadBack = true;
  struct Case {
    const char* what;
    bool context;
    TestDeviceOptions options;
    bool withShader;
    dv::RasterFormat format;
    int32_t w, h;
  } cases[] = {
      {"no context", false, {}, true, dv::RasterFormat::kRGBAHalf, 8, 8},
      {"no shader", true, {}, false, dv::RasterFormat::kRGBAHalf, 8, 8},
      {"float target", true, {}, true, dv::RasterFormat::kRGBAFloat, 8, 8},
      {"empty", true, {}, true, dv::RasterFormat::kRGBAHalf, 0, 8},
      {"no render target", true, noTarget, true, dv::RasterFormat::kRGBAHalf, 8, 8},
      {"read-back failed", true, noRead, true, dv::RasterFormat::kRGBAHalf, 8, 8},
  };
  for (const Case& c : cases) {
    TestDevice::Counters counters;
    TestDevice device(c.options, &counters);
    EXPECT_FALSE(dv::JWRenderShaderToGPUImage(c.context ? &device : nullptr, c.format, c.w, c.h,
                                              c.withShader ? shader : nullptr, false))
        << c.what;
  }
}

} // namespace develop_gpu_image_test
