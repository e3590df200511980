// SPDX-License-Identifier: GPL-3.0-or-later
// The level road: PM_BENCH_LEVEL_PHOTOS (default 200) 24-megapixel JPEG files made into 512
// levels by the cache's own workers (requests, the memory budget's grants, the large-encode gate,
// decode at the level size, resize, sharpen, JPEG XL encode, atomic writes), next to the standard
// tools on the same files in the same run with as many at once as the cache has workers:
// djpeg -scale 1/8 for the decode, then cjxl with the cache writer's settings (effort 3, distance
// 1.45, no extra threads) on the 512 level. The tools' time includes starting their processes.
// The photos are links to one file, so both sides read it from the page cache. Goal: ratio <= 1.25.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "cache/multi_resolution_cache.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

int photoCount() {
  const char* given = std::getenv("PM_BENCH_LEVEL_PHOTOS");
  const int n = given ? std::atoi(given) : 200;
  return n > 0 ? n : 200;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every photo's 512 level made by a new cache over an empty folder; the wall seconds.
double cachePass(const std::string& folder, const std::vector<std::string>& photos, int run, int* workers,
                 int* failed) {
  pm::cache::MultiResolutionCache::Config config;
  config.rootPath = folder + "/Cache" + std::to_string(run);
  config.minimumCachedBytes = [] { return int64_t{0}; };
  std::mutex lock;
  std::condition_variable done;
  int answered = 0;
  std::atomic<int> failures{0};
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  {
    pm::cache::MultiResolutionCache cache(std::move(config));
    for (const std::string& photo : photos)
      cache.generateCache(photo, pm::cache::Resolution::r512, pm::cache::Lane::prefetch, 0, true,
                          [&](pm::cache::CacheResult result) {
                            if (result.error != pm::cache::CacheErrorKind::none) ++failures;
                            std::lock_guard<std::mutex> guard(lock);
                            if (++answered == int(photos.size())) done.notify_all();
                          });
    std::unique_lock<std::mutex> guard(lock);
    done.wait(guard, [&] { return answered == int(photos.size()); });
    seconds = secondsSince(start);
  }
  *workers = int(std::min<unsigned>(std::max(std::thread::hardware_concurrency(), 4u) - 1, 10));
  *failed = failures.load();
  std::error_code ignored;
  std::filesystem::remove_all(folder + "/Cache" + std::to_string(run), ignored);
  return seconds;
}

// The tools on every photo, `jobs` at once; the wall seconds, false on a failure.
double toolsPass(const std::string& folder, const std::vector<std::string>& photos,
                 const std::string& level512, int jobs, bool* ok) {
  std::atomic<size_t> next{0};
  std::atomic<bool> good{true};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int j = 0; j < jobs; ++j)
    threads.emplace_back([&, j] {
      const std::string decoded = folder + "/decoded" + std::to_string(j) + ".ppm";
      const std::string out = folder + "/out" + std::to_string(j) + ".jxl";
      for (size_t i = next++; i < photos.size(); i = next++) {
        if (pm::bench::spawn({"djpeg", "-scale", "1/8", "-outfile", decoded, photos[i]}) != 0 ||
            pm::bench::spawn({"cjxl", "-e", "3", "-d", "1.45", "--num_threads=0", level512, out}, "/dev/null",
                             true) != 0)
          good = false;
      }
    });
  for (std::thread& t : threads) t.join();
  *ok = good.load();
  return secondsSince(start);
}

// The CPU seconds of the finished child processes (the tools).
double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

} // namespace

int main() {
  const int count = photoCount();
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/plovermark-bench-road-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string source = folder + "/source.jpg";
  const std::string level512 = folder + "/level512.ppm";
  if (pm::bench::spawn(
          {"convert", "-seed", "11", "-size", "6000x4000", "plasma:", "-quality", "90", source}) != 0 ||
      pm::bench::spawn({"convert", source, "-resize", "512x512", level512}) != 0) {
    std::fprintf(stderr, "cannot make the photo (is ImageMagick installed?)\n");
    return 1;
  }
  std::vector<std::string> photos;
  for (int i = 0; i < count; ++i) {
    const std::string photo = folder + "/photo" + std::to_string(i) + ".jpg";
    std::filesystem::create_hard_link(source, photo);
    photos.push_back(photo);
  }
  constexpr int kRounds = 3;
  std::vector<double> ours, tools;
  double oursCpu = 0, toolsCpu = 0;
  int workers = 0, failed = 0;
  for (int r = 0; r < kRounds; ++r) { // alternated, medians
    const double cpu0 = cpuSeconds();
    ours.push_back(cachePass(folder, photos, r, &workers, &failed));
    oursCpu += cpuSeconds() - cpu0;
    bool ok = true;
    const double child0 = childCpuSeconds();
    tools.push_back(toolsPass(folder, photos, level512, workers, &ok));
    toolsCpu += childCpuSeconds() - child0;
    if (!ok || failed) {
      std::fprintf(stderr,
                   "a side failed (cache failures %d; are libjpeg-turbo-progs and libjxl-tools there?)\n",
                   failed);
      std::filesystem::remove_all(folder);
      return 1;
    }
  }
  std::filesystem::remove_all(folder);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double a = median(ours), b = median(tools);
  std::printf("\n%d JPEG files of 24 MP made into 512 levels, %d at once, median of %d alternated rounds\n",
              count, workers, kRounds);
  std::printf("%10s %18s %7s %7s %15s %15s\n", "cache (s)", "djpeg + cjxl (s)", "ratio", "goal",
              "cache CPU (s)", "tools CPU (s)");
  std::printf("%10.2f %18.2f %7.2f %7s %15.2f %15.2f\n", a, b, a / b, "<=1.25", oursCpu / kRounds,
              toolsCpu / kRounds);
  pm::bench::goalAtMost("512 levels at once / djpeg + cjxl", a / b, 1.25);
  return 0;
}
