// SPDX-License-Identifier: GPL-3.0-or-later
// The typical edit of the develop benchmarks (pmtool develop --preset typical) as a develop map:
// the controls an ordinary edit moves and a gentle S tone curve.
#pragma once

#include "develop/render_args.h"
#include "foundation/compat/ns_any.h"

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pm::bench {

inline ns::Dict typicalDevelopMap() {
  namespace dv = pm::develop;
  constexpr std::pair<int, double> kSlots[] = {{0, 0.35}, {3, 15},  {25, -40}, {4, 30}, {26, 10}, {27, -10},
                                               {5, 10},   {29, 20}, {12, 40},  {13, 1}, {14, 25}, {60, 25}};
  const dv::JWRawDevelopArgs defaults = dv::JWChainArgs(ns::Dict());
  ns::Dict map;
  map.set("cr.adj.n", ns::Any(double(defaults.slots.size())));
  std::vector<double> slots(defaults.slots.begin(), defaults.slots.end());
  for (const auto& [slot, value] : kSlots) slots[size_t(slot)] = value;
  for (size_t i = 0; i < slots.size(); ++i) map.set("cr.adj." + std::to_string(i), ns::Any(slots[i]));
  const double curve[] = {0, 0, 0.25, 0.21, 0.75, 0.79, 1, 1};
  map.set("cr.tc.n", ns::Any(double(std::size(curve))));
  for (size_t i = 0; i < std::size(curve); ++i) map.set("cr.tc." + std::to_string(i), ns::Any(curve[i]));
  map.set("cr.profile", ns::Any(std::string("embedded")));
  return map;
}

} // namespace pm::bench
