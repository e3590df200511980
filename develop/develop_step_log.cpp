// SPDX-License-Identifier: GPL-3.0-or-later
// The develop steps' perf log, tick clock and slow-step rule (see the header).
#include "develop/develop_step_log.h"

#include "foundation/log.h"

#include <atomic>
#include <chrono>

namespace pm::develop {

namespace develop_step_log_detail {

// Times steps on a replaceable clock and routes their report lines. The clock pointer is the
// shared state here; it is atomic, so it can be swapped while other threads take readings.
std::atomic<JWDevelopTickClock> tickClock{nullptr};

int64_t steadyTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace develop_step_log_detail

int64_t JWDevelopStepTicks() {
  // Loaded once, so the null test and the call use the same pointer even if it is swapped in
  // between.
  const JWDevelopTickClock clock = develop_step_log_detail::tickClock.load();
  return clock ? clock() : develop_step_log_detail::steadyTicks();
}

void JWSetDevelopStepClockForTesting(JWDevelopTickClock clock) {
  develop_step_log_detail::tickClock.store(clock);
}

void JWDevelopStepReport(const std::string& line, double milliseconds) {
  // A perf log gets the line whatever the duration.
  if (const JWRawLogCallback log = JWDevelopPerfLog()) {
    log(line.c_str());
    return;
  }
  if (milliseconds > kDevelopStepSlowMs) pm::log::writef("cameraraw", "[VX-MAC-171] %s", line.c_str());
}

} // namespace pm::develop
