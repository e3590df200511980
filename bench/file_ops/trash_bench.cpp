// SPDX-License-Identifier: GPL-3.0-or-later
// Moving 1,000 photos with their sidecars (2,000 files) to the Trash with one moveToRecycleBin
// call, against `gio trash` of the same files in one run of the tool. Both go through GLib's
// trash; ours also notes each file's identity and finds its Trash entry for the restore. The Trash
// and the files live in a private folder (XDG_DATA_HOME and HOME point there), emptied between
// runs and never timed. The table prints the medians and the ratio; the goal is at most 1.2.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "browser/controllers/file_operations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPhotos = 1000;
constexpr int kTableRuns = 5;

std::string& trashBenchRoot() {
  static std::string root;
  return root;
}

std::string photoFolder() {
  return trashBenchRoot() + "/photos";
}

// The photos (a small JPEG-sized blob) and sidecars, made again before every run.
std::vector<std::string> makeTrashBenchFiles() {
  std::filesystem::remove_all(trashBenchRoot() + "/data/Trash");
  std::filesystem::create_directories(photoFolder());
  static const std::string photoBytes(24 * 1024, 'p');
  static const std::string sidecarBytes(2 * 1024, 'x');
  std::vector<std::string> paths;
  for (int i = 0; i < kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04d", i);
    for (const char* ext : {".jpg", ".xmp"}) {
      const std::string path = photoFolder() + name + ext;
      const std::string& bytes = ext[1] == 'j' ? photoBytes : sidecarBytes;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::exit(1);
      ::close(fd);
      paths.push_back(path);
    }
  }
  ::sync();
  return paths;
}

double ourTrashMs() {
  const std::vector<std::string> paths = makeTrashBenchFiles();
  const auto start = std::chrono::steady_clock::now();
  const pm::browser::fileops::RecycleOutcome outcome = pm::browser::fileops::moveToRecycleBin(paths);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!outcome.succeeded) {
    std::fprintf(stderr, "trash failed: %s\n", outcome.message.c_str());
    std::exit(1);
  }
  return ms;
}

double gioTrashMs() {
  std::vector<std::string> args = {"gio", "trash"};
  const std::vector<std::string> paths = makeTrashBenchFiles();
  args.insert(args.end(), paths.begin(), paths.end());
  const auto start = std::chrono::steady_clock::now();
  const int status = pm::bench::spawn(args);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "gio trash failed (%d)\n", status);
    std::exit(1);
  }
  return ms;
}

void BM_MoveToTrash(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(ourTrashMs() / 1000.0);
}
BENCHMARK(BM_MoveToTrash)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GioTrash(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(gioTrashMs() / 1000.0);
}
BENCHMARK(BM_GioTrash)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

using pm::bench::median;

void prepareTrashBench() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-trash-bench.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  trashBenchRoot() = pattern;
  // The home Trash on the same file system as the photos, never the user's own.
  std::filesystem::create_directories(pattern + "/data");
  std::filesystem::create_directories(pattern + "/home");
  setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
  setenv("HOME", (pattern + "/home").c_str(), 1);
}

void cleanupTrashBench() {
  if (!trashBenchRoot().empty()) std::filesystem::remove_all(trashBenchRoot());
}

void printTrashTable() {
  std::vector<double> ours, gio;
  for (int i = 0; i < kTableRuns; ++i) {
    ours.push_back(ourTrashMs());
    gio.push_back(gioTrashMs());
  }
  const double a = median(ours), b = median(gio);
  std::printf("\nTrash of %d photos with sidecars (%d files), median of %d runs\n", kPhotos, 2 * kPhotos,
              kTableRuns);
  std::printf("  moveToRecycleBin   %9.1f ms\n", a);
  std::printf("  gio trash          %9.1f ms\n", b);
  pm::bench::goalAtMost("trash of 1,000 photos / gio trash", a / b, 1.2);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepareTrashBench, printTrashTable, cleanupTrashBench);
}
