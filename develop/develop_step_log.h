// SPDX-License-Identifier: GPL-3.0-or-later
// The develop steps' timing lines: the 100-ns tick clock the steps time themselves with
// (replaceable by tests), and the rule that sends a line to the perf log of the engine switches,
// else to the log under "cameraraw" as "[VX-MAC-171] <line>" only when the step was slow.
#pragma once

#include "develop/raw_engine_switches.h"

#include <cstdint>
#include <string>

namespace pm::develop {

// The perf log itself is the engine switches' (JWSetDevelopPerfLog, JWDevelopPerfLog).

// A step slower than this is logged even without a perf log.
inline constexpr double kDevelopStepSlowMs = 250.0;

// 100-ns ticks of a steady clock (or of the clock a test installed).
int64_t JWDevelopStepTicks();
// Milliseconds between two tick readings.
inline double JWDevelopTicksToMs(int64_t from, int64_t to) {
  return double(to - from) / 10000.0;
}
// Tests only: replaces the clock (null restores the steady clock). Atomic.
using JWDevelopTickClock = int64_t (*)();
void JWSetDevelopStepClockForTesting(JWDevelopTickClock clock);

// Hands the line to the perf log when one is set; otherwise, when `milliseconds` exceeds 250, writes
// "[VX-MAC-171] <line>" under "cameraraw". Nothing else.
void JWDevelopStepReport(const std::string& line, double milliseconds);

} // namespace pm::develop
