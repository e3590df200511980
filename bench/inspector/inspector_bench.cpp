// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread's part of an inspector change, against the browser window's frame drawn in the
// same run (bench/bench_browser_frame.h: the bars, the sidebar and a grid of 2,000 decorated
// photos with their thumbnails, 1920 × 1080, into the recording back end). What is timed is what
// the UI thread does once the tab's worker has answered (the worker's reading is off the UI
// thread and not timed): the tab taking the result and the controller's refresh, which is the
// tab's build and the hand-over of the record to the stage.
// - EXIF: a selection change to a photo whose record holds every property the readers know
//   (69 key rows), the list of all of them open: some 160 lines.
// - XMP Data: a selection change to a photo with a 2,000-line sidecar, its text opened by a press
//   once the photo is shown: the 2,000 lines are built and handed over.
// - Thumbnails: a status snapshot with 200 queue rows (of 2,000 listed) and five favourites'
//   coverage.
// - Space Map: a new listing of 5,000 entries whose signature changed (its entries made on the
//   load worker; the UI thread takes them, builds the model and hands it over).
// The table prints each median, the median browser frame, the ratio (goal at most 1: the change
// fits in one frame) and the change's share of the 16.7 ms budget of a 60 Hz frame; reported, never
// enforced. The frame that then draws the panel is shown beside it for information.
#include "bench/bench_goal.h"
#include "bench/bench_browser_frame.h"
#include "bench/bench_chrome.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/editor/recording_renderer.h"
#include "browser/controllers/inspector_controller.h"
#include "browser/controllers/panel_services.h"
#include "browser/inspector/inspector_sources.h"
#include "browser/inspector/inspector_tabs.h"
#include "browser/inspector/inspector_workers.h"
#include "browser/inspector/thumbnails_tab.h"
#include "model/folder_manager.h"
#include "model/image_metadata_slot.h"
#include "nui/window_stage.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kFrameW = 1920, kFrameH = 1080;
constexpr int kSidecarLines = 2000;
constexpr int kRuns = 60;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The benchmark's UI thread: posted work waits until turn() runs it. A short delay (the inspector's
// coalesced refresh) is run by the next turn, since the delay costs the UI thread nothing; a tab's
// periodic tick waits for fireTicks().
class UiTurns {
public:
  static constexpr double kTickDelay = 0.5;
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
  }
  void postAfter(double seconds, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    (seconds < kTickDelay ? ready_ : ticks_).push_back(std::move(work));
  }
  void turn() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(mutex_);
        now.swap(ready_);
      }
      if (now.empty()) return;
      for (auto& work : now) work();
    }
  }
  void fireTicks() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(ticks_);
    }
    for (auto& work : now) work();
  }

private:
  std::mutex mutex_;
  std::vector<std::function<void()>> ready_, ticks_;
};

// A record with every property the two readers know.
pm::model::ImageMetadataRecord fullRecord() {
  pm::model::ImageMetadataRecord r;
  r.imageCount = 1, r.pixelWidth = 6000, r.pixelHeight = 4000, r.orientation = 6, r.depth = 14;
  r.hasAlpha = r.isFloat = true;
  r.colorModel = "RGB", r.profileName = "Adobe RGB (1998)", r.dpiWidth = 300, r.dpiHeight = 300;
  pm::model::TiffBlock& t = r.tiff;
  t.make = "Canon", t.model = "Canon EOS R5", t.software = "Firmware 1.8.1",
  t.dateTime = "2024:05:01 10:00:00";
  t.artist = "A. Photographer", t.copyright = "(c) 2024",
  t.imageDescription = "A long description of the view";
  t.orientation = 6, t.compression = 6, t.xResolution = 300, t.yResolution = 300, t.resolutionUnit = 2;
  pm::model::ExifBlock& e = r.exif;
  e.dateTimeOriginal = e.dateTimeDigitized = "2024:05:01 10:00:00";
  e.subsecTimeOriginal = "42", e.offsetTimeOriginal = "+02:00";
  e.exposureTime = 0.004, e.fNumber = 4, e.apertureValue = 4, e.shutterSpeedValue = 7.97,
  e.exposureBiasValue = -0.7;
  e.focalLength = 50, e.maxApertureValue = 1.2, e.brightnessValue = 6.5;
  e.isoSpeedRatings = {200}, e.subjectArea = {3000, 2000, 600, 400};
  e.exposureProgram = 3, e.meteringMode = 5, e.flash = 16, e.focalLenIn35mmFilm = 50, e.whiteBalance = 0;
  e.exposureMode = 0, e.colorSpace = 1, e.pixelXDimension = 6000, e.pixelYDimension = 4000;
  e.lensModel = "RF50mm F1.2 L USM", e.lensMake = "Canon", e.lensSerialNumber = "1234567890";
  e.bodySerialNumber = "0987654321", e.cameraOwnerName = "A. Photographer", e.userComment = "Evening light";
  e.lensSpecification = {50, 50, 1.2, 1.2};
  r.exifAux.lensModel = "RF50mm F1.2 L USM", r.exifAux.serialNumber = "0987654321";
  r.exifAux.lensInfo = {50, 50, 1.2, 1.2}, r.exifAux.lensID = 61182;
  pm::model::GpsBlock& g = r.gps;
  g.gpsVersion = {2, 3, 0, 0}, g.latitude = 45.46421, g.longitude = 9.19, g.altitude = 122,
  g.imgDirection = 270;
  g.speed = 0, g.latitudeRef = "N", g.longitudeRef = "E", g.imgDirectionRef = "T", g.speedRef = "K";
  g.dateStamp = "2024:05:01", g.timeStamp = "08:00:00", g.altitudeRef = 0;
  return r;
}

