// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata reader on 1,000 camera-tagged JPEGs next to exiftool reading the same files
// (-fast2 -j, one process for all, output thrown away) in the same run. After the benchmark a
// table prints both wall times and their ratio. The files are made once in a temporary folder
// with ImageMagick and exiftool, and removed at the end.
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "raw/image_metadata_reader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kMetadataFiles = 1000;
constexpr int kMetadataTableRuns = 5;

// Runs a program with its output and errors thrown away.
int spawnQuiet(const std::vector<std::string>& args) {
  return pm::bench::spawn(args, "/dev/null", true);
}

struct MetadataCorpus {
  std::string folder;
  std::vector<std::string> files;
};

const MetadataCorpus& metadataCorpus() {
  static const MetadataCorpus c = [] {
    MetadataCorpus out;
    std::string tmpl = (std::filesystem::temp_directory_path() / "pm-meta-bench.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::exit(1);
    out.folder = tmpl;
    const std::string seed = out.folder + "/seed.jpg";
    if (spawnQuiet({"convert", "-size", "640x480", "plasma:", "-quality", "80", seed}) != 0 ||
        spawnQuiet({"exiftool", "-q", "-overwrite_original", "-Make=Acme", "-Model=Acme X1",
                    "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=400",
                    "-DateTimeOriginal=2024:02:29 23:59:59", "-LensModel=Acme 24-70mm F2.8",
                    "-LensInfo=24 70 2.8 2.8", "-FocalLength=35", "-GPSLatitude=33.8688", "-GPSLatitudeRef=S",
                    "-GPSLongitude=151.2093", "-GPSLongitudeRef=E", seed}) != 0) {
      std::fprintf(stderr, "bench_raw_metadata: needs ImageMagick's convert and exiftool\n");
      std::exit(1);
    }
    for (int i = 0; i < kMetadataFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/p%04d.jpg", i);
      out.files.push_back(out.folder + name);
      std::filesystem::copy_file(seed, out.files.back());
    }
    std::filesystem::remove(seed);
    return out;
  }();
  return c;
}

size_t readAll() {
  size_t found = 0;
  for (const std::string& f : metadataCorpus().files) found += pm::model::readImageMetadata(f).has_value();
  return found;
}

void BM_ReadImageMetadata1000(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readAll());
}
BENCHMARK(BM_ReadImageMetadata1000)->Unit(benchmark::kMillisecond);

void printMetadataTable() {
  const size_t found = readAll();
  const double ours = pm::bench::medianMs(kMetadataTableRuns, [] { benchmark::DoNotOptimize(readAll()); });
  const double theirs = pm::bench::medianMs(kMetadataTableRuns, [] {
    spawnQuiet({"exiftool", "-fast2", "-j", metadataCorpus().folder});
  });
  std::printf("\n%d JPEGs (%zu read), median of %d runs\n", kMetadataFiles, found, kMetadataTableRuns);
  std::printf("%-30s %10s %8s\n", "all files", "ms", "ratio");
  std::printf("%-30s %10.2f %8.2f\n", "exiftool -fast2 -j", theirs, 1.0);
  std::printf("%-30s %10.2f %8.3f\n", "readImageMetadata", ours, ours / theirs);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, metadataCorpus, [] {
    printMetadataTable();
    std::error_code ec;
    std::filesystem::remove_all(metadataCorpus().folder, ec);
  });
}
