// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting 100 JPEGs of 12 megapixels to JPEGs with a long edge of 2048 at quality 0.85: through
// convertFile (render, prepare, write with the metadata carried over) on every core, one photo a
// worker at a time, against `vips thumbnail` doing the same to the same files, one process a
// photo on every core. The table prints both wall times and their ratio (the goal is at most 1.5).
#include "bench/bench_jpeg.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "export/convert_file.h"
#include "export/export_files.h"
#include "export/export_formats.h"
#include "export/source_rendering.h"
#include "win/app/layer_services.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPhotos = 100;
constexpr int kWidth = 4000; // 12 megapixels
constexpr int kHeight = 3000;
constexpr int kLongEdge = 2048;
constexpr double kQuality = 0.85;
constexpr int kTableRuns = 3; // alternated runs of each, the median kept

std::string scratch;
std::vector<std::string> photos;
std::vector<double> oursSeconds, vipsSeconds;
int workers = 1;

// One photo written once and linked under every name: the files cost the disk one photo, and
// both sides read the same bytes.
void prepare() {
  scratch = pm::bench::scratchFolder("bench_export");
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = scratch + "/" + name;
    std::filesystem::create_directories(folder);
    setenv(name, folder.c_str(), 1);
  }
  const std::vector<unsigned char> jpeg = pm::bench::cameraLikeJpeg(kWidth, kHeight);
  const std::string first = scratch + "/photo_000.jpg";
  std::ofstream(first, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  photos.push_back(first);
  for (int i = 1; i < kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/photo_%03d.jpg", i);
    photos.push_back(scratch + name);
    std::filesystem::create_hard_link(first, photos.back());
  }
  workers = int(std::max(1u, std::thread::hardware_concurrency()));
  pm::app::installLayerServices();
  pm::exportsvc::setDevelopStateSource(pm::exportsvc::sidecarDevelopState());
}

// Runs job(i) for every photo on `workers` threads; false when any job failed.
template <typename Job> bool onEveryCore(Job&& job) {
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t)
    threads.emplace_back([&] {
      for (int i = next++; i < kPhotos; i = next++)
        if (!job(i)) ok = false;
    });
  for (std::thread& t : threads) t.join();
  return ok;
}

std::string freshFolder(const char* name) {
  const std::string folder = scratch + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

double ourRun() {
  const std::string out = freshFolder("ours");
  pm::exportsvc::ConvertSettings settings;
  for (const auto& row : pm::exportsvc::photoFormats())
    if (pm::exportsvc::formatIdOf(row) == pm::exportsvc::FormatId::jpeg) settings.format = row;
  settings.quality = kQuality;
  settings.longEdge = kLongEdge;
  settings.colorSpace = int32_t(pm::exportsvc::ColorSpace::srgb);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = onEveryCore([&](int i) {
    const auto destination = pm::exportsvc::findFreeName(out, std::filesystem::path(photos[size_t(i)]).stem(),
                                                         "jpg", photos[size_t(i)]);
    return destination && pm::exportsvc::convertFile(photos[size_t(i)], *destination,
                                                     pm::exportsvc::ExportKind::photo, &settings, false);
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

double vipsRun() {
  const std::string out = freshFolder("vips");
  const auto start = std::chrono::steady_clock::now();
  const bool ok = onEveryCore([&](int i) {
    const std::string target =
        out + "/" + std::filesystem::path(photos[size_t(i)]).stem().string() + ".jpg[Q=85]";
    return pm::bench::spawn({"vips", "thumbnail", photos[size_t(i)], target, std::to_string(kLongEdge)}) == 0;
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

void BM_ConvertFileAllCores(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = ourRun();
    if (seconds < 0) state.SkipWithError("a conversion failed");
    state.SetIterationTime(seconds);
  }
  state.counters["photos/s"] = benchmark::Counter(kPhotos, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VipsThumbnailAllCores(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = vipsRun();
    if (seconds < 0) state.SkipWithError("vips thumbnail failed (is libvips-tools installed?)");
    state.SetIterationTime(seconds);
  }
  state.counters["photos/s"] = benchmark::Counter(kPhotos, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ConvertFileAllCores)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VipsThumbnailAllCores)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void printTable() {
  // Alternated, so that a change in the machine's load meets both.
  for (int run = 0; run < kTableRuns; ++run) {
    oursSeconds.push_back(ourRun());
    vipsSeconds.push_back(vipsRun());
  }
  const double ours = pm::bench::median(oursSeconds), vips = pm::bench::median(vipsSeconds);
  std::printf("\n%d JPEGs of %dx%d to long edge %d, JPEG %.2f, %d workers, median of %d runs\n", kPhotos,
              kWidth, kHeight, kLongEdge, kQuality, workers, kTableRuns);
  std::printf("%-28s %10s %10s\n", "", "seconds", "photos/s");
  std::printf("%-28s %10.2f %10.1f\n", "convertFile", ours, kPhotos / ours);
  std::printf("%-28s %10.2f %10.1f\n", "vips thumbnail", vips, kPhotos / vips);
  std::printf("ratio (ours / vips): %.2f (goal <= 1.5)\n", ours / vips);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
