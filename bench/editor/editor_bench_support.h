// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor's benchmarks share: pmtool develop's typical edit as a develop, a millisecond
// timer, and the program's UI thread as a queue that times every task it runs.
#pragma once

#include "editor/develop_map.h"
#include "foundation/compat/ns_any.h"
#include "nui/waiting_main_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace editor_bench {

// The typical edit of pmtool develop --preset typical, as develop slots and its S curve.
inline constexpr std::pair<int64_t, double> kTypicalSlots[] = {{0, 0.35}, {3, 15},   {25, -40}, {4, 30},
                                                               {26, 10},  {27, -10}, {5, 10},   {29, 20},
                                                               {12, 40},  {13, 1},   {14, 25},  {60, 25}};

inline ns::Dict typicalDevelop() {
  std::vector<double> slots = pm::editor::slotValues(ns::Dict());
  for (const auto& [slot, value] : kTypicalSlots) slots[size_t(slot)] = value;
  ns::Dict d;
  pm::editor::writeNumberArray(slots, d, "cr.adj.");
  pm::editor::writeNumberArray({0, 0, 0.25, 0.21, 0.75, 0.79, 1, 1}, d, "cr.tc.");
  return d;
}

inline double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// What the render queue posts waits here until the loop runs it; `longest` is the longest task.
class BenchUiQueue {
public:
  double longest = 0;
  template <class F> void uiCall(F&& f) {
    const auto t = std::chrono::steady_clock::now();
    f();
    longest = std::max(longest, msSince(t));
  }
  bool runUntil(const std::function<bool()>& done) {
    return queue_.runUntil(done, std::chrono::minutes(5),
                           [this](const std::function<void()>& fn) { uiCall(fn); });
  }

private:
  pmg::WaitingMainQueue queue_;
};

} // namespace editor_bench
