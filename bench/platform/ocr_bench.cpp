// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the text of photos: the program's recognition (its readings of the picture in grey, of
// its light ink and of its lone glyphs) over the OCR fixtures (printed signs, a poster, and light
// words on real photographs), next to one plain reading of the same pictures by the engine with its
// command line's defaults (a page, Otsu's threshold). The table prints the medians per photo and
// their ratio: what the program's extra readings cost over the engine's own one.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "foundation/imageio/image_decoder.h"
#include "platform/text_recognition.h"

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTableRuns = 5;
// The program reads a photo four times, three of them as scattered words half as large again,
// where the plain reading finds the page of a photo mostly empty: some thirty plain readings (28
// here when this was written); another pass or a larger scale shows here.
constexpr double kGoal = 30.0;

struct Photo {
  std::string name;
  vxlib::imageio::Image image;
};

std::vector<Photo>& photos() {
  static std::vector<Photo> all;
  return all;
}

void loadPhotos() {
  std::vector<std::string> files;
  for (const char* folder : {PM_OCR_BENCH_DATA, PM_OCR_BENCH_DATA "/light"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    Photo photo;
    photo.name = std::filesystem::path(file).filename().string();
    vxlib::imageio::DecodeOptions options;
    options.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
    std::string error;
    if (!vxlib::imageio::decodeFile(file, options, photo.image, &error)) {
      std::fprintf(stderr, "ocr bench: %s: %s\n", file.c_str(), error.c_str());
      std::exit(1);
    }
    photos().push_back(std::move(photo));
  }
}

void recognize(const Photo& photo) {
  std::string text, error;
  if (!pm::platform::recognizeText(photo.image.pixels.data(), photo.image.width, photo.image.height,
                                   photo.image.rowBytes, text, error)) {
    std::fprintf(stderr, "ocr bench: %s: %s\n", photo.name.c_str(), error.c_str());
    std::exit(1);
  }
  benchmark::DoNotOptimize(text);
}

// The engine with its command line's defaults, made once.
tesseract::TessBaseAPI& plainEngine() {
  static tesseract::TessBaseAPI* const engine = [] {
    auto* made = new tesseract::TessBaseAPI;
    made->SetVariable("debug_file", "/dev/null");
    if (made->Init(nullptr, "eng") != 0) {
      std::fprintf(stderr, "ocr bench: the engine has no English data\n");
      std::exit(1);
    }
    made->SetPageSegMode(tesseract::PSM_AUTO);
    return made;
  }();
  return *engine;
}

void readPlainly(const Photo& photo) {
  tesseract::TessBaseAPI& engine = plainEngine();
  engine.SetImage(photo.image.pixels.data(), photo.image.width, photo.image.height, 4,
                  int(photo.image.rowBytes));
  std::unique_ptr<char[]> text(engine.GetUTF8Text());
  benchmark::DoNotOptimize(text.get());
  engine.Clear();
}

void BM_RecognizeText(benchmark::State& state) {
  for (auto _ : state)
    for (const Photo& photo : photos()) recognize(photo);
  state.SetItemsProcessed(state.iterations() * int64_t(photos().size()));
}

void BM_PlainEngineReading(benchmark::State& state) {
  for (auto _ : state)
    for (const Photo& photo : photos()) readPlainly(photo);
  state.SetItemsProcessed(state.iterations() * int64_t(photos().size()));
}

BENCHMARK(BM_RecognizeText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlainEngineReading)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void printTable() {
  std::printf("\n%zu photos, median of %d runs, ms a photo\n", photos().size(), kTableRuns);
  std::printf("%-14s %10s %10s %7s\n", "photo", "program", "plain", "ratio");
  double ours = 0, plain = 0;
  for (const Photo& photo : photos()) {
    const double a = pm::bench::medianMs(kTableRuns, [&] { recognize(photo); });
    const double b = pm::bench::medianMs(kTableRuns, [&] { readPlainly(photo); });
    ours += a;
    plain += b;
    std::printf("%-14s %10.1f %10.1f %7.2f\n", photo.name.c_str(), a, b, a / b);
  }
  std::printf("%-14s %10.1f %10.1f %7.2f\n", "all", ours, plain, ours / plain);
  pm::bench::goalAtMost("recognizeText / one plain engine reading", ours / plain, kGoal);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, loadPhotos, printTable);
}
