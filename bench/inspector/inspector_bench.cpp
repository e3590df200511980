// SPDX-License-Identifier: GPL-3.0-or-later
// The UI thread's part of a selection change in the inspector, against the browser window's frame
// (bench/nui's window stage: every bar item, the recording back end, 1920 × 1080) drawn in the same
// run. A selection change is the browser's change notice reaching the tab, and, once the load
// worker has read the photo (not timed: it is off the UI thread), the tab taking the result and
// the controller's refresh: the tab's build and the hand-over of the record to the stage.
// - EXIF: a photo whose record holds every property the readers know (69 key rows), the list of
//   all of them open: some 160 lines.
// - XMP Data: a 2,000-line sidecar, its text opened by a press once the photo is shown: the
//   2,000 lines are built and handed over.
// The table prints each median, the median browser frame, the ratio (goal at most 1: the change
// fits in one frame) and the change's share of the 16.7 ms budget of a 60 Hz frame; reported, never
// enforced. The frame that then draws the panel is shown beside it for information.
#include "bench/bench_chrome.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/editor/recording_renderer.h"
#include "browser/controllers/inspector_controller.h"
#include "browser/controllers/panel_services.h"
#include "browser/inspector/inspector_tabs.h"
#include "browser/inspector/inspector_workers.h"
#include "model/folder_manager.h"
#include "model/image_metadata_slot.h"
#include "nui/window_stage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr double kFrameW = 1920, kFrameH = 1080;
constexpr int kSidecarLines = 2000;
constexpr int kRuns = 60;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The benchmark's UI thread: posted work waits until turn() runs it; a delayed call is run by
// the next turn, since the delay costs the UI thread nothing.
class UiTurns {
public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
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

private:
  std::mutex mutex_;
  std::vector<std::function<void()>> ready_;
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

// The browser stage with the inspector's controller and the program's tabs over a folder model
// that lists two photos, with the panels' services pointed at the benchmark's UI thread.
struct InspectorScene {
  UiTurns ui;
  std::vector<std::function<void()>> modelPosts; // the folder model's background results: never run
  std::unique_ptr<pm::model::FolderManager> model;
  std::vector<pm::browser::PathObserver> observers;
  pm::bench::RecordingRenderer renderer;
  PMNanoWindowStage stage{nullptr, 300, 420};
  std::unique_ptr<pm::browser::NanoInspectorController> controller;
  std::string photos[2];
  int next = 0;

  InspectorScene(const std::string& folder, int tab) {
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = [this](std::function<void()> work) { modelPosts.push_back(std::move(work)); };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    pm::browser::PanelServices s;
    s.isRunning = [] { return true; };
    s.folderModel = [this] { return model.get(); };
    s.addPathObserver = [this](pm::browser::PathObserver o) { observers.push_back(std::move(o)); };
    s.runOnUiThread = [this](std::function<void()> work) { ui.post(std::move(work)); };
    s.runOnUiThreadAfter = [this](double, std::function<void()> work) { ui.post(std::move(work)); };
    s.onLanguageChanged = [](std::function<void()>) {};
    s.integerForKey = [tab](const std::string&, int64_t) { return int64_t(tab); };
    s.setInteger = [](const std::string&, int64_t) {};
    pm::browser::installPanelServices(std::move(s));

    std::vector<pm::model::ImageFile> images;
    std::vector<pm::model::BrowserItem> items;
    for (int i = 0; i < 2; ++i) {
      photos[i] = folder + "/IMG_" + std::to_string(i) + ".jpg";
      images.emplace_back(photos[i], pm::model::nextImageSerial(), 1.7e9, int64_t(1000), true, nullptr,
                          std::nullopt);
      items.emplace_back(images.back());
    }
    model->setImages(images);
    model->setItems(items);
    model->setDisplayedItems(items, false);

    stage.attach(nullptr, renderer.vg);
    stage.setChrome(pm::bench::everyBarItem());
    controller =
        std::make_unique<pm::browser::NanoInspectorController>(&stage, pm::browser::inspector::makeTab);
    controller->setOpen(true);
    change(); // the first photo, loaded and shown once before anything is timed
    stage.draw(nullptr, renderer.vg, kFrameW, kFrameH, 1);
  }
  ~InspectorScene() {
    controller.reset();
    model->waitForQueues();
    pm::browser::resetPanelServices();
  }

