// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer stepping through 20 photos of 24 MP whose four cache levels are on disk: the time from
// the Right key to the next photo's first picture, once with the neighbour warm in the texture
// preloader and once with it only on disk, against the 50 ms goal, beside djxl decoding the same
// 2048 level; and the longest task the UI thread ran meanwhile, against one 16 ms frame. The UI
// thread is this program's main thread draining the posted work; the GPU upload is not included.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "browser/viewer/viewer.h"
#include "cache/multi_resolution_cache_impl.h"
#include "cache/texture_preloader.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace viewer_bench {

constexpr int kPhotos = 20;
constexpr double kGoalMs = 50;
constexpr double kFrameMs = 16;
constexpr uint16_t kRightKey = 124;

// Only differences between two values mean anything. Timers, timeouts, measurements and the
// viewer's own now service share this steady clock, so a change of the system time cannot disturb
// them.
double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The UI thread: work posted from any thread, run by the main thread in posting order.
class UiLoop {
public:
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(std::move(work));
    wake_.notify_one();
  }
  // Stores an absolute due time. The work runs only once runUntil() finds it due and moves it to
  // the ready queue, behind whatever is already waiting there.
  void postAfter(double seconds, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.push_back({nowSeconds() + seconds, std::move(work)});
    wake_.notify_one();
  }
  // Runs posted work until done() holds after a task (or at once), or the time runs out.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const double end = nowSeconds() + timeoutSeconds;
    // done() is called without the mutex held, so it may post work itself. Each pass runs at most
    // one task, so the condition is tested again after every task.
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Moves at most one due timer per pass, since erasing invalidates the iterator; further
        // due timers are found on the next passes.
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
          if (it->due <= nowSeconds()) {
            ready_.push_back(std::move(it->work));
            timers_.erase(it);
            break;
          }
        // The short limit lets the loop notice due timers and conditions that change without a
        // post. An early wake-up is harmless because the queue is checked again.
        if (ready_.empty()) wake_.wait_for(lock, std::chrono::microseconds(200));
        if (ready_.empty()) {
          // The deadline is tested only when the queue is empty, so work that is ready still runs
          // after it has passed.
          if (nowSeconds() > end) return false;
          continue;
        }
        // The task is taken out under the lock but runs after the block has released it; otherwise
        // a task that posts more work would lock the same mutex twice.
        work = std::move(ready_.front());
        ready_.pop_front();
      }
      const double start = nowSeconds();
      work();
      // Counts only the task itself, not the waiting: tasks of 3, 18 and 5 ms leave 18. The value
      // lasts across calls until printTable() resets it.
      longestMs = std::max(longestMs, (nowSeconds() - start) * 1000);
    }
    return true;
  }
  double longestMs = 0;

private:
  struct Timer {
    double due;
    std::function<void()> work;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> ready_;
  std::vector<Timer> timers_;
};