std::string sidecarText(int lines) {
  std::string text =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
      "22-rdf-syntax-ns#\">\n<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:Rating=\"3\">\n<dc:subject>\n<rdf:Bag>\n";
  for (int i = 0; i < lines - 10; ++i) text += "<rdf:li>keyword number " + std::to_string(i) + "</rdf:li>\n";
  text += "</rdf:Bag>\n</dc:subject>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>";
  return text;
}

// The neighbours of the Thumbnails and Space Map tabs: a cache with 2,000 listed entries of 2,500
// waiting, a scheduler, a governor, five favourites of 400 catalogued files (half of them covered),
// and a space-map service whose listing alternates between two of 5,000 entries each (50 folders
// of 99 files), so that every new listing changes the signature and the tree is rebuilt.
class BenchCache : public pm::browser::inspector::CacheSource {
public:
  std::vector<pm::browser::inspector::CacheLevelStatus> levelStatus(const std::string&) override {
    return {};
  }
  pm::browser::inspector::CacheWorkCounts workCounts() override { return {500, 2000, 4, 1, completed++}; }
  std::vector<std::string> queueSnapshot(int limit) override {
    std::vector<std::string> out;
    for (int i = 0; i < std::min(limit, 2000); ++i)
      out.push_back("/photos/Trip 2/IMG_" + std::to_string(i) + ".JPG \xE2\x86\x92 " +
                    (i % 3 ? "256,512 [prefetch, batch]" : "512 [visible]"));
    return out;
  }
  std::vector<std::string> queuedPaths() override { return {}; }
  int64_t cachedSourceCount() override { return 12000; }
  int64_t diskUsageBytes() override { return 3400000000; }
  std::string cacheDirectory() override { return "/home/user/.cache/plovermark"; }
  bool hasLevelFileForAnyDevelop(const std::string& path, int32_t) override { return path.back() % 2 == 0; }
  bool isBelowCacheThreshold(const std::string&) override { return false; }
  pm::cache::ImagePtr loadCachedLevelNow(const std::string&, pm::cache::Resolution) override {
    return nullptr;
  }
  void generateLevels(const std::string&, const std::vector<pm::cache::Resolution>&,
                      std::function<void(const pm::cache::LevelMap&)>) override {}

private:
  std::atomic<uint64_t> completed{0};
};

class BenchScheduler : public pm::browser::inspector::SchedulerSource {
public:
  int pendingCount() override { return 0; }
  std::vector<std::string> upcomingPhotos() override { return {}; }
  std::optional<int> currentFolderLevel() override { return 512; }
  int gridLevel() override { return 512; }
};

class BenchGovernor : public pm::browser::inspector::GovernorSource {
public:
  bool isIdle() override { return false; }
  double idleSeconds() override { return 4; }
};

