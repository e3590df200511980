// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a 24-megapixel JPEG to the thumbnail cache's levels (longer side 256, 512, 1024 and
// 2048) next to libjpeg-turbo's own decode at the DCT scale that level uses (tjDecompress2), the
// lower bound of any reduced JPEG decode. After the benchmarks a table prints both medians and
// their ratio, the figure to keep near 1, and the part of ours that is the resize from the DCT
// scale's size to the level's. Beside the wall times, the CPU time of the whole process (ours
// includes the resample's pool threads): on a busy machine the wall figures carry other
// programs' load, the CPU figures say what each decode costs.
#include "bench/bench_jpeg.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/resample.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int kWidth = 6000; // 24 megapixels, a common camera size
constexpr int kHeight = 4000;
constexpr int kLevels[] = {256, 512, 1024, 2048};
constexpr int kTableRuns = 7; // median of this many runs per row of the table

const std::vector<unsigned char>& testJpeg() {
  static const std::vector<unsigned char> jpeg = pm::bench::cameraLikeJpeg(kWidth, kHeight);
  return jpeg;
}

// The largest reduction n/8 whose output still covers the level, as the decoder picks it.
tjscalingfactor scaleFor(int level) {
  const int targetW = level;
  const int targetH = (kHeight * level + kWidth / 2) / kWidth;
  for (int n = 1; n < 8; ++n)
    if ((kWidth * n + 7) / 8 >= targetW && (kHeight * n + 7) / 8 >= targetH) return {n, 8};
  return {1, 1};
}

bool ourDecode(int level) {
  const auto& jpeg = testJpeg();
  vxlib::imageio::DecodeOptions options;
  options.maxPixelSize = level;
  vxlib::imageio::Image image;
  return vxlib::imageio::decodeData(jpeg.data(), jpeg.size(), options, image, nullptr) &&
         image.width == level;
}

bool turboDecode(tjhandle tj, int level, std::vector<unsigned char>& buffer) {
  const auto& jpeg = testJpeg();
  const tjscalingfactor s = scaleFor(level);
  const int w = TJSCALED(kWidth, s);
  const int h = TJSCALED(kHeight, s);
  buffer.resize(size_t(w) * h * 4);
  return tjDecompress2(tj, jpeg.data(), jpeg.size(), buffer.data(), w, 0, h, TJPF_RGBA, 0) == 0;
}

// The resize step alone, in fixed point as the decoder makes it: the DCT scale's output (in
// buffer) to the level's size. (A level that the decoder first averages by whole blocks is
// resized here from the DCT scale's size, a little more work than the decoder's.)
bool resizeToLevel(int level, const std::vector<unsigned char>& buffer, std::vector<uint8_t>& out) {
  const tjscalingfactor s = scaleFor(level);
  const int w = TJSCALED(kWidth, s);
  const int h = TJSCALED(kHeight, s);
  const int targetH = (kHeight * level + kWidth / 2) / kWidth;
  if (w == level) return true;
  return vxlib::imageio::resampleMitchellFixedPoint(buffer.data(), size_t(w) * 4, w, h, level, targetH, out);
}

void BM_DecodeToLevel(benchmark::State& state) {
  const int level = int(state.range(0));
  for (auto _ : state)
    if (!ourDecode(level)) state.SkipWithError("decode failed");
}

void BM_TurboScaledDecode(benchmark::State& state) {
  const int level = int(state.range(0));
  tjhandle tj = tjInitDecompress();
  std::vector<unsigned char> buffer;
  for (auto _ : state)
    if (!turboDecode(tj, level, buffer)) state.SkipWithError("tjDecompress2 failed");
  tjDestroy(tj);
}

BENCHMARK(BM_DecodeToLevel)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurboScaledDecode)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The process's CPU milliseconds (every thread) that one run takes.
template <typename F> double cpuMs(F&& run) {
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  run();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

template <typename F> double medianMs(F&& run) {
  return pm::bench::medianMs(kTableRuns, run);
}

void printTable() {
  tjhandle tj = tjInitDecompress();
  std::vector<unsigned char> buffer;
  std::printf("\n24 MP JPEG (%zu bytes) to cache levels, median of %d runs\n", testJpeg().size(), kTableRuns);
  std::printf("%6s %6s %12s %16s %7s %14s %10s %10s %7s\n", "level", "scale", "ours (ms)", "tjDecompress2",
              "ratio", "resize (ms)", "ours CPU", "tj CPU", "ratio");
  std::vector<uint8_t> resized;
  for (int level : kLevels) {
    const tjscalingfactor s = scaleFor(level);
    // Alternated, so that a change in the machine's load meets both.
    std::vector<double> ours, turbo, oursCpu, turboCpu;
    for (int run = 0; run < kTableRuns; ++run) {
      ours.push_back(pm::bench::medianMs(1, [&] { ourDecode(level); }));
      turbo.push_back(pm::bench::medianMs(1, [&] { turboDecode(tj, level, buffer); }));
      oursCpu.push_back(cpuMs([&] { ourDecode(level); }));
      turboCpu.push_back(cpuMs([&] { turboDecode(tj, level, buffer); }));
    }
    const double oursMs = pm::bench::median(ours), turboMs = pm::bench::median(turbo);
    const double oursC = pm::bench::median(oursCpu), turboC = pm::bench::median(turboCpu);
    const double resizeMs = medianMs([&] { resizeToLevel(level, buffer, resized); });
    std::printf("%6d %4d/%d %12.2f %16.2f %7.2f %14.2f %10.2f %10.2f %7.2f\n", level, s.num, s.denom, oursMs,
                turboMs, oursMs / turboMs, resizeMs, oursC, turboC, oursC / turboC);
  }
  tjDestroy(tj);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, testJpeg, printTable);
}
