// SPDX-License-Identifier: GPL-3.0-or-later
// The preview decode front on a 24-megapixel JPEG file at the cache levels (256 to 2048) next to
// the djpeg command at the smallest n/8 scale that still covers the level, both timed in the same
// run on the same file. djpeg's time includes starting the process and writing its output to
// /dev/null, so a ratio below 1 is possible; the figure to watch is that it stays near or below 1.
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_jpeg.h"
#include "bench/bench_timing.h"
#include "decode/preview_decode.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


namespace decode_front_bench {

constexpr int kWidth = 6000; // 24 megapixels, a common camera size
constexpr int kHeight = 4000;
constexpr int kLevels[] = {256, 512, 1024, 2048};
constexpr int kTableRuns = 7; // median of this many runs per row of the table

// Writes the camera-like test JPEG into the temporary folder once; returns its path.
const std::string& testFile() {
  static const std::string path = [] {
    const std::vector<unsigned char> jpeg = pm::bench::cameraLikeJpeg(kWidth, kHeight);
    const char* tmp = std::getenv("TMPDIR");
    std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/plovermark-bench-24mp-" +
                       std::to_string(getpid()) + ".jpg";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      std::exit(1);
    }
    return file;
  }();
  return path;
}

// The smallest n/8 whose output still covers the level on both sides.
int scaleFor(int level) {
  const int targetH = (kHeight * level + kWidth / 2) / kWidth;
  for (int n = 1; n < 8; ++n)
    if ((kWidth * n + 7) / 8 >= level && (kHeight * n + 7) / 8 >= targetH) return n;
  return 8;
}

bool frontDecode(int level) {
  pm::decode::PreviewRequest request;
  request.path = testFile();
  request.size = level;
  pm::decode::PreviewResult result;
  return pm::decode::decodeForPreview(request, result) && result.image.width == level;
}

bool djpegDecode(int level) {
  const std::string scale = std::to_string(scaleFor(level)) + "/8";
  return pm::bench::spawn({"djpeg", "-scale", scale, "-outfile", "/dev/null", testFile()}) == 0;
}

void BM_DecodeForPreview(benchmark::State& state) {
  const int level = int(state.range(0));
  for (auto _ : state)
    if (!frontDecode(level)) state.SkipWithError("decodeForPreview failed");
}

void BM_DjpegScaled(benchmark::State& state) {
  const int level = int(state.range(0));
  for (auto _ : state)
    if (!djpegDecode(level)) state.SkipWithError("djpeg failed (is libjpeg-turbo-progs installed?)");
}

BENCHMARK(BM_DecodeForPreview)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegScaled)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

void printTable() {
  std::printf("\n24 MP JPEG file through decodeForPreview and djpeg -scale n/8, median of %d runs\n",
              kTableRuns);
  std::printf("%6s %6s %14s %12s %7s\n", "level", "scale", "front (ms)", "djpeg (ms)", "ratio");
  for (int level : kLevels) {
    const double front = pm::bench::medianMs(kTableRuns, [&] { frontDecode(level); });
    const double djpeg = pm::bench::medianMs(kTableRuns, [&] { djpegDecode(level); });
    std::printf("%6d %4d/8 %14.2f %12.2f %7.2f\n", level, scaleFor(level), front, djpeg, front / djpeg);
  }
}

} // namespace decode_front_bench

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, decode_front_bench::testFile, [] {
    decode_front_bench::printTable();
    std::remove(decode_front_bench::testFile().c_str());
  });
}
