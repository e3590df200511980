// SPDX-License-Identifier: GPL-3.0-or-later
// A subject mask of a 2048-pixel frame: VXAIMaskSubject with the benchmark's model (three 3 × 3
// convolutions at 1024 × 1024, tests/data/ai/mask_bench.onnx) against ONNX Runtime's own Run of the
// same session on the same prepared tensor, in the same run. The mask's extra cost is the input
// preparation, the output copy, the min-max pass and the enlargement to the frame. The guided-filter
// refinement of that mask is printed as its own ratio to the same Run. Goal: mask / Run <= 1.2.
#include "ai/mask_compute.h"
#include "ai/model_handle.h"
#include "bench/bench_goal.h"
#include "bench/ai/bench_mask_frame.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifndef PM_BENCH_MODEL
#error "PM_BENCH_MODEL names the benchmark's model file"
#endif

namespace {

constexpr int kTableRuns = 9;

// Shared by all benchmarks and the table; only mask changes after prepare.
struct Fixture {
  pm::ai::JWMaskBitmap frame;
  std::shared_ptr<pm::ai::OpenModel> open;
  std::shared_ptr<pm::ai::VXAIModel> model;
  std::vector<float> input; // the subject kind's prepared tensor
  std::shared_ptr<pm::ai::JWMaskBitmap> mask;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "mask_bench: %s\n", what.c_str());
  std::exit(1);
}

void prepare() {
  Fixture& f = fixture();
  f.frame = pm::bench::subjectFrame();
  // The handle and runtimeMs both use this one open model, so the compared times come from the
  // same session.
  f.open = std::make_shared<pm::ai::OpenModel>();
  std::string error;
  f.open->session = pm::ai::openModel(PM_BENCH_MODEL, &error);
  if (!f.open->session) fail(error);
  f.model = pm::ai::makeModelHandle(f.open, "onnx:mask_bench@0000000");
  // Three planes of 1024 x 1024 make 3,145,728 floats. BM_PrepareInput repeats these arguments;
  // change both together, or it times another preparation than the one run here.
  f.input = pm::ai::VXAIPrepareInput(f.frame, 1024, 1024, {{0.485f, 0.456f, 0.406f}, {1, 1, 1}, true});
}

double maskMs() {
  Fixture& f = fixture();
  std::string tag, error;
  const auto start = std::chrono::steady_clock::now();
  // The mask is kept for refineMs. From the second call on, the assignment also drops the previous
  // mask inside the timed span.
  f.mask = pm::ai::VXAIMaskSubject(f.frame, *f.model, tag, error);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!f.mask) fail(error);
  return ms;
}

// ONNX Runtime's Run alone: the tensor made over the prepared input, the run, the outputs released.
double runtimeMs() {
  Fixture& f = fixture();
  const pm::ai::ort::Entries& e = pm::ai::runtime().entries;
  pm::ai::ModelSession& s = *f.open->session;
  // Batch, channels, height, width: the product must equal the number of floats in f.input.
  const int64_t shape[] = {1, 3, 1024, 1024};
  const auto start = std::chrono::steady_clock::now();
  pm::ai::ort::Value* input = nullptr;
  // The tensor uses f.input's memory without copying it, so the vector must not be resized or
  // freed until the value is released.
  if (pm::ai::ort::Status* status = e.CreateTensorWithDataAsOrtValue(s.handles->memoryInfo, f.input.data(),
                                                                     f.input.size() * sizeof(float), shape, 4,
                                                                     pm::ai::ort::kElementFloat, &input))
    fail(pm::ai::statusText(status));
  const char* inputNames[] = {s.inputs.front().name.c_str()};
  const pm::ai::ort::Value* inputs[] = {input};
  std::vector<const char*> names;
  // The loop takes each port by reference; with a copy, the stored pointers would dangle after its
  // step.
  for (const pm::ai::ModelPort& p : s.outputs) names.push_back(p.name.c_str());
  // Null entries make Run allocate the outputs itself, and the caller then has to release them.
  std::vector<pm::ai::ort::Value*> values(names.size(), nullptr);
  // The status is only kept here, so that the releases below happen, and are timed, whether or not
  // the run succeeded.
  pm::ai::ort::Status* status =
      e.Run(s.handles->session, nullptr, inputNames, inputs, 1, names.data(), names.size(), values.data());
  e.ReleaseValue(input);
  // A failed run can leave entries null, hence the test.
  for (pm::ai::ort::Value* v : values)
    if (v) e.ReleaseValue(v);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status) fail(pm::ai::statusText(status));
  return ms;
}

