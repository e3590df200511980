// SPDX-License-Identifier: GPL-3.0-or-later
// The treemap layout of a 10,000-entry listing in overview mode (nesting to depth 4, frames of at
// least 40 × 30, a focus folder deep in the tree) on a 300 × 600 canvas, with its share of the
// 16.7 ms budget of a 60 Hz frame.
#include "nui/space_map.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr double kSpaceMapBudgetMs = 1000.0 / 60.0;

// fan folders per level down to depth, the rest of the entries as files in the leaves.
pm::SMEntry spaceMapBenchTree(int& left, const std::string& path, int depth) {
  pm::SMEntry e;
  e.path = path;
  e.name = path.substr(path.rfind('/') + 1);
  e.isFolder = true;
  const int folders = depth < 3 ? 6 : 0;
  for (int i = 0; i < folders && left > 0; ++i) {
    --left;
    e.children.push_back(spaceMapBenchTree(left, path + "/d" + std::to_string(i), depth + 1));
  }
  const int files = depth == 3 ? 45 : 4;
  for (int i = 0; i < files && left > 0; ++i, --left) {
    pm::SMEntry f;
    f.path = path + "/f" + std::to_string(i) + ".cr3";
    f.name = f.path.substr(f.path.rfind('/') + 1);
    f.bytes = uint64_t(1000 + (i * 7919) % 50000) * 1000;
    f.kind = i % 7;
    e.children.push_back(std::move(f));
  }
  for (const pm::SMEntry& c : e.children) e.bytes += c.bytes;
  return e;
}

void BM_SpaceMapOverviewLayout(benchmark::State& state) {
  int left = 10000;
  pm::SMEntry root;
  while (left > 0) {
    --left;
    root.children.push_back(spaceMapBenchTree(left, "/photos/t" + std::to_string(root.children.size()), 1));
  }
  const pm::SpaceMapLayoutOptions options{4, 40, 30, "/photos/t0/d2/d3"};
  std::vector<pm::SpaceMapFrame> frames;
  std::vector<pm::SpaceMapTile> tiles;
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pm::layoutSpaceMapTree(root, {1, 1, 298, 598}, options, frames, tiles);
    benchmark::DoNotOptimize(tiles.data());
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double perLayout = state.iterations() ? totalMs / double(state.iterations()) : 0;
  state.counters["ms"] = perLayout;
  state.counters["of_budget"] = perLayout / kSpaceMapBudgetMs;
  state.counters["frames"] = double(frames.size());
  state.counters["tiles"] = double(tiles.size());
}
BENCHMARK(BM_SpaceMapOverviewLayout)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
