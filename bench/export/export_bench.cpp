// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting 100 JPEGs of 12 megapixels to JPEGs with a long edge of 2048 at quality 0.85: through
// convertFile (render, prepare, write with the metadata carried over) on every core, one photo a
// worker at a time, against `vips thumbnail` doing the same to the same files, one process a
// photo on every core. The table prints both wall times and their ratio (the goal is at most 1.5).
// Then a quick export of 50 RAW files (12-megapixel DNGs) to JPEGs of long edge 2048, one photo
// after the other on the quick-export thread as the program runs it (which renders the next photos
// while one is written): the CPU time of the process and of the RAW helper processes it starts
// over wall time × cores (the goal is at least 0.9), beside its wall time against `vips thumbnail`
// reading the same files on every core; and, since quick export runs at nice 5 and a loaded
// machine gives it only a share of the cores, how many cores its threads ready to run ask for.
// Last, pmtool export beside vips and darktable-cli on the same cores (pmtool_export_table.h).
#include "bench/bench_goal.h"
#include "bench/bench_jpeg.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/export/pmtool_export_table.h"
#include "export/convert_file.h"
#include "export/export_files.h"
#include "export/export_formats.h"
#include "export/headless_export.h"
#include "export/source_rendering.h"
#include "win/app/layer_services.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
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
constexpr int kRawPhotos = 50;

std::string scratch;
std::vector<std::string> photos;
std::vector<std::string> raws;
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
  const std::string firstRaw = scratch + "/raw_000.dng";
  pm::bench::spawn({pm::bench::selfDir() + "/mkrawfixture", "--out", firstRaw, "--size", "4000x3000",
                    "--noise", "40", "--fill", "1500,2600,1100", "--make", "Nikon", "--model", "D850"});
  raws.push_back(firstRaw);
  for (int i = 1; i < kRawPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/raw_%03d.dng", i);
    raws.push_back(scratch + name);
    std::filesystem::create_hard_link(firstRaw, raws.back());
  }
  // The cores this process may run on (a taskset narrows them), not every core of the machine.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  workers = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                ? std::max(1, CPU_COUNT(&allowed))
                : int(std::max(1u, std::thread::hardware_concurrency()));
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
    const std::string& photo = photos[size_t(i)];
    return pm::exportsvc::writeUnderFreeName(
               out, std::filesystem::path(photo).stem(), "jpg", " ", photo, false,
               [&](const std::string& part, std::string* reason) {
                 return pm::exportsvc::convertFile(photo, part, pm::exportsvc::ExportKind::photo, &settings,
                                                   false, reason);
               })
        .has_value();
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

double secondsOf(const timeval& t) {
  return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// The user and system time of the live process pid and of every process below it, read from /proc
// (a process's children are listed per thread); 0 for a process gone meanwhile.
double liveTreeSeconds(const std::string& pid, bool self) {
  double seconds = 0;
  if (!self) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces: utime and
    // stime are fields 14 and 15 of the line, 12 and 13 after it.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      unsigned long long ticks = 0;
      for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::strtoull(field.c_str(), nullptr, 10);
      seconds += double(ticks) / double(sysconf(_SC_CLK_TCK));
    }
  }
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ignored)) {
    std::ifstream children(task.path() / "children");
    for (std::string child; children >> child;) seconds += liveTreeSeconds(child, false);
  }
  return seconds;
}

// The CPU time this process has caused: its own, that of its children that ended and were waited
// for (the RAW helpers the bridge replaces), and that of its live children and theirs (the RAW
// helpers the bridge keeps for the next files), which no rusage counts yet.
double cpuSeconds() {
  rusage own{}, ended{};
  getrusage(RUSAGE_SELF, &own);
  getrusage(RUSAGE_CHILDREN, &ended);
  return secondsOf(own.ru_utime) + secondsOf(own.ru_stime) + secondsOf(ended.ru_utime) +
         secondsOf(ended.ru_stime) + liveTreeSeconds(std::to_string(getpid()), true);
}

// Threads of the process pid and of every process below it that are running or waiting for a
// processor (state R), the thread `skip` left out.
int readyThreads(const std::string& pid, const std::string& skip) {
  int ready = 0;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ignored)) {
    if (task.path().filename() == skip) continue;
    try { // a thread that ends meanwhile fails the read
      std::ifstream stat(task.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R') ++ready;
      std::ifstream children(task.path() / "children");
      for (std::string child; children >> child;) ready += readyThreads(child, skip);
    } catch (const std::exception&) {
    }
  }
  return ready;
}

// While it lives, samples every 20 ms how many of the cores the run's threads could keep busy
// (its threads ready to run, at most one a core): what the run asks of the machine, whatever else
// the machine runs meanwhile (cores busy counts what it was given).
class ReadySampler {
public:
  // cores: the cores the run may use, at most one ready thread each.
  explicit ReadySampler(int cores = workers)
      : cores_(std::max(1, cores)), thread_([this] {
          const std::string self = std::to_string(getpid()), own = std::to_string(gettid());
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stop_) {
            lock.unlock();
            const int ready = std::min(readyThreads(self, own), cores_);
            lock.lock();
            sum_ += ready;
            ++samples_;
            wake_.wait_for(lock, std::chrono::milliseconds(20));
          }
        }) {}
  // The mean share of the cores asked for.
  double finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return samples_ ? sum_ / (double(samples_) * cores_) : 0;
  }

