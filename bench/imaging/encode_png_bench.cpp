// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding a 24-megapixel render as PNG (8 and 16 bits a sample, RGB) through the banded
// encoder, which filters and deflates bands of rows on the dispatch pool, next to libpng's own
// row writer on one thread (the encoder as it was) in the same run. The table prints both
// medians, wall and process CPU, and their ratio; the goal is a banded wall time of at most a
// quarter of the one-thread writer's. Run under `taskset -c 0,1` for the two-core figure.
#include "bench/bench_goal.h"
#include "bench/bench_jpeg.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/image_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

namespace io = vxlib::imageio;

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kTableRuns = 3;
constexpr double kGoal = 0.25;

// The camera-like picture decoded to our 8- or 16-bit layout, as a render hands it over.
const io::detail::EncodeBuffer& picture(bool sixteen) {
  static io::detail::EncodeBuffer buffers[2];
  io::detail::EncodeBuffer& b = buffers[sixteen];
  if (b.width == 0) {
    const std::vector<unsigned char> jpeg = pm::bench::cameraLikeJpeg(kWidth, kHeight);
    io::DecodeOptions options;
    options.pixelFormat = sixteen ? io::PixelFormat::rgba16 : io::PixelFormat::rgba8;
    io::Image image;
    if (!io::decodeData(jpeg.data(), jpeg.size(), options, image, nullptr)) std::abort();
    b.format = options.pixelFormat;
    b.width = image.width, b.height = image.height, b.hasAlpha = false;
    const size_t row = size_t(image.width) * io::bytesPerPixel(b.format);
    b.pixels.resize(row * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
      std::copy_n(image.pixels.data() + image.rowBytes * size_t(y), row, b.pixels.data() + row * size_t(y));
  }
  return b;
}

size_t encode(bool banded, bool sixteen) {
  io::EncodeOptions options;
  options.format = io::EncodeFormat::png;
  std::string bytes, error;
  const bool ok = banded ? io::detail::encodePng(picture(sixteen), options, bytes, error)
                         : io::detail::encodePngOneThread(picture(sixteen), options, bytes, error);
  if (!ok) std::abort();
  return bytes.size();
}

void BM_PngBanded(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode(true, state.range(0) == 16));
}
void BM_PngOneThread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode(false, state.range(0) == 16));
}
BENCHMARK(BM_PngBanded)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngOneThread)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

double cpuMsOf(bool banded, bool sixteen) {
  timespec a{}, b{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
  encode(banded, sixteen);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
  return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

void printTable() {
  std::printf("\n24 MP PNG encode, median of %d alternated runs (goal: banded wall <= %.2f x one thread)\n",
              kTableRuns, kGoal);
  std::printf("%5s %14s %14s %7s %14s %14s %10s %10s %s\n", "bits", "banded (ms)", "one thread", "ratio",
              "banded CPU", "one-thr. CPU", "banded MB", "one MB", "goal");
  for (bool sixteen : {false, true}) {
    std::vector<double> banded, single, bandedCpu, singleCpu;
    size_t bandedBytes = 0, singleBytes = 0;
    for (int run = 0; run < kTableRuns; ++run) {
      banded.push_back(pm::bench::medianMs(1, [&] { bandedBytes = encode(true, sixteen); }));
      single.push_back(pm::bench::medianMs(1, [&] { singleBytes = encode(false, sixteen); }));
      bandedCpu.push_back(cpuMsOf(true, sixteen));
      singleCpu.push_back(cpuMsOf(false, sixteen));
    }
    const double b = pm::bench::median(banded), s = pm::bench::median(single);
    std::printf("%5d %14.1f %14.1f %7.3f %14.1f %14.1f %10.2f %10.2f %s\n", sixteen ? 16 : 8, b, s, b / s,
                pm::bench::median(bandedCpu), pm::bench::median(singleCpu), double(bandedBytes) / 1e6,
                double(singleBytes) / 1e6, b / s <= kGoal ? "met" : "MISSED");
    pm::bench::goalAtMost(sixteen ? "16-bit PNG encode banded / one thread" : "8-bit PNG encode banded / one thread",
                          b / s, kGoal);
  }
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(
      argc, argv, [] { picture(false), picture(true); }, printTable);
}
