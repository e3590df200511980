// SPDX-License-Identifier: GPL-3.0-or-later
// Lanczos-3 resizing of a 24-megapixel 8-bit picture to the cache's levels (long side 256, 512,
// 1024, 2048) and the whole size ladder, next to libswscale's Lanczos scaler on the same pixels,
// a widely used optimised implementation. After the benchmarks a table prints both medians and
// their ratio.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "foundation/imageio/image_operations.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 6000; // 24 megapixels, a common camera size
constexpr int kHeight = 4000;
// The same four sizes are written out again in the Arg() chains and in both buildSizeLadder calls.
// Change them together, or the ladder row's ratio will compare different work.
constexpr int kLevels[] = {256, 512, 1024, 2048};
constexpr int kTableRuns = 5;

// The static local is filled on the first call and shared afterwards, so only that call pays for
// 6000 * 4 * 4000 = 96,000,000 bytes of pixels.
const vxlib::imageio::Image& testPicture() {
  static const vxlib::imageio::Image picture = [] {
    vxlib::imageio::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.rowBytes = uint64_t(kWidth) * 4;
    image.pixels.resize(image.rowBytes * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &image.pixels[image.rowBytes * y + size_t(x) * 4];
        // Red and green are smooth ramps that stop at 254, as (5999 * 255) / 6000 truncates to
        // 254. Blue changes in cells 7 pixels wide and 5 high, which gives the scalers hard edges
        // to filter.
        p[0] = uint8_t((x * 255) / kWidth);
        p[1] = uint8_t((y * 255) / kHeight);
        p[2] = uint8_t(((x / 7) ^ (y / 5)) & 0xFF);
        p[3] = 255;
      }
    return image;
  }();
  return picture;
}

// Truncates instead of rounding: level 256 gives 256 / 1.5 = 170.67, so 170, and 2048 gives 1365.
// Both scalers take their height from here, so they produce equally large outputs.
int levelHeight(int level) {
  return int(double(level) / (double(kWidth) / kHeight));
}

bool ourResize(int level) {
  vxlib::imageio::Image out;
  return vxlib::imageio::resize(testPicture(), level, levelHeight(level), out);
}

// The context is made and freed in each call, so its setup counts in the measured time. The caller
// owns the buffer, and repeated calls at one level reuse its storage.
bool swscaleResize(int level, std::vector<uint8_t>& buffer) {
  const int h = levelHeight(level);
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, level, h, AV_PIX_FMT_RGBA,
                                       SWS_LANCZOS, nullptr, nullptr, nullptr);
  if (context == nullptr) return false;
  buffer.resize(size_t(level) * h * 4);
  const uint8_t* src[1] = {testPicture().pixels.data()};
  const int srcStride[1] = {int(testPicture().rowBytes)};
  uint8_t* dst[1] = {buffer.data()};
  const int dstStride[1] = {level * 4};
  const int rows = sws_scale(context, src, srcStride, 0, kHeight, dst, dstStride);
  sws_freeContext(context);
  // sws_scale returns the number of rows written, so anything but the full height counts as a
  // failure.
  return rows == h;
}

void BM_Resize(benchmark::State& state) {
  for (auto _ : state)
    if (!ourResize(int(state.range(0)))) state.SkipWithError("resize failed");
}

void BM_SwscaleLanczos(benchmark::State& state) {
  std::vector<uint8_t> buffer;
  for (auto _ : state)
    if (!swscaleResize(int(state.range(0)), buffer)) state.SkipWithError("sws_scale failed");
}

void BM_SizeLadder(benchmark::State& state) {
  // DoNotOptimize keeps the otherwise unused ladder from being optimised away.
  for (auto _ : state)
    benchmark::DoNotOptimize(vxlib::imageio::buildSizeLadder(testPicture(), {256, 512, 1024, 2048}, true));
}

BENCHMARK(BM_Resize)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleLanczos)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeLadder)->Unit(benchmark::kMillisecond);

void printTable() {
  std::vector<uint8_t> buffer;
  std::printf("\n24 MP rgba8 picture resized (Lanczos-3), median of %d runs\n", kTableRuns);
  std::printf("%6s %12s %14s %7s\n", "level", "ours (ms)", "swscale (ms)", "ratio");
  double swscaleSum = 0;
  for (int level : kLevels) {
    const double ours = pm::bench::medianMs(kTableRuns, [&] { ourResize(level); });
    const double other = pm::bench::medianMs(kTableRuns, [&] { swscaleResize(level, buffer); });
    // Adds up the four medians, each for a resize from the full picture, as the ladder row's
    // counterpart.
    swscaleSum += other;
    std::printf("%6d %12.2f %14.2f %7.2f\n", level, ours, other, ours / other);
  }
  const double ladder = pm::bench::medianMs(kTableRuns, [&] {
    benchmark::DoNotOptimize(vxlib::imageio::buildSizeLadder(testPicture(), {256, 512, 1024, 2048}, true));
  });
  std::printf("%6s %12.2f %14.2f %7.2f  (swscale: four resizes from the full picture)\n", "ladder", ladder,
              swscaleSum, ladder / swscaleSum);
}

} // namespace

int main(int argc, char** argv) {
  // testPicture doubles as the setup callback, and it may be called again freely because it builds
  // only once.
  return pm::bench::runBenchmarksThenTable(argc, argv, testPicture, printTable);
}
