// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry steps on a 24-megapixel half-float picture against their bound, a copy of the same
// bytes (every step reads the picture once and writes one of its size): the keystone warp and the
// 5° straighten (goal at most 10× the copy), the orientation turn 6 and the dithering of the picture
// to 8-bit RGBA (goal at most 3× each).
#include "bench/bench_goal.h"
#include "bench/bench_timing.h"
#include "develop/bands.h"
#include "develop/float_half.h"
#include "develop/image_geometry.h"
#include "develop/raster.h"

#include "develop/develop_mask_child.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include <string>

namespace {

namespace dv = pm::develop;

// Times four geometry steps and a plain copy on one synthetic half-float picture. main fills
// g_picture first, because the benchmark bodies read it without a null check, then registers and
// runs them. Each body appends its milliseconds per iteration to its slot of g_ms. Only after the
// whole run does main take the medians and divide each step's by the copy's, so the order of the
// benchmarks doesn't matter to the ratios.
constexpr int32_t kW = 6000, kH = 4000; // 24 megapixels

dv::RasterRef g_picture;
// The values index g_ms, and kSteps, being last, gives its size; a new step belongs before it.
enum Step { kCopy, kWarp, kStraighten, kOrient, kDither, kSteps };
std::vector<double> g_ms[kSteps];

dv::RasterRef makePicture() {
  return dv::Raster::makeHalfFilled(kW, kH, [](uint16_t* px) {
    // Bands run in parallel without locks because each writes only its own rows. With 64-row bands
    // the last one starts at row 3968, and the min stops it at 4000 instead of 4032.
    dv::runBands(dv::bandCount(kH), [px](int32_t band) {
      const int32_t y1 = std::min(kH, (band + 1) * dv::kBandRows);
      for (int32_t y = band * dv::kBandRows; y < y1; ++y) {
        // Seeding from the row number keeps the picture the same however the bands are shared
        // among threads. The added 1 matters for row 0: a xorshift state of zero would stay zero.
        uint32_t s = uint32_t(y) * 2654435761u + 1u;
        for (int32_t x = 0; x < kW; ++x) {
          s ^= s << 13, s ^= s >> 17, s ^= s << 5;
          // The ramp rises from 0.1 to just under 0.7 across the width, with noise below 0.02 on
          // top. At x = 3000 it is 0.4 before noise. Even red, scaled by 1.1, stays below 1.
          const float base = 0.1f + 0.6f * float(x) / float(kW) + 0.02f * float(s & 0xFF) / 256.0f;
          uint16_t* p = px + (size_t(y) * size_t(kW) + size_t(x)) * 4;
          p[0] = dv::floatToHalf(base * 1.1f);
          p[1] = dv::floatToHalf(base);
          p[2] = dv::floatToHalf(base * 0.8f);
          // 0x3C00 is 1.0 as a half float, an opaque alpha.
          p[3] = 0x3C00;
        }
      }
    });
  });
}

// Holds the step's raster in a local until after the clock is read, so freeing the output is not
// part of the figure stored in g_ms.
template <class F> void timed(benchmark::State& state, Step step, F&& run) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dv::RasterRef out = run();
    g_ms[step].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // A step that hands back its input has done no pixel work, and its time would look far too
    // good.
    if (!out || out == g_picture) state.SkipWithError("the step made no new picture");
    benchmark::DoNotOptimize(out);
  }
}

// The bound: the picture copied into a fresh raster in 64-row bands, as the steps write theirs.
void BM_CopyBound(benchmark::State& state) {
  timed(state, kCopy, [] {
    const uint16_t* src = g_picture->halfPixels().data();
    return dv::Raster::makeHalfFilled(kW, kH, [src](uint16_t* px) {
      dv::runBands(dv::bandCount(kH), [&](int32_t band) {
        const int32_t y0 = band * dv::kBandRows, y1 = std::min(kH, y0 + dv::kBandRows);
        // Counted in uint16_t values, 24000 a row, which suits the pointer offsets; only memcpy
        // needs bytes, hence the sizeof. A full 64-row band is 3,072,000 bytes.
        const size_t row = size_t(kW) * 4;
        std::memcpy(px + size_t(y0) * row, src + size_t(y0) * row, size_t(y1 - y0) * row * sizeof(uint16_t));
      });
    });
  });
}

void BM_WarpKeystone(benchmark::State& state) {
  dv::JWTransformSettings s;
  s.transformVertical = 50;
  s.transformHorizontal = -20;
  timed(state, kWarp, [&] { return dv::JWTransformWarp(g_picture, s); });
}

void BM_Straighten5(benchmark::State& state) {
  timed(state, kStraighten, [] { return dv::JWStraightenImage(g_picture, 5.0); });
}

void BM_Orientation6(benchmark::State& state) {
  // In EXIF numbering 6 is a quarter turn, so width and height swap but the pixel count, and with
  // it the copy as a bound, stays the same.
  timed(state, kOrient, [] { return dv::JWOrientImage(g_picture, 6); });
}

// Has its own loop because the output is a byte buffer, not the raster that timed expects. At one
// byte per channel it is 96,000,000 bytes, half the size of the input.
void BM_Dither(benchmark::State& state) {
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes(nullptr, &std::free);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // A fresh output each time, of the memory the copy's raster has: its first touch is part of
    // the work.
    bytes.reset(static_cast<uint8_t*>(dv::allocatePixelMemory(size_t(kW) * size_t(kH) * 4)));
    pm::develop::JWDitherF16ToRGBA8(g_picture->halfPixels().data(), size_t(kW) * size_t(kH), bytes.get(), kW);
    g_ms[kDither].push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(bytes.get()[0]);
  }
}

using pm::bench::median;

} // namespace

int main(int argc, char** argv) {
  g_picture = makePicture();
  if (!g_picture) {
    std::fprintf(stderr, "cannot make the 24-megapixel picture\n");
    return 1;
  }
  // Five iterations per benchmark give each slot of g_ms five samples in a single run.
  const std::pair<const char*, void (*)(benchmark::State&)> benches[] = {
      {"BM_CopyBound", BM_CopyBound},     {"BM_WarpKeystone", BM_WarpKeystone},
      {"BM_Straighten5", BM_Straighten5}, {"BM_Orientation6", BM_Orientation6},
      {"BM_Dither", BM_Dither},
  };
  for (const auto& [name, fn] : benches)
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double bound = median(g_ms[kCopy]);
  std::printf("\nGeometry of a 24 MP half-float picture (medians, %u hardware threads):\n",
              std::thread::hardware_concurrency());
  std::printf("  bound: copy of the picture   %8.1f ms\n", bound);
  // Goals are multiples of the copy's median, so lower is better: with a copy of 20 ms, a warp of
  // 150 ms comes to 7.50 and is within its 10.
  const struct {
    const char* name;
    Step step;
    double goal;
  } rows[] = {{"warp (keystone)", kWarp, 10},
              {"straighten 5 degrees", kStraighten, 10},
              {"orientation 6", kOrient, 3},
              {"dithering to 8 bits", kDither, 3}};
  for (const auto& r : rows) {
    const double ms = median(g_ms[r.step]);
    std::printf("  %-28s %8.1f ms  %6.2f x the copy (goal <= %.0f x)\n", r.name, ms,
                bound > 0 ? ms / bound : 0.0, r.goal);
    // Without a bound the ratio passed on is NAN, not the 0.0 printed above: zero would compare as
    // within the goal, while NAN compares false.
    pm::bench::goalAtMost((std::string("geometry ") + r.name + " / the copy").c_str(), bound > 0 ? ms / bound : NAN,
                          r.goal);
  }
  return 0;
}
