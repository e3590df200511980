// SPDX-License-Identifier: GPL-3.0-or-later
// The common main of the benchmark programs: the registered benchmarks, then the program's own
// summary table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace pm::bench {

// prepare makes the fixtures before anything is timed; cleanup, when given, removes them at exit.
template <typename Prepare, typename Table>
int runBenchmarksThenTable(int argc, char** argv, Prepare&& prepare, Table&& table,
                           void (*cleanup)() = nullptr) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  prepare();
  if (cleanup) std::atexit(cleanup);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  table();
  return 0;
}

} // namespace pm::bench
