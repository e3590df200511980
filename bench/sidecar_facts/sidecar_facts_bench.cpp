// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the facts of 10,000 sidecars that are not cached yet (a folder opened for the first
// time) with SidecarFactsCache::readMany, next to the bound of reading the same bytes with plain
// open/read/close on one thread. The facts cache and the reader's parsed-sidecar cache start
// empty in every run; the files themselves stay in the page cache, so the figure is the cost of
// stat, parse and cache per sidecar. After the benchmarks a table prints the medians and the
// ratio, the figure to keep low.
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "model/folder_scan.h"
#include "model/sidecar_facts_cache.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSidecars = 10000;
constexpr int kTableRuns = 7;

// A sidecar as photo tools write one for a rated, labelled photo with a few develop settings.
std::string sidecarText(int i) {
  std::string s =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
      "   xmp:Rating=\"" +
      std::to_string(i % 6) + "\" xmp:Label=\"" + (i % 2 ? "Red" : "Green") + "\"\n";
  const char* names[] = {"Exposure2012", "Contrast2012", "Highlights2012", "Shadows2012", "Whites2012",
                         "Blacks2012",   "Texture",      "Clarity2012",    "Dehaze",      "Vibrance"};
  for (const char* n : names) s += "   crs:" + std::string(n) + "=\"+0.25\"\n";
  s += "   crs:HasSettings=\"True\"/>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
  return s;
}

const std::vector<std::string>& benchSidecars() {
  static const std::vector<std::string> paths = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pm-facts-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    std::vector<std::string> out;
    for (int i = 0; i < kSidecars; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/IMG_%05d.xmp", i);
      out.push_back(pattern + name);
      const std::string text = sidecarText(i);
      const int fd = ::open(out.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::perror("write");
        std::exit(1);
      }
      ::close(fd);
    }
    return out;
  }();
  return paths;
}

void removeBenchFolder() {
  if (!benchSidecars().empty())
    std::filesystem::remove_all(std::filesystem::path(benchSidecars()[0]).parent_path());
}

size_t plainRead() {
  size_t total = 0;
  char buffer[16384];
  for (const std::string& p : benchSidecars()) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<size_t>(n);
    ::close(fd);
  }
  return total;
}

size_t coldReadMany() {
  pm::model::SidecarFactsCache::shared().clear();
  // A new reader has its own, empty, cache of parsed sidecars.
  const auto reader = pm::model::FolderScan::makeSidecarBasicReader();
  return pm::model::SidecarFactsCache::shared()
      .readMany(benchSidecars(), reader, [] { return false; })
      .size();
}

void BM_PlainRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plainRead());
  state.SetItemsProcessed(state.iterations() * kSidecars);
}

void BM_ReadManyCold(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(coldReadMany());
  state.SetItemsProcessed(state.iterations() * kSidecars);
}

void BM_LookupHits(benchmark::State& state) {
  coldReadMany();
  for (auto _ : state) {
    size_t hits = 0;
    for (const std::string& p : benchSidecars())
      hits += pm::model::SidecarFactsCache::shared().lookup(p).state ==
              pm::model::SidecarFactsCache::LookupState::hit;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kSidecars);
}

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadManyCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupHits)->Unit(benchmark::kMillisecond)->UseRealTime();

void printTable() {
  const double plain = pm::bench::medianMs(kTableRuns, plainRead);
  const double many = pm::bench::medianMs(kTableRuns, coldReadMany);
  std::printf("\n%d sidecars, %u hardware threads, median of %d runs\n", kSidecars,
              std::thread::hardware_concurrency(), kTableRuns);
  std::printf("%-28s %10s %7s\n", "reading", "ms", "ratio");
  std::printf("%-28s %10.2f %7.2f\n", "plain read(), one thread", plain, 1.0);
  std::printf("%-28s %10.2f %7.2f\n", "readMany, cold", many, many / plain);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, benchSidecars, printTable, removeBenchFolder);
}