// Members are destroyed in reverse order, so the viewer goes before the preloader, and the
// preloader before the cache it was given as a raw pointer.
struct Fixture {
  std::string folder;
  std::vector<std::string> photos;
  std::unique_ptr<pm::cache::MultiResolutionCache> cache;
  std::unique_ptr<pm::cache::TexturePreloader> preloader;
  std::unique_ptr<pm::browser::FullscreenViewer> viewer;
  std::function<void(int, const std::string&)> observer;
  std::string selected;
  UiLoop ui;
  std::vector<double> warmMs, diskMs, djxlMs;
  std::vector<double> followMs; // the viewer following one selection change, on the UI thread
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Run before each pass to switch between warm and disk-only stepping. For the disk pass the
// preloader is left out and warmImage returns no picture, so neither can supply the neighbour. The
// lambdas may hold the fixture by reference because it is a static.
void installServices(bool warmNeighbours) {
  Fixture& f = fixture();
  pm::browser::resetViewerServices();
  pm::browser::useViewerCache(f.cache.get(), warmNeighbours ? f.preloader.get() : nullptr);
  pm::browser::ViewerServices s;
  s.isRunning = [] { return true; };
  s.selectedPath = [&f] { return f.selected; };
  // The selection changes at once, but the observer is told in a posted task, on a later turn of
  // the loop. That task is timed by itself and gives the followMs values.
  s.selectImage = [&f](const std::string& path) {
    f.selected = path;
    f.ui.post([&f, path] {
      const double start = nowSeconds();
      if (f.observer) f.observer(17, path);
      f.followMs.push_back((nowSeconds() - start) * 1000);
    });
  };
  s.imagePaths = [&f] { return f.photos; };
  s.selectedImageFacts = [] { return std::optional<pm::browser::ViewerImageFacts>(); };
  s.selectedSizeProbe = [] { return pm::browser::ViewerServices::SizeProbe(); };
  // Keeps a single observer; a new one replaces the old, so one constant id is enough.
  s.addPathObserver = [&f](std::function<void(int, const std::string&)> observer) {
    f.observer = std::move(observer);
    return uint64_t(1);
  };
  s.crossingRoot = [] { return std::optional<std::string>(); };
  s.readMaskFile = [](const std::string&) { return std::optional<pm::browser::ViewerImagePtr>(); };
  s.hasGridCoordinator = [] { return false; };
  s.redraw = [] {};
  s.focusStage = [] {};
  s.updateGridView = [] {};
  // A fixed size stands for the window, so no display is needed.
  s.viewBounds = [] { return nui::Rect{0, 0, 1920, 1080}; };
  s.runOnUiThread = [&f](std::function<void()> work) { f.ui.post(std::move(work)); };
  s.runOnUiThreadAfter = [&f](double seconds, std::function<void()> work) {
    f.ui.postAfter(seconds, std::move(work));
  };
  s.now = [] { return nowSeconds(); };
  s.log = [](const std::string&) {};
  if (!warmNeighbours)
    s.warmImage = [](const std::string&, int32_t) { return pm::browser::ViewerImagePtr(); };
  pm::browser::installViewerServices(std::move(s));
}

void prepare() {
  Fixture& f = fixture();
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The process id keeps runs going on at the same time in
  // separate folders.
  f.folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/plovermark-bench-viewer-" + std::to_string(getpid());
  std::filesystem::create_directories(f.folder);
  pm::cache::MultiResolutionCache::Config config;
  config.rootPath = f.folder + "/Cache";
  config.minimumCachedBytes = [] { return int64_t{0}; };
  // Work the cache sends to the UI runs only while the main thread is inside runUntil().
  config.dispatchToUi = [&f](std::function<void()> work) { f.ui.post(std::move(work)); };
  // As in the program: requests made on the UI thread are handed to the cache's own threads.
  static const std::thread::id uiThread = std::this_thread::get_id();
  config.isUiThread = [] { return std::this_thread::get_id() == uiThread; };
  f.cache = std::make_unique<pm::cache::MultiResolutionCache>(std::move(config));
  for (int i = 0; i < kPhotos; ++i) {
    char name[32];
    // Gives photo00.jpg to photo19.jpg, so name order and stepping order agree.
    std::snprintf(name, sizeof name, "/photo%02d.jpg", i);
    const std::string photo = f.folder + name;
    // 6000 by 4000 is 24 million pixels. Seeds 31 to 50 make the photos differ from each other.
    if (pm::bench::spawn({"convert", "-seed", std::to_string(31 + i), "-size", "6000x4000",
                          "plasma:", "-quality", "90", photo}) != 0) {
      std::fprintf(stderr, "cannot make %s (is ImageMagick installed?)\n", photo.c_str());
      std::exit(1);
    }
    pm::cache::CacheError error;
    const auto made = f.cache->impl()->generateLevels(
        photo, pm::cache::allResolutions(), f.cache->currentTransformState(photo), nullptr, error, true);
    // Each photo must have all four levels; with one missing, the steps would no longer measure
    // reading from a filled cache.
    if (!made || made->size() != 4) {
      std::fprintf(stderr, "cannot make the cache levels of %s\n", photo.c_str());
      std::exit(1);
    }
    f.photos.push_back(photo);
  }
  pm::cache::TexturePreloader::Config preload;
  preload.cache = f.cache.get();
  f.preloader = std::make_unique<pm::cache::TexturePreloader>(std::move(preload));
  installServices(true);
  // Made last, after the cache, the preloader and the services are in place.
  f.viewer = std::make_unique<pm::browser::FullscreenViewer>(nullptr);
}

void cleanup() {
  Fixture& f = fixture();
  // Stops the preloader before the files are deleted. The check covers a fixture that was never
  // filled.
  if (f.preloader) f.preloader->stop();
  std::error_code ignored;
  if (!f.folder.empty()) std::filesystem::remove_all(f.folder, ignored);
}

// Steps through the folder with the Right key; each step's time to the first picture.
std::vector<double> stepThrough(bool warmNeighbours) {
  Fixture& f = fixture();
  pm::browser::FullscreenViewer& v = *f.viewer;
  // Closes the viewer before its services are replaced, so each pass starts from a closed viewer.
  v.close();
  installServices(warmNeighbours);
  // Waits until every photo has a warm 512 picture, running the UI loop meanwhile so that posted
  // work goes on.
  if (warmNeighbours) {
    f.preloader->preloadFolder(f.photos, f.folder);
    f.ui.runUntil(
        [&f] {
          for (const std::string& p : f.photos)
            if (!f.preloader->warmImage(p, 512)) return false;
          return true;
        },
        300);
  }
  f.selected = f.photos[0];
  // The first photo is opened untimed, so 20 photos give 19 measured steps.
  v.open(f.photos[0]);
  std::vector<double> ms;
  for (int i = 1; i < kPhotos; ++i) {
    // Let the previous photo's ladder and its neighbours' work finish first.
    f.ui.runUntil([&f] { return f.cache->isIdle(); }, 60);
    // The condition never holds, so this runs the loop for 50 ms and drains work and short timers
    // left after the cache went idle.
    f.ui.runUntil([] { return false; }, 0.05);
    const std::string next = f.photos[size_t(i)];
    NUIKeyEvent right;
    right.keyCode = kRightKey;
    // Started right before keyDown, so the work done inside the key handler counts as well.
    const double start = nowSeconds();
    v.keyDown(right);
    // Both conditions are needed: the path alone does not show that a picture is there, and
    // bestShown alone could belong to the previous photo.
    if (!f.ui.runUntil([&v, &next] { return v.currentPath == next && v.bestShown > 0; }, 30)) {
      std::fprintf(stderr, "no picture of %s\n", next.c_str());
      break;
    }
    ms.push_back((nowSeconds() - start) * 1000);
  }
  v.close();
  return ms;
}

// The time includes starting the process and writing the PPM file. Returns -1 when djxl fails,
// which no real time can be.
double djxlOnce() {
  Fixture& f = fixture();
  const std::string level = f.cache->cachedLevelPath(f.photos[1], pm::cache::Resolution::r2048);
  const std::string out = f.folder + "/decoded.ppm";
  const double start = nowSeconds();
  if (pm::bench::spawn({"djxl", level, out, "--num_threads=0"}, "/dev/null", true) != 0) return -1;
  return (nowSeconds() - start) * 1000;
}

void BM_RightKeyToFirstPictureOnDisk(benchmark::State& state) {
  // The library's own figure covers the whole pass, including 19 pauses of 50 ms, about 950 ms;
  // the times of single steps are in diskMs.
  for (auto _ : state) fixture().diskMs = stepThrough(false);
}

void BM_DjxlOf2048Level(benchmark::State& state) {
  for (auto _ : state)
    if (djxlOnce() < 0) state.SkipWithError("djxl failed (is libjxl-tools installed?)");
}

BENCHMARK(BM_RightKeyToFirstPictureOnDisk)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DjxlOf2048Level)->Unit(benchmark::kMillisecond);

