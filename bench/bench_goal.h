// SPDX-License-Identifier: GPL-3.0-or-later
// One line for each goal a benchmark checks, in the form scripts/bench.sh gathers into its closing
// table of every goal and whether it was met:
//   goal | pmtool --help / djpeg -version | 14.20 | <= 20 | met
// A figure that could not be measured (NaN, or a yardstick that is not installed) is "not measured",
// never met. Goals are reported, never enforced: a missed goal does not fail the program.
#pragma once

#include <cmath>
#include <cstdio>

namespace pm::bench {

enum class GoalKind { atMost, atLeast };

inline bool reportGoal(const char* what, double value, GoalKind kind, double target, const char* unit = "") {
  const char* op = kind == GoalKind::atMost ? "<=" : ">=";
  if (!std::isfinite(value)) {
    std::printf("goal | %s | - | %s %g%s | not measured\n", what, op, target, unit);
    return false;
  }
  const bool met = kind == GoalKind::atMost ? value <= target : value >= target;
  std::printf("goal | %s | %.3g%s | %s %g%s | %s\n", what, value, unit, op, target, unit, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

inline bool goalAtMost(const char* what, double value, double target, const char* unit = "") {
  return reportGoal(what, value, GoalKind::atMost, target, unit);
}

inline bool goalAtLeast(const char* what, double value, double target, const char* unit = "") {
  return reportGoal(what, value, GoalKind::atLeast, target, unit);
}

// A goal whose yardstick is missing on this machine: named in the table so it is not taken as met.
inline void goalNotMeasured(const char* what, GoalKind kind, double target, const char* why) {
  std::printf("goal | %s | - | %s %g | not measured (%s)\n", what, kind == GoalKind::atMost ? "<=" : ">=", target, why);
  std::fflush(stdout);
}

}  // namespace pm::bench
