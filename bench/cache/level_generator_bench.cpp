// SPDX-License-Identifier: GPL-3.0-or-later
// The level generator making the 256 and 512 levels of 24-megapixel JPEG files (decode at the
// level size, resize, sharpen, JPEG XL encode, atomic writes with metadata) next to the standard
// tools doing the same work on the same files in the same run: djpeg -scale 1/8 for the decode,
// then cjxl with the cache writer's settings (effort 3, distance 1.45, no extra threads) for each
// of the two levels. The tools' time includes starting three processes. Goal: ratio <= 1.25.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "cache/multi_resolution_cache_impl.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace level_generator_bench {

constexpr int kFiles = 3;
constexpr int kTableRuns = 5; // median of this many passes over all files

struct Fixture {
  std::string folder;
  std::vector<std::string> photos;
  std::vector<std::pair<std::string, std::string>> levelInputs; // 512 and 256 PPM of each photo
  std::shared_ptr<pm::cache::MultiResolutionCache::Impl> cache;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void prepare() {
  Fixture& f = fixture();
  const char* tmp = std::getenv("TMPDIR");
  f.folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/plovermark-bench-cache-" + std::to_string(getpid());
  std::filesystem::create_directories(f.folder);
  for (int i = 0; i < kFiles; ++i) {
    const std::string photo = f.folder + "/photo" + std::to_string(i) + ".jpg";
    const std::string seed = std::to_string(11 + i);
    if (pm::bench::spawn(
            {"convert", "-seed", seed, "-size", "6000x4000", "plasma:", "-quality", "90", photo}) != 0) {
      std::fprintf(stderr, "cannot make %s (is ImageMagick installed?)\n", photo.c_str());
      std::exit(1);
    }
    f.photos.push_back(photo);
    const std::string p512 = f.folder + "/level512-" + std::to_string(i) + ".ppm";
    const std::string p256 = f.folder + "/level256-" + std::to_string(i) + ".ppm";
    pm::bench::spawn({"convert", photo, "-resize", "512x512", p512});
    pm::bench::spawn({"convert", photo, "-resize", "256x256", p256});
    f.levelInputs.emplace_back(p512, p256);
  }
  pm::cache::MultiResolutionCache::Config config;
  config.rootPath = f.folder + "/Cache";
  config.minimumCachedBytes = [] { return int64_t{0}; };
  f.cache = std::make_shared<pm::cache::MultiResolutionCache::Impl>(std::move(config));
  f.cache->startWorkers = false;
  f.cache->start();
}

void cleanup() {
  Fixture& f = fixture();
  if (f.cache) f.cache->stop();
  std::error_code ignored;
  if (!f.folder.empty()) std::filesystem::remove_all(f.folder, ignored);
}

bool generatorPass() {
  Fixture& f = fixture();
  for (const std::string& photo : f.photos) {
    pm::cache::CacheError error;
    auto made = f.cache->generateLevels(photo, {pm::cache::Resolution::r256, pm::cache::Resolution::r512},
                                        pm::cache::XMPTransformState(), nullptr, error, true);
    if (!made || made->size() != 2) return false;
  }
  return true;
}

bool toolsPass() {
  Fixture& f = fixture();
  const std::string decoded = f.folder + "/decoded.ppm";
  const std::string out = f.folder + "/out.jxl";
  for (size_t i = 0; i < f.photos.size(); ++i) {
    if (pm::bench::spawn({"djpeg", "-scale", "1/8", "-outfile", decoded, f.photos[i]}) != 0) return false;
    for (const std::string& level : {f.levelInputs[i].first, f.levelInputs[i].second})
      if (pm::bench::spawn({"cjxl", "-e", "3", "-d", "1.45", "--num_threads=0", level, out}, "/dev/null",
                           true) != 0)
        return false;
  }
  return true;
}

void BM_GeneratorLevels256And512(benchmark::State& state) {
  for (auto _ : state)
    if (!generatorPass()) state.SkipWithError("the generator failed");
}

void BM_DjpegPlusCjxl(benchmark::State& state) {
  for (auto _ : state)
    if (!toolsPass())
      state.SkipWithError("djpeg or cjxl failed (are libjpeg-turbo-progs and libjxl-tools installed?)");
}

BENCHMARK(BM_GeneratorLevels256And512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegPlusCjxl)->Unit(benchmark::kMillisecond);

void printTable() {
  const double ours = pm::bench::medianMs(kTableRuns, [] { generatorPass(); });
  const double tools = pm::bench::medianMs(kTableRuns, [] { toolsPass(); });
  std::printf("\n%d JPEG files of 24 MP made into 256 and 512 levels, median of %d passes\n", kFiles,
              kTableRuns);
  std::printf("%16s %22s %7s %7s\n", "generator (ms)", "djpeg + 2 cjxl (ms)", "ratio", "goal");
  std::printf("%16.1f %22.1f %7.2f %7s\n", ours, tools, ours / tools, "<=1.25");
  pm::bench::goalAtMost("256 and 512 levels / djpeg + 2 cjxl", ours / tools, 1.25);
}

} // namespace level_generator_bench

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, level_generator_bench::prepare,
                                           level_generator_bench::printTable, level_generator_bench::cleanup);
}
