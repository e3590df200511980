// SPDX-License-Identifier: GPL-3.0-or-later
// Property suite calls as plug-ins make them in their render loops: 10^6 propGetDouble and
// propSetInt calls through the suite table fetched from the host record, tracing off, against the
// same property-set lookups made directly. After the benchmarks a table prints the medians and
// their ratio; the goal is at most 1.2 (no lock and one test of the trace switch per call).
//
// Then a plug-in step: a float RGBA picture through the invert test plug-in with
// jwofx::hostRenderPlugin (renders after the first, which makes the render instance), against
// the same passes in plain code (the copy into a source buffer, the same inversion on the same
// threads of the multi-thread suite, the copy back), at 24 megapixels and at a 2048-pixel
// preview. The goal is at most 1.25: the host's share is the Output's zero fill and the actions.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/property_set.h"
#include "develop/ofx/render.h"
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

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

// ---- A plug-in step

constexpr const char* kInvertId = "org.plovermark.test.invert";
constexpr int kRenderRuns = 5;

struct Size {
  const char* name;
  int32_t width;
  int32_t height;
};
constexpr Size kSizes[] = {{"24 MP", 6000, 4000}, {"2048 preview", 2048, 1365}};

// The plug-in laid out as a bundle in a scratch system folder, and a scratch data folder, so the
// run reads nothing of the user's.
bool layInvert() {
  static const bool laid = [] {
    const std::string scratch = pm::bench::scratchFolder("bench_ofx");
    setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    const std::filesystem::path bundle =
        std::filesystem::path(scratch) / "system" / "invert.ofx.bundle" / "Contents" / "Linux-x86-64";
    std::error_code ec;
    std::filesystem::create_directories(bundle, ec);
    std::filesystem::copy_file(PM_BENCH_OFX_INVERT, bundle / "invert.ofx", ec);
    jwofx::detail::setSystemPluginFolderForTesting(scratch + "/system");
    jwofx::scanPlugins();
    return jwofx::hostListPlugins().size() == 1;
  }();
  return laid;
}

struct Picture {
  std::vector<float> pixels; // the caller's buffer
  // The plain passes' own source and output buffers, kept as the host keeps its clips'.
  std::vector<float> source;
  std::vector<float> output;

  explicit Picture(const Size& size) : pixels(size_t(size.width) * size_t(size.height) * 4) {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i % 251) / 251.0f;
    source.resize(pixels.size());
    output.resize(pixels.size());
  }
};

struct PlainJob {
  const float* source;
  float* output;
  int32_t width;
  int32_t height;
  float amount;
};

// The plug-in's inversion, row slices as it cuts them.
void plainRows(unsigned int index, unsigned int count, void* arg) {
  const PlainJob& job = *static_cast<const PlainJob*>(arg);
  const int from = int(long(job.height) * index / count);
  const int to = int(long(job.height) * (index + 1) / count);
  for (int y = from; y < to; ++y) {
    const float* in = job.source + size_t(y) * size_t(job.width) * 4;
    float* out = job.output + size_t(y) * size_t(job.width) * 4;
    for (int x = 0; x < job.width; ++x) {
      for (int c = 0; c < 3; ++c) out[4 * x + c] = in[4 * x + c] + job.amount * (1.0f - 2.0f * in[4 * x + c]);
      out[4 * x + 3] = in[4 * x + 3];
    }
  }
}

void renderThroughHost(Picture& p, const Size& size) {
  const std::string error = jwofx::hostRenderPlugin(kInvertId, p.pixels.data(), size.width, size.height, {});
  if (!error.empty()) std::fprintf(stderr, "render failed: %s\n", error.c_str());
}

void renderPlain(Picture& p, const Size& size) {
  std::memcpy(p.source.data(), p.pixels.data(), p.pixels.size() * sizeof(float));
  PlainJob job{p.source.data(), p.output.data(), size.width, size.height, 1.0f};
  unsigned int cpus = 1;
  jwofx::multiThreadSuite.multiThreadNumCPUs(&cpus);
  jwofx::multiThread(plainRows, std::max(1u, std::min(cpus, unsigned(size.height))), &job);
  std::memcpy(p.pixels.data(), p.output.data(), p.pixels.size() * sizeof(float));
}

void BM_RenderStep(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  if (!layInvert()) {
    state.SkipWithError("the invert plug-in did not load");
    return;
  }
  Picture p(size);
  renderThroughHost(p, size); // makes the render instance
  for (auto _ : state) renderThroughHost(p, size);
  state.SetLabel(size.name);
}
BENCHMARK(BM_RenderStep)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RenderPlain(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  Picture p(size);
  for (auto _ : state) renderPlain(p, size);
  state.SetLabel(size.name);
}
BENCHMARK(BM_RenderPlain)->Arg(1)->Unit(benchmark::kMillisecond);

void renderTable() {
  if (!layInvert()) {
    std::printf("\nthe invert plug-in did not load: no render table\n");
    return;
  }
  std::printf("\nA plug-in step (invert, float RGBA), median of %d alternating runs after a first render\n",
              kRenderRuns);
  for (const Size& size : kSizes) {
    double host = 0;
    double plain = 0;
    {
      Picture p(size);
      renderThroughHost(p, size);
      renderPlain(p, size);
      std::vector<double> hostMs, plainMs;
      for (int run = 0; run < kRenderRuns; ++run) {
        hostMs.push_back(pm::bench::medianMs(1, [&] { renderThroughHost(p, size); }));
        plainMs.push_back(pm::bench::medianMs(1, [&] { renderPlain(p, size); }));
      }
      host = pm::bench::median(hostMs);
      plain = pm::bench::median(plainMs);
    }
    // The next size starts without the larger picture's instance and clip buffers.
    jwofx::scanPlugins();
    std::printf("  %-13s %5d x %-5d host %8.2f ms   plain %8.2f ms   ratio %5.2f   (goal: at most 1.25)\n",
                size.name, size.width, size.height, host, plain, plain > 0 ? host / plain : 0.0);
    pm::bench::goalAtMost((std::string("OpenFX render through the host / plain, ") + size.name).c_str(),
                          plain > 0 ? host / plain : NAN, 1.25);
  }
}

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
  pm::bench::goalAtMost("OpenFX property calls through the suite / direct", plain > 0 ? suite / plain : NAN, 1.2);
  renderTable();
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(
      argc, argv, [] { fixture(); }, table);
}
