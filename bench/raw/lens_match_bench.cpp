// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic lens choice over the full lens database (the Debian files the build copies into
// Resources/LensDB), next to its bound: one tokenising pass over every lens name, the least any
// matcher that compares names token by token must do per question. After the benchmarks a table
// prints the medians and their ratio; the matcher tokenises each lens's names a few times per
// question (model, English model, maker), so a ratio of a few is what this design costs.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "foundation/folders.h"
#include "raw/lens_matching.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kTableRuns = 9;

struct Corpus {
  std::vector<JWLensExifRecord> questions; // photos as cameras describe them
  std::vector<std::string> lensNames;      // every model and English model of the database
};

// Loads the database once and derives the questions from it: for every 25th lens, a photo from
// a camera of the same mount naming the lens roughly as cameras do (maker dropped, case changed).
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const std::string folder = pm::folders::resources("LensDB");
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("lensfun-") && name.ends_with(".xml")) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      std::fprintf(stderr, "bench_raw: no lensfun-*.xml in %s (install liblensfun-data-v1 and build)\n",
                   folder.c_str());
      std::exit(1);
    }
    JWLensDBSetFolder(folder);
    JWLensDBSetFiles(files);
    JWLensDatabase& db = JWLensDBShared();
    std::lock_guard lock(db.mutex);
    JWLensDBLoadIfNeeded(db);
    for (const auto& lens : db.lenses) {
      out.lensNames.push_back(lens.model);
      if (!lens.modelEn.empty()) out.lensNames.push_back(lens.modelEn);
    }
    for (size_t i = 0; i < db.lenses.size(); i += 25) {
      const auto& lens = db.lenses[i];
      JWLensExifRecord q;
      for (const auto& camera : db.cameras) {
        if (!lens.mounts.empty() && camera.mount == lens.mounts.front()) {
          q.cameraMake = camera.maker;
          q.cameraModel = camera.model;
          break;
        }
      }
      std::string model = lens.model;
      if (model.size() > lens.maker.size() && model.compare(0, lens.maker.size(), lens.maker) == 0)
        model = model.substr(lens.maker.size());
      for (char& ch : model)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      q.lensModel = model;
      q.focalLength = lens.distortion.empty() ? 0 : lens.distortion.front().focal;
      q.fNumber = 4;
      out.questions.push_back(q);
    }
    return out;
  }();
  return c;
}

size_t tokenisingPass() {
  size_t tokens = 0;
  for (const auto& name : corpus().lensNames) tokens += JWLensTokenize(name).size();
  return tokens;
}

size_t autoMatchOne(size_t i) {
  const auto& q = corpus().questions[i % corpus().questions.size()];
  return JWLensDBAutoMatchLens(q).size();
}

void BM_TokenisingPass(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tokenisingPass());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus().lensNames.size()));
}

void BM_AutoMatchLens(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(autoMatchOne(i++));
}

void BM_Profile(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const auto& q = corpus().questions[i++ % corpus().questions.size()];
    benchmark::DoNotOptimize(JWLensDBProfile(JWLensDBAutoMatchLens(q), q.focalLength, q.fNumber, 1, 1, 1, 1));
  }
}

BENCHMARK(BM_TokenisingPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoMatchLens)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Profile)->Unit(benchmark::kMicrosecond);

void printTable() {
  const size_t n = corpus().questions.size();
  const double pass = pm::bench::medianMs(kTableRuns, [] { benchmark::DoNotOptimize(tokenisingPass()); });
  const double match = pm::bench::medianMs(kTableRuns,
                                           [n] {
                                             for (size_t i = 0; i < n; ++i)
                                               benchmark::DoNotOptimize(autoMatchOne(i));
                                           }) /
                       static_cast<double>(n);
  size_t found = 0;
  for (size_t i = 0; i < n; ++i) found += autoMatchOne(i) > 0;
  std::printf("\n%zu lens names, %zu questions (%zu matched), median of %d runs\n", corpus().lensNames.size(),
              n, found, kTableRuns);
  std::printf("%-34s %10s %7s\n", "per question", "ms", "ratio");
  std::printf("%-34s %10.3f %7.2f\n", "one tokenising pass (bound)", pass, 1.0);
  std::printf("%-34s %10.3f %7.2f\n", "JWLensDBAutoMatchLens", match, match / pass);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, corpus, printTable);
}