void printTable() {
  Fixture& f = fixture();
  // Drops what the benchmarks recorded before, so both UI-thread figures cover just the two passes
  // below.
  f.ui.longestMs = 0;
  f.followMs.clear();
  f.warmMs = stepThrough(true);
  f.diskMs = stepThrough(false);
  for (int i = 0; i < 5; ++i) f.djxlMs.push_back(djxlOnce());
  const double warm = pm::bench::median(f.warmMs), disk = pm::bench::median(f.diskMs);
  const double djxl = pm::bench::median(f.djxlMs);
  std::printf("\n%d photos of 24 MP with their cache levels on disk, median of %zu Right keys\n", kPhotos,
              f.diskMs.size());
  std::printf("%-44s %9s %9s %7s\n", "", "ms", "ratio", "goal");
  // The ratio is time over goal: 20 ms against 50 ms prints 0.40.
  std::printf("%-44s %9.1f %9.2f %7s\n", "Right key to first picture, neighbour warm", warm, warm / kGoalMs,
              "<=1");
  std::printf("%-44s %9.1f %9.2f %7s\n", "Right key to first picture, only on disk", disk, disk / kGoalMs,
              "<=1");
  pm::bench::goalAtMost("viewer Right key to picture, neighbour warm", warm, kGoalMs, " ms");
  pm::bench::goalAtMost("viewer Right key to picture, only on disk", disk, kGoalMs, " ms");
  std::printf("%-44s %9.1f %9s %7s\n", "djxl of the 2048 level (one process)", djxl, "", "");
  std::printf("%-44s %9.1f %9.2f %7s\n", "following a selection change (UI thread)",
              pm::bench::median(f.followMs), pm::bench::median(f.followMs) / kFrameMs, "<=1");
  std::printf("%-44s %9.1f %9.2f %7s\n", "longest UI-thread task", f.ui.longestMs, f.ui.longestMs / kFrameMs,
              "<=1");
}

} // namespace viewer_bench

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, viewer_bench::prepare, viewer_bench::printTable,
                                           viewer_bench::cleanup);
}
