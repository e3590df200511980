// SPDX-License-Identifier: GPL-3.0-or-later
// Timing helpers shared by the benchmark programs' summary tables.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace pm::bench {

// The median wall time of `runs` calls of run, in milliseconds; each call follows an untimed
// call of prepare.
template <typename P, typename F> double medianMs(int runs, P&& prepare, F&& run) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The median wall time of `runs` calls of run, in milliseconds.
template <typename F> double medianMs(int runs, F&& run) {
  return medianMs(
      runs, [] {}, run);
}

// The median of a set of times (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

} // namespace pm::bench
