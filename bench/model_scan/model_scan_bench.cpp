// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a folder of 20,000 photos in the folder model, from the open until the listing is
// published (listed, stamped, sorted, items built, handed to the UI thread and installed), next
// to a plain readdir + fstatat loop over the same folder: the physical floor of any listing.
// After the benchmarks a table prints the medians and their ratio.
//
// Two identical folders are opened in turn, since reopening the folder just listed would be
// deferred as an unchanged folder. The filter pass that follows each publish waits out its
// debounce outside the timing.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "model/driver_main_queue.h"
#include "model/folder_manager.h"
#include "platform/directory_lister.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFiles = 20000;
constexpr int kTableRuns = 9;

std::string makeFolder(const std::string& parent, const char* name) {
  const std::string folder = parent + "/" + name;
  std::filesystem::create_directories(folder);
  char file[32];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(file, sizeof file, "/IMG_%05d.JPG", i);
    const int fd = open((folder + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, "\xff\xd8\xff\xd9", 4) < 0) {
      std::perror("creating the bench folder");
      std::exit(1);
    }
    close(fd);
  }
  return folder;
}

struct Folders {
  std::string root, a, b;
};

const Folders& folders() {
  static const Folders f = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-model-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return Folders{pattern, makeFolder(pattern, "a"), makeFolder(pattern, "b")};
  }();
  return f;
}

void removeFolders() {
  std::error_code ec;
  std::filesystem::remove_all(folders().root, ec);
}

// readdir + fstatat of every entry: what any listing has to do at least.
size_t plainListing(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) std::abort();
  const int fd = dirfd(dir);
  size_t n = 0;
  struct stat st;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) n += static_cast<size_t>(st.st_size > 0);
  }
  closedir(dir);
  return n;
}

// A model that opens the two folders in turn.
class ModelDriver {
public:
  ModelDriver() {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = main_.poster();
    deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
    model_ = std::make_unique<pm::model::FolderManager>(std::move(deps));
  }
  ~ModelDriver() {
    model_.reset();
    while (main_.runOne(0)) {
    }
  }
  // Opens the next folder and returns once its listing is published.
  void openAndPublish() {
    next_ = !next_;
    model_->navigateTo(next_ ? folders().a : folders().b);
    while (model_->busy() || model_->items().size() != static_cast<size_t>(kFiles)) main_.runOne(100);
  }
  // Runs the rest (the debounced filter pass) to the end.
  void finish() {
    for (;;) {
      if (main_.runOne(20)) continue;
      if (!model_->hasPendingWork()) break;
    }
  }

private:
  pm::model::DriverMainQueue main_;
  std::unique_ptr<pm::model::FolderManager> model_;
  bool next_ = false;
};

void BM_ModelOpenAndPublish(benchmark::State& state) {
  ModelDriver driver;
  for (auto _ : state) {
    driver.openAndPublish();
    state.PauseTiming();
    driver.finish();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_PlainReaddirFstatat(benchmark::State& state) {
  bool next = false;
  for (auto _ : state) {
    next = !next;
    benchmark::DoNotOptimize(plainListing(next ? folders().a : folders().b));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_ModelOpenAndPublish)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReaddirFstatat)->Unit(benchmark::kMillisecond)->UseRealTime();

void printTable() {
  ModelDriver driver;
  bool next = false;
  std::vector<double> modelMs;
  for (int i = 0; i < kTableRuns; ++i) {
    modelMs.push_back(pm::bench::medianMs(1, [&] { driver.openAndPublish(); }));
    driver.finish();
  }
  std::sort(modelMs.begin(), modelMs.end());
  const double model = modelMs[modelMs.size() / 2];
  const double plain = pm::bench::medianMs(kTableRuns, [&] {
    next = !next;
    plainListing(next ? folders().a : folders().b);
  });
  std::printf("\n%d files, median of %d runs\n", kFiles, kTableRuns);
  std::printf("%-26s %10s %7s\n", "listing", "ms", "ratio");
  std::printf("%-26s %10.2f %7.2f\n", "readdir + fstatat", plain, 1.0);
  std::printf("%-26s %10.2f %7.2f\n", "model open to publish", model, model / plain);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, folders, printTable, removeFolders);
}
