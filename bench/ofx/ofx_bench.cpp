// SPDX-License-Identifier: GPL-3.0-or-later
// Property suite calls as plug-ins make them in their render loops: 10^6 propGetDouble and
// propSetInt calls through the suite table fetched from the host record, tracing off, against the
// same property-set lookups made directly. After the benchmarks a table prints the medians and
// their ratio; the goal is at most 1.2 (no lock and one test of the trace switch per call).
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "develop/ofx/property_set.h"
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr int kCalls = 1000000;
constexpr int kTableRuns = 15;

// Names of an instance's set as a plug-in reads them while rendering.
const char* const kNames[] = {kOfxImageEffectPropRenderScale,
                              kOfxImageEffectPropProjectSize,
                              kOfxImageEffectPropProjectExtent,
                              kOfxImageEffectPropProjectOffset,
                              kOfxImageEffectPropFrameRate,
                              kOfxImageEffectPropProjectPixelAspectRatio,
                              kOfxPropTime,
                              kOfxImageEffectInstancePropEffectDuration};
constexpr int kNameCount = int(std::size(kNames));

struct Fixture {
  jwofx::PropertySet set{"instance"};
  const OfxPropertySuiteV1* suite = nullptr;

  Fixture() {
    jwofx::traceOn = false;
    for (int i = 0; i < kNameCount; ++i) {
      set.storeDouble(kNames[i], 0, 1.0 + i);
      set.storeDouble(kNames[i], 1, 2.0 + i);
      set.storeInt(kNames[i], 0, i);
    }
    // As a plug-in holds it: fetched at run time, so calls go through the table's pointers.
    suite = static_cast<const OfxPropertySuiteV1*>(
        jwofx::hostRecord.fetchSuite(jwofx::hostRecord.host, kOfxPropertySuite, 1));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double throughSuite() {
  Fixture& f = fixture();
  const OfxPropertySuiteV1* suite = f.suite;
  benchmark::DoNotOptimize(suite);
  OfxPropertySetHandle handle = f.set.handle();
  double sum = 0;
  for (int i = 0; i < kCalls / 2; ++i) {
    const char* name = kNames[i % kNameCount];
    double value = 0;
    suite->propGetDouble(handle, name, i & 1, &value);
    sum += value;
    suite->propSetInt(handle, name, 0, i);
  }
  return sum;
}

double direct() {
  Fixture& f = fixture();
  jwofx::PropertySet& set = f.set;
  double sum = 0;
  for (int i = 0; i < kCalls / 2; ++i) {
    const char* name = kNames[i % kNameCount];
    const auto it = set.doubles.find(std::string_view(name));
    const int index = i & 1;
    if (it != set.doubles.end() && size_t(index) < it->second.size()) sum += it->second[size_t(index)];
    set.storeInt(name, 0, i);
  }
  return sum;
}

void BM_PropertySuite(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(throughSuite());
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PropertySuite)->Unit(benchmark::kMillisecond);

void BM_PropertySetDirect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(direct());
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PropertySetDirect)->Unit(benchmark::kMillisecond);

void table() {
  // Alternating runs, so both sides meet the same machine state.
  std::vector<double> suiteMs, directMs;
  for (int run = 0; run < kTableRuns; ++run) {
    suiteMs.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(throughSuite()); }));
    directMs.push_back(pm::bench::medianMs(1, [] { benchmark::DoNotOptimize(direct()); }));
  }
  const double suite = pm::bench::median(suiteMs);
  const double plain = pm::bench::median(directMs);
  std::printf("\n10^6 property calls (half propGetDouble, half propSetInt), tracing off, median of %d runs\n",
              kTableRuns);
  std::printf("  through the suite table   %8.2f ms\n", suite);
  std::printf("  the same lookups directly %8.2f ms\n", plain);
  std::printf("  ratio                     %8.2f   (goal: at most 1.20)\n", plain > 0 ? suite / plain : 0.0);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(
      argc, argv, [] { fixture(); }, table);
}
