// SPDX-License-Identifier: GPL-3.0-or-later
// A queued subject mask from the queue's enqueue to its PNG stored (the worker's wait, the
// service's model open and run, the refinement, the naming, the PNG write and the registry), against
// VXAIMaskSubject plus VXAIMaskRefine on the same 2048-pixel frame with the same model, in the same
// run. The two sides take turns, five runs each after one warm-up each (the first model open is not
// timed), and their medians are compared. Goal: queued / direct <= 1.3.
#include "ai/ai_service.h"
#include "ai/mask_compute.h"
#include "ai/mask_queue.h"
#include "ai/model_handle.h"
#include "ai/model_table.h"
#include "bench/ai/bench_mask_frame.h"
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_timing.h"
#include "develop/mask_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#ifndef PM_BENCH_MODEL
#error "PM_BENCH_MODEL names the benchmark's model file"
#endif

namespace {

namespace fs = std::filesystem;

struct Fixture {
  std::string home;
  pm::ai::JWMaskBitmap frame;
  std::shared_ptr<pm::ai::OpenModel> open;
  std::shared_ptr<pm::ai::VXAIModel> model;
  int jobs = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "mask_queue_bench: %s\n", what.c_str());
  std::exit(1);
}

void prepare() {
  Fixture& f = fixture();
  char pattern[] = "/tmp/pm-mask-queue-bench.XXXXXX";
  if (!::mkdtemp(pattern)) fail("no temporary folder");
  f.home = pattern;
  ::setenv("XDG_DATA_HOME", f.home.c_str(), 1); // the models folder and the mask store go there
  f.frame = pm::bench::subjectFrame();
  const auto model = pm::ai::models::Model::isnetGeneralUse;
  std::error_code ec;
  fs::copy_file(PM_BENCH_MODEL, fs::path(pm::ai::models::folder()) / pm::ai::models::info(model).file, ec);
  if (ec) fail("the model cannot be placed: " + ec.message());
  // The bench's small model is none of the table's files: with no published rows the service
  // opens it unchecked, as a build without digests does (the check is cached after the first open,
  // which is not timed).
  pm::ai::models::setSourcesForTesting("");
  pm::ai::Service& service = pm::ai::Service::instance();
  service.install();
  // The queued side gets the same frame as the direct one instead of a photo's develop.
  service.frameFunctionForTesting = [](const std::string&, const pm::ai::JWMaskRasterRequest&, float,
                                       pm::ai::JWMaskBitmap& frame, std::string&) {
    frame = fixture().frame;
    return true;
  };
  f.open = std::make_shared<pm::ai::OpenModel>();
  std::string error;
  f.open->session = pm::ai::openModel(PM_BENCH_MODEL, &error);
  if (!f.open->session) fail(error);
  f.model = pm::ai::makeModelHandle(f.open, pm::ai::models::tag(model));
}

void cleanup() {
  std::error_code ec;
  fs::remove_all(fixture().home, ec);
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double queuedMs() {
  Fixture& f = fixture();
  pm::ai::MaskJob job;
  job.kind = "subject";
  job.bitmapId = "bench_" + std::to_string(f.jobs++);
  job.photoPath = "/bench/photo.jpg";
  const auto start = std::chrono::steady_clock::now();
  pm::ai::enqueueMaskJob(job);
  pm::ai::waitUntilQueueIdleForTesting();
  const double ms = msSince(start);
  const std::string png = pm::ai::Service::instance().masksFolderFor(job.photoPath) + "/" + job.bitmapId + ".png";
  if (!fs::exists(png)) fail("the queued mask was not stored: " + png);
  return ms;
}

double directMs() {
  Fixture& f = fixture();
  std::string tag, error;
  const auto start = std::chrono::steady_clock::now();
  const auto mask = pm::ai::VXAIMaskSubject(f.frame, *f.model, tag, error);
  if (!mask) fail(error);
  const auto refined = pm::ai::VXAIMaskRefine(*mask, f.frame);
  const double ms = msSince(start);
  if (!refined) fail("the refinement gave nothing");
  return ms;
}

void printTable() {
  queuedMs(); // warm-up: the service opens its model
  directMs();
  constexpr int kRuns = 5;
  std::vector<double> queuedRuns, directRuns;
  for (int i = 0; i < kRuns; ++i) {
    queuedRuns.push_back(queuedMs());
    directRuns.push_back(directMs());
  }
  const double queued = pm::bench::median(queuedRuns), direct = pm::bench::median(directRuns);
  std::printf(
      "\nA queued subject mask of a %dx%d frame (model input 1024x1024), medians of %d runs taking turns\n",
      fixture().frame.width, fixture().frame.height, kRuns);
  std::printf("  enqueue to PNG stored              %9.1f ms\n", queued);
  std::printf("  VXAIMaskSubject + VXAIMaskRefine   %9.1f ms\n", direct);
  pm::bench::goalAtMost("queued mask / subject mask + refine", queued / direct, 1.3);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable, cleanup);
}