class BenchCatalog : public pm::browser::inspector::CatalogSource {
public:
  std::vector<std::string> filesUnderFolders(const std::vector<std::string>& folders) override {
    std::vector<std::string> out;
    for (const std::string& f : folders)
      for (int i = 0; i < 400; ++i) out.push_back(f + "/IMG_" + std::to_string(i) + ".JPG");
    return out;
  }
};

class BenchSpaceMap : public pm::browser::inspector::SpaceMapSource {
public:
  using Listing = pm::browser::inspector::spacemap::Listing;
  Listing buildListing(const std::string& folder) override {
    Listing l;
    l.path = folder;
    const int64_t grow = flip++ % 2;
    for (int d = 0; d < 50; ++d) {
      Listing::Node dir{
          folder + "/Day " + std::to_string(d), "Day " + std::to_string(d), 0, 5, true, false, true, {}};
      for (int f = 0; f < 99; ++f) {
        const std::string name = "IMG_" + std::to_string(f) + ".JPG";
        dir.children.push_back(
            {dir.path + "/" + name, name, 1000000 + f * 7919 + grow, 2, false, false, false, {}});
        dir.bytes += dir.children.back().bytes;
      }
      l.totalBytes += dir.bytes;
      l.nodes.push_back(std::move(dir));
    }
    l.files = 50 * 99;
    l.folders = 50;
    return l;
  }
  Listing listingForMap(const std::string& root, const std::optional<std::string>&) override {
    return buildListing(root);
  }
  Listing photosOnly(const Listing& listing) override { return listing; }
  void requestRescan(const std::string&, const std::optional<std::string>&) override {}
  void setChangeHandler(std::function<void()>) override {}

private:
  std::atomic<int64_t> flip{0};
};

struct BenchSources {
  BenchCache cache;
  BenchScheduler scheduler;
  BenchGovernor governor;
  BenchCatalog catalog;
  BenchSpaceMap spaceMap;
  BenchSources() {
    pm::browser::inspector::InspectorSources s;
    s.cache = [this]() -> pm::browser::inspector::CacheSource* { return &cache; };
    s.scheduler = [this]() -> pm::browser::inspector::SchedulerSource* { return &scheduler; };
    s.governor = [this]() -> pm::browser::inspector::GovernorSource* { return &governor; };
    s.catalog = [this]() -> pm::browser::inspector::CatalogSource* { return &catalog; };
    s.spaceMap = [this]() -> pm::browser::inspector::SpaceMapSource* { return &spaceMap; };
    pm::browser::inspector::installInspectorSources(std::move(s));
  }
  ~BenchSources() { pm::browser::inspector::resetInspectorSources(); }
};

constexpr int kExifTab = 1, kXmpDataTab = 3, kSpaceMapTab = 7, kThumbnailsTab = 8;
constexpr int kFolderChanged = 4;

template <typename Post> void drain(Post post) {
  std::promise<void> done;
  post([&] { done.set_value(); });
  done.get_future().wait();
}

// The browser stage with the inspector's controller and the program's tabs over a folder model
// that lists two photos in the open folder and has five favourites, with the panels' services
// pointed at the benchmark's UI thread.
struct InspectorScene {
  UiTurns ui;
  std::vector<std::function<void()>> modelPosts; // the folder model's background results: never run
  std::unique_ptr<pm::model::FolderManager> model;
  std::vector<pm::browser::PathObserver> observers;
  BenchSources sources;
  pm::bench::RecordingRenderer renderer;
  PMNanoWindowStage stage{nullptr, 300, 420};
  std::unique_ptr<pm::browser::NanoInspectorController> controller;
  pm::browser::inspector::NanoInspectorThumbnailsTab* thumbnails = nullptr;
  std::string photos[2];
  int next = 0;
  int tab;

