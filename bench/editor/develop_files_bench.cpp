// SPDX-License-Identifier: GPL-3.0-or-later
// The develop files: a paste onto 500 exiftool-made sidecars against exiftool's own copy of the
// same develop tags onto the same files (alternated rounds in one run, medians; proposed at
// least 3 times faster), and one slider commit's write into a 40 KB sidecar against the 16 ms
// frame (proposed at most half of it). Printed, never asserted.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "editor/develop_batches.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPhotos = 500;
constexpr int kRounds = 3;
constexpr int kCommits = 21;
constexpr double kPasteGoal = 3, kFrameMs = 16, kCommitGoal = 0.5;

struct Fixture {
  std::string folder, source, sourcePhoto, bigPhoto;
  std::vector<std::string> photos, sidecars;
};
Fixture fx;

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void prepare() {
  fx.folder = pm::bench::scratchFolder("develop_files_bench");
  const std::string model = fx.folder + "/model.xmp";
  pm::bench::spawn({"exiftool", "-q", "-o", model, "-XMP-xmp:Rating=2", "-XMP-dc:Subject=alpha",
                    "-XMP-dc:Subject=beta", "-XMP-crs:Exposure2012=+0.50", "-XMP-crs:ToneCurvePV2012Red=0, 0",
                    "-XMP-crs:ToneCurvePV2012Red=255, 255"});
  for (int i = 0; i < kPhotos; ++i) {
    const std::string stem = fx.folder + "/p" + std::to_string(i);
    writeBytes(stem + ".jpg", "x");
    std::filesystem::copy_file(model, stem + ".xmp", std::filesystem::copy_options::overwrite_existing);
    fx.photos.push_back(stem + ".jpg");
    fx.sidecars.push_back(stem + ".xmp");
  }
  fx.sourcePhoto = fx.folder + "/src.jpg";
  writeBytes(fx.sourcePhoto, "x");
  ns::Dict develop = pm::editor::developFromSidecar(std::nullopt);
  develop.set("cr.adj." + std::to_string(pm::editor::slotForFieldName("Exposure2012")), 1.25);
  develop.set("cr.look", std::string("bw"));
  pm::editor::writeDevelopToSidecar(fx.sourcePhoto, develop);
  fx.source = fx.folder + "/src.xmp";

  // A 40 KB sidecar: a long description beside the develop.
  fx.bigPhoto = fx.folder + "/big.jpg";
  writeBytes(fx.bigPhoto, "x");
  pm::bench::spawn({"exiftool", "-q", "-o", fx.folder + "/big.xmp",
                    "-XMP-dc:Description=" + std::string(38000, 'd'), "-XMP-crs:Exposure2012=+0.10"});
}

double ourPaste(int round) {
  ns::Dict source = pm::editor::developFromSidecar(pm::editor::readSidecarText(fx.sourcePhoto));
  source.set("cr.adj.3", 5.0 + round); // every round changes every sidecar
  return secondsOf([&] {
    pm::editor::rewriteDevelopWithUndo(fx.photos, source, "Paste Settings",
                                       pm::editor::wholePasteTransform());
  });
}

double exiftoolPaste() {
  std::vector<std::string> args = {"exiftool",      "-q",      "-overwrite_original",
                                   "-tagsFromFile", fx.source, "-XMP-crs:all"};
  args.insert(args.end(), fx.sidecars.begin(), fx.sidecars.end());
  return secondsOf([&] { pm::bench::spawn(args); });
}

void sliderCommit(benchmark::State& state) {
  ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readSidecarText(fx.bigPhoto));
  double value = 0;
  for (auto _ : state) {
    develop.set("cr.adj.0", value += 0.01);
    benchmark::DoNotOptimize(pm::editor::writeDevelopToSidecar(fx.bigPhoto, develop));
  }
}
BENCHMARK(sliderCommit)->Unit(benchmark::kMillisecond);

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void table() {
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(ourPaste(round));
    theirs.push_back(exiftoolPaste());
  }
  const double o = pm::bench::median(ours), t = pm::bench::median(theirs);
  std::printf("paste onto %d sidecars: ours %.3f s, exiftool %.3f s, %.1fx faster (goal >= %.0fx), load %s\n",
              kPhotos, o, t, t / o, kPasteGoal, load().c_str());
  pm::bench::goalAtLeast("paste onto sidecars, times faster than exiftool", t / o, kPasteGoal);
  std::vector<double> commits;
  ns::Dict develop = pm::editor::developFromSidecar(pm::editor::readSidecarText(fx.bigPhoto));
  for (int i = 0; i < kCommits; ++i) {
    develop.set("cr.adj.0", 0.5 + 0.01 * i);
    commits.push_back(secondsOf([&] { pm::editor::writeDevelopToSidecar(fx.bigPhoto, develop); }) * 1000);
  }
  const double c = pm::bench::median(commits);
  std::printf(
      "slider commit into a %ju-byte sidecar: %.2f ms, %.2f of the %.0f ms frame (goal <= %.1f), load %s\n",
      static_cast<uintmax_t>(std::filesystem::file_size(fx.folder + "/big.xmp")), c, c / kFrameMs, kFrameMs,
      kCommitGoal, load().c_str());
  pm::bench::goalAtMost("slider commit into a sidecar, share of a frame", c / kFrameMs, kCommitGoal);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table);
}