  // The notice of a new current photo, on the UI thread; returns its milliseconds.
  double notice() {
    const auto start = std::chrono::steady_clock::now();
    model->selection().selectImage(photos[next]);
    next = 1 - next;
    for (const auto& o : observers) o(17, {});
    return msSince(start);
  }
  // The tab taking the loaded result and the refresh, on the UI thread; returns its milliseconds.
  double apply(const char* pressAfter = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    ui.turn();
    if (pressAfter) controller->inspectorPress(pressAfter);
    return msSince(start);
  }
  static void drainLoads() {
    std::promise<void> done;
    pm::browser::inspector::postLoadWork([&] { done.set_value(); });
    done.get_future().wait();
  }
  double change(const char* pressAfter = nullptr) {
    const double a = notice();
    drainLoads();
    return a + apply(pressAfter);
  }
  double frame() {
    const auto start = std::chrono::steady_clock::now();
    stage.draw(nullptr, renderer.vg, kFrameW, kFrameH, 1);
    return msSince(start);
  }
};

// bench/nui's browser frame: the window stage with every bar item, nothing in its panels.
struct BrowserFrame {
  pm::bench::RecordingRenderer renderer;
  PMNanoWindowStage stage{nullptr, 300, 300};
  BrowserFrame() {
    stage.attach(nullptr, renderer.vg);
    stage.setChrome(pm::bench::everyBarItem());
    stage.draw(nullptr, renderer.vg, kFrameW, kFrameH, 1);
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
  BrowserFrame f;
  for (auto _ : state) benchmark::DoNotOptimize(f.frame());
}
BENCHMARK(BM_BrowserFrame)->Unit(benchmark::kMicrosecond);

void BM_ExifSelectionChange(benchmark::State& state) {
  InspectorScene scene(g_folder, 1);
  scene.controller->inspectorPress("exif.raw"); // every property shown
  for (auto _ : state) {
    const double ms = scene.change();
    state.SetIterationTime(ms / 1000);
  }
  state.counters["lines"] = double(scene.controller->doc()->lines.size());
}
BENCHMARK(BM_ExifSelectionChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_XmpDataSelectionChange(benchmark::State& state) {
  InspectorScene scene(g_folder, 3);
  for (auto _ : state) {
    const double ms = scene.change("xmp.raw");
    state.SetIterationTime(ms / 1000);
  }
  state.counters["lines"] = double(scene.controller->doc()->lines.size());
}
BENCHMARK(BM_XmpDataSelectionChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Alternates each change with a browser frame so that both see the same load.
void table() {
  BrowserFrame browser;
  std::printf("\n%-34s %8s %12s %12s %8s %14s %18s\n", "selection change", "lines", "change ms", "frame ms",
              "ratio", "share of 16.7", "panel frame after");
  for (const auto& [name, tab, press] : {std::tuple{"EXIF, every property shown", 1, (const char*)nullptr},
                                         std::tuple{"XMP Data, 2,000-line text open", 3, "xmp.raw"}}) {
    InspectorScene scene(g_folder, tab);
    if (tab == 1) scene.controller->inspectorPress("exif.raw");
    std::vector<double> changes, frames, panelFrames;
    for (int i = 0; i < kRuns; ++i) {
      changes.push_back(scene.change(press));
      panelFrames.push_back(scene.frame());
      frames.push_back(browser.frame());
    }
    const double change = pm::bench::median(changes), frame = pm::bench::median(frames);
    std::printf("%-34s %8zu %12.3f %12.3f %8.2f %14.3f %15.3f ms\n", name,
                scene.controller->doc()->lines.size(), change, frame, frame > 0 ? change / frame : 0,
                change / kFrameBudgetMs, pm::bench::median(panelFrames));
  }
  std::printf("goal: ratio at most 1 (the change within one browser frame); reported, not enforced\n");
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table);
}