  InspectorScene(const std::string& folder, int kind) : tab(kind) {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [this](std::function<void()> work) { modelPosts.push_back(std::move(work)); };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    pm::browser::PanelServices s;
    s.isRunning = [] { return true; };
    s.folderModel = [this] { return model.get(); };
    s.addPathObserver = [this](pm::browser::PathObserver o) { observers.push_back(std::move(o)); };
    s.runOnUiThread = [this](std::function<void()> work) { ui.post(std::move(work)); };
    s.runOnUiThreadAfter = [this](double d, std::function<void()> work) { ui.postAfter(d, std::move(work)); };
    s.onLanguageChanged = [](std::function<void()>) {};
    s.integerForKey = [kind](const std::string&, int64_t) { return int64_t(kind); };
    s.setInteger = [](const std::string&, int64_t) {};
    s.boolForKey = [](const std::string&, bool) { return false; }; // the space map: no overview, every file
    s.setBool = [](const std::string&, bool) {};
    pm::browser::installPanelServices(std::move(s));

    std::vector<pm::model::ImageFile> images;
    std::vector<pm::model::BrowserItem> items;
    for (int i = 0; i < 2; ++i) {
      photos[i] = folder + "/IMG_" + std::to_string(i) + ".jpg";
      images.emplace_back(photos[i], pm::model::nextImageSerial(), 1.7e9, int64_t(1000), true, nullptr,
                          std::nullopt);
      items.emplace_back(images.back());
    }
    std::vector<std::string> favourites;
    for (int i = 0; i < 5; ++i) favourites.push_back(folder + "/Favourite " + std::to_string(i));
    model->setFavoritePaths(favourites);
    if (kind == kSpaceMapTab) model->openFolder(folder, std::nullopt, false);
    model->setImages(images);
    model->setItems(items);
    model->setDisplayedItems(items, false);

    stage.attach(nullptr, renderer.vg);
    stage.setChrome(pm::bench::everyBarItem());
    controller = std::make_unique<pm::browser::NanoInspectorController>(&stage, [this](int k) {
      std::unique_ptr<pm::browser::inspector::NanoInspectorTab> made = pm::browser::inspector::makeTab(k);
      if (k == kThumbnailsTab)
        thumbnails = dynamic_cast<pm::browser::inspector::NanoInspectorThumbnailsTab*>(made.get());
      return made;
    });
    controller->setOpen(true);
    change(); // loaded and shown once before anything is timed
    if (kind == kThumbnailsTab) {
      // The five favourites' coverage arrives from its pass.
      while (!thumbnails || thumbnails->coverage().size() < 5 || thumbnails->coverage().back().pending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        change();
      }
    }
    stage.draw(nullptr, renderer.vg, kFrameW, kFrameH, 1);
  }
  ~InspectorScene() {
    controller.reset();
    drain(pm::browser::inspector::postLoadWork);
    drain(pm::browser::inspector::postStatusWork);
    model->waitForQueues();
    pm::browser::resetPanelServices();
  }

  // What starts the change on the UI thread (not timed for the tabs whose worker answers a tick
  // or a listing: it is their arrival that is timed): a new current photo, the Thumbnails tab's
  // tick, or the open folder's change notice that makes the Space Map list again.
  double notice() {
    const auto start = std::chrono::steady_clock::now();
    if (tab == kThumbnailsTab) {
      ui.fireTicks();
    } else if (tab == kSpaceMapTab) {
      for (const auto& o : observers) o(kFolderChanged, {});
      ui.turn(); // the refresh that shows the folder loading
    } else {
      model->selection().selectImage(photos[next]);
      next = 1 - next;
      for (const auto& o : observers) o(17, {});
    }
    return msSince(start);
  }
  // The tab taking its worker's result and the refresh, on the UI thread; returns its milliseconds.
  double apply(const char* pressAfter = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    ui.turn();
    if (pressAfter) controller->inspectorPress(pressAfter);
    return msSince(start);
  }
  double change(const char* pressAfter = nullptr) {
    // The listing waits until the notice's refresh has run, as it does when the folder is large.
    std::promise<void> gate;
    if (tab == kSpaceMapTab)
      pm::browser::inspector::postLoadWork([opened = gate.get_future().share()] { opened.wait(); });
    const double a = notice();
    if (tab == kSpaceMapTab) gate.set_value();
    drain(pm::browser::inspector::postLoadWork);
    drain(pm::browser::inspector::postStatusWork);
    const double b = apply(pressAfter);
    return tab == kThumbnailsTab || tab == kSpaceMapTab ? b : a + b;
  }
  double frame() {
    const auto start = std::chrono::steady_clock::now();
    stage.draw(nullptr, renderer.vg, kFrameW, kFrameH, 1);
    return msSince(start);
  }
};

std::string g_folder;