private:
  const int cores_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  double sum_ = 0;
  long samples_ = 0;
  std::thread thread_;
};

struct QuickRun {
  double seconds = -1;   // wall time; below 0 when a photo failed
  double busyShare = 0;  // CPU time over wall time × cores
  double askedShare = 0; // cores the run's ready threads could keep busy, over cores
};

// The 50 RAWs quick-exported into a folder as the program's Quick Export writes them.
QuickRun quickRun() {
  const std::string out = freshFolder("quick");
  pm::exportsvc::QuickExportSettings settings;
  settings.format = "jpg";
  settings.quality = kQuality;
  settings.longEdge = kLongEdge;
  settings.colorSpace = "srgb";
  settings.saveInto = "folder";
  settings.folder = out;
  settings.suffix = "_q";
  std::mutex mutex;
  std::condition_variable arrived;
  bool finished = false;
  size_t written = 0;
  const double cpuBefore = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  ReadySampler sampler;
  const std::string refusal =
      pm::exportsvc::quickExportHeadless(raws, settings, [&](const pm::exportsvc::HeadlessOutcome& outcome) {
        std::lock_guard<std::mutex> lock(mutex);
        written = outcome.exported.size();
        finished = true;
        arrived.notify_all();
      });
  if (!refusal.empty()) {
    sampler.finish();
    return {};
  }
  std::unique_lock<std::mutex> lock(mutex);
  arrived.wait(lock, [&] { return finished; });
  QuickRun run;
  run.askedShare = sampler.finish();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.busyShare = (cpuSeconds() - cpuBefore) / (run.seconds * workers);
  if (written != raws.size()) run.seconds = -1;
  return run;
}

double vipsRawRun() {
  const std::string out = freshFolder("vips_raw");
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < workers; ++t)
    threads.emplace_back([&] {
      for (int i = next++; i < kRawPhotos; i = next++) {
        const std::string target =
            out + "/" + std::filesystem::path(raws[size_t(i)]).stem().string() + ".jpg[Q=85]";
        if (pm::bench::spawn({"vips", "thumbnail", raws[size_t(i)], target, std::to_string(kLongEdge)}) != 0)
          ok = false;
      }
    });
  for (std::thread& t : threads) t.join();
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

void printJpegTable() {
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
  pm::bench::goalAtMost("convertFile of JPEGs to long edge / vips thumbnail", ours / vips, 1.5);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "unknown" : one;
}

void printQuickTable() {
  std::vector<double> quickSeconds, quickShares, askedShares, vipsRawSeconds;
  for (int run = 0; run < kTableRuns; ++run) {
    const QuickRun quick = quickRun();
    quickSeconds.push_back(quick.seconds);
    quickShares.push_back(quick.busyShare);
    askedShares.push_back(quick.askedShare);
    vipsRawSeconds.push_back(vipsRawRun());
  }
  const double quick = pm::bench::median(quickSeconds), vipsRaw = pm::bench::median(vipsRawSeconds);
  std::printf("\nquick export of %d DNGs of %dx%d to long edge %d, JPEG %.2f, %d cores, median of %d runs\n",
              kRawPhotos, kWidth, kHeight, kLongEdge, kQuality, workers, kTableRuns);
  std::printf("%-28s %10s %10s\n", "", "seconds", "photos/s");
  std::printf("%-28s %10.2f %10.1f\n", "quick export", quick, kRawPhotos / quick);
  std::printf("%-28s %10.2f %10.1f\n", "vips thumbnail", vipsRaw, kRawPhotos / vipsRaw);
  std::printf("cores busy (CPU time of the process and its RAW helpers / wall time x cores): %.2f (goal >= "
              "0.9); ratio (ours / vips): %.2f\n",
              pm::bench::median(quickShares), quick / vipsRaw);
  pm::bench::goalAtLeast("quick export of DNGs, cores busy", pm::bench::median(quickShares), 0.9);
  std::printf("cores asked for (threads ready to run, at most one a core, sampled every 20 ms / cores): %.2f "
              "(what the run would keep busy on a machine of its own; load average now %s)\n",
              pm::bench::median(askedShares), loadAverage().c_str());
}

void printTable() {
  // PM_BENCH_EXPORT_QUICK_ONLY=1 leaves the JPEG table out, for a look at quick export alone;
  // PM_BENCH_EXPORT_PMTOOL_ONLY=1 runs only the pmtool table.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
  };
  if (!set("PM_BENCH_EXPORT_PMTOOL_ONLY")) {
    if (!set("PM_BENCH_EXPORT_QUICK_ONLY")) printJpegTable();
    printQuickTable();
  }
  if (!set("PM_BENCH_EXPORT_QUICK_ONLY"))
    pm::bench::pmtool_export::printTable(scratch, [](int cores, const std::function<void()>& run) {
      ReadySampler sampler(cores);
      run();
      return sampler.finish();
    });
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