// The model handle's run alone (the wrapper's tensor and output copies included).
double handleMs() {
  Fixture& f = fixture();
  std::vector<pm::ai::VXAITensor> outputs;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  if (!f.model->run(f.input, 1024, 1024, outputs, error)) fail(error);
  // The time is computed before outputs is destroyed, so freeing the copies is not counted, unlike
  // the releases in runtimeMs.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double refineMs() {
  Fixture& f = fixture();
  // With a benchmark filter BM_Refine may run alone, before any mask exists; the mask is then made
  // ahead of the clock.
  if (!f.mask) maskMs();
  const auto start = std::chrono::steady_clock::now();
  const auto refined = pm::ai::VXAIMaskRefine(*f.mask, f.frame);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!refined) fail("the refinement gave nothing");
  return ms;
}

// maskMs times itself, so its error check stays out of the reported figure.
void BM_SubjectMask(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(maskMs() / 1000.0);
}
BENCHMARK(BM_SubjectMask)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RuntimeRun(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(runtimeMs() / 1000.0);
}
BENCHMARK(BM_RuntimeRun)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The mask's own steps around the run.
void BM_PrepareInput(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        pm::ai::VXAIPrepareInput(f.frame, 1024, 1024, {{0.485f, 0.456f, 0.406f}, {1, 1, 1}, true}));
}
// The library's own clock will do here, as the loop holds nothing but the measured step;
// DoNotOptimize keeps the unused result from being dropped.
BENCHMARK(BM_PrepareInput)->Unit(benchmark::kMillisecond);

void BM_MaskFromFloats(benchmark::State& state) {
  const Fixture& f = fixture();
  // The first of the three input planes serves as the map: 1,048,576 floats, copied before the
  // loop and so not timed.
  const std::vector<float> map(f.input.begin(), f.input.begin() + 1024 * 1024);
  for (auto _ : state)
    benchmark::DoNotOptimize(pm::ai::VXAIMaskFromFloats(map, 1024, 1024, f.frame.width, f.frame.height));
}
BENCHMARK(BM_MaskFromFloats)->Unit(benchmark::kMillisecond);

void BM_Refine(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(refineMs() / 1000.0);
}
BENCHMARK(BM_Refine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void printTable() {
  std::vector<double> mask, run, refine, handle;
  for (int i = 0; i < kTableRuns; ++i) {
    // Each round measures all four in turn, so drift spreads over them, and refineMs works on the
    // mask its own round has just made.
    mask.push_back(maskMs());
    run.push_back(runtimeMs());
    handle.push_back(handleMs());
    refine.push_back(refineMs());
  }
  const double a = pm::bench::median(mask), b = pm::bench::median(run), c = pm::bench::median(refine);
  std::printf("\nA subject mask of a %dx%d frame (model input 1024x1024), median of %d runs\n",
              fixture().frame.width, fixture().frame.height, kTableRuns);
  std::printf("  VXAIMaskSubject                    %9.1f ms\n", a);
  std::printf("  ONNX Runtime Run (same tensor)     %9.1f ms\n", b);
  // Only this ratio is held to a goal; with a run of 100 ms the mask may take 120 ms. The handle
  // and refinement figures below are just printed.
  pm::bench::goalAtMost("subject mask / ONNX Runtime run", a / b, 1.2);
  std::printf("  the model handle's run             %9.1f ms\n", pm::bench::median(handle));
  std::printf("  VXAIMaskRefine                     %9.1f ms\n", c);
  std::printf("  refinement / Run                   %9.2f\n", c / b);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