void prepare() {
  g_folder = pm::bench::scratchFolder("inspector_bench");
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const std::string folder = g_folder + "/" + name;
    std::filesystem::create_directories(folder);
    setenv(name, folder.c_str(), 1);
  }
  for (int i = 0; i < 5; ++i)
    std::filesystem::create_directories(g_folder + "/Favourite " + std::to_string(i));
  const std::string sidecar = sidecarText(kSidecarLines);
  for (int i = 0; i < 2; ++i) {
    std::ofstream(g_folder + "/IMG_" + std::to_string(i) + ".jpg")
        << "not decoded: the record comes from the slot";
    std::ofstream(g_folder + "/IMG_" + std::to_string(i) + ".xmp") << sidecar;
  }
  // Every property for any photo, as the TIFF/EXIF reader would read it from a camera's file.
  pm::model::ImageMetadataSlot slot;
  slot.readImageMetadata = [](const std::string&) { return std::optional(fullRecord()); };
  pm::model::setImageMetadataSlot(std::move(slot));
}

void BM_BrowserFrame(benchmark::State& state) {
  pm::bench::BrowserWindowFrame f;
  for (auto _ : state) benchmark::DoNotOptimize(f.frame());
}
BENCHMARK(BM_BrowserFrame)->Unit(benchmark::kMicrosecond);

void changeBench(benchmark::State& state, int tab, const char* press) {
  InspectorScene scene(g_folder, tab);
  if (tab == kExifTab) scene.controller->inspectorPress("exif.raw"); // every property shown
  for (auto _ : state) {
    const double ms = scene.change(press);
    state.SetIterationTime(ms / 1000);
  }
  state.counters["lines"] = double(scene.controller->doc()->lines.size());
}
void BM_ExifSelectionChange(benchmark::State& state) {
  changeBench(state, kExifTab, nullptr);
}
void BM_XmpDataSelectionChange(benchmark::State& state) {
  changeBench(state, kXmpDataTab, "xmp.raw");
}
void BM_ThumbnailsSnapshot(benchmark::State& state) {
  changeBench(state, kThumbnailsTab, nullptr);
}
void BM_SpaceMapListing(benchmark::State& state) {
  changeBench(state, kSpaceMapTab, nullptr);
}
BENCHMARK(BM_ExifSelectionChange)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XmpDataSelectionChange)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbnailsSnapshot)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpaceMapListing)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Alternates each change with a browser frame so that both see the same load.
void table() {
  pm::bench::BrowserWindowFrame browser;
  std::printf("\n%-40s %8s %12s %12s %8s %14s %18s\n", "change", "lines", "change ms", "frame ms", "ratio",
              "share of 16.7", "panel frame after");
  for (const auto& [name, tab, press] :
       {std::tuple{"EXIF selection, every property shown", kExifTab, (const char*)nullptr},
        std::tuple{"XMP Data selection, 2,000-line text", kXmpDataTab, "xmp.raw"},
        std::tuple{"Thumbnails, 200 rows, 5 favourites", kThumbnailsTab, (const char*)nullptr},
        std::tuple{"Space Map, 5,000-entry listing", kSpaceMapTab, (const char*)nullptr}}) {
    InspectorScene scene(g_folder, tab);
    if (tab == kExifTab) scene.controller->inspectorPress("exif.raw");
    std::vector<double> changes, frames, panelFrames;
    for (int i = 0; i < kRuns; ++i) {
      changes.push_back(scene.change(press));
      panelFrames.push_back(scene.frame());
      frames.push_back(browser.frame());
    }
    const double change = pm::bench::median(changes), frame = pm::bench::median(frames);
    std::printf("%-40s %8zu %12.3f %12.3f %8.2f %14.3f %15.3f ms\n", name,
                scene.controller->doc()->lines.size(), change, frame, frame > 0 ? change / frame : 0,
                change / kFrameBudgetMs, pm::bench::median(panelFrames));
    pm::bench::goalAtMost(name, frame > 0 ? change / frame : NAN, 1);
  }
  std::printf("frame: the browser window (bars, sidebar, grid of %d photos) at 1920 x 1080\n",
              pm::bench::BrowserWindowFrame::kPhotos);
  std::printf("goal: ratio at most 1 (the change within one browser frame); reported, not enforced\n");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table);
}
