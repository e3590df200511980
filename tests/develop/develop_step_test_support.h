// SPDX-License-Identifier: GPL-3.0-or-later
// What the develop steps' tests share: a perf log that keeps its lines, a tick clock that moves by
// a set step at every reading (installed and removed by StepTimingScope), and noisy pictures.
#pragma once

#include "develop/develop_step_log.h"
#include "develop/float_half.h"
#include "develop/raster.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace develop_step_test_support {

struct StepTiming {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<int64_t> now{0};
  std::atomic<int64_t> step{0}; // 100-ns ticks a reading

  static StepTiming& get() {
    static StepTiming timing;
    return timing;
  }
  static void perfLine(const char* text) {
    StepTiming& t = get();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.lines.push_back(text ? text : "");
  }
  static int64_t ticks() {
    StepTiming& t = get();
    const int64_t step = t.step.load();
    return t.now.fetch_add(step) + step;
  }
};

// Installs the perf log and the clock (each reading `stepTicks` later) for its lifetime.
class StepTimingScope {
public:
  explicit StepTimingScope(int64_t stepTicks) {
    StepTiming& t = StepTiming::get();
    t.step = stepTicks;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      t.lines.clear();
    }
    pm::develop::JWSetDevelopPerfLog(StepTiming::perfLine);
    pm::develop::JWSetDevelopStepClockForTesting(StepTiming::ticks);
  }
  ~StepTimingScope() {
    pm::develop::JWSetDevelopPerfLog(nullptr);
    pm::develop::JWSetDevelopStepClockForTesting(nullptr);
  }
  void setStep(int64_t stepTicks) { StepTiming::get().step = stepTicks; }
  std::vector<std::string> lines() const {
    StepTiming& t = StepTiming::get();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.lines;
  }
};

// An opaque picture of grey 0.3 to 0.55 with independent noise in every sample.
inline pm::develop::RasterRef noisyStepPicture(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  uint32_t s = seed * 747796405u + 1;
  for (size_t i = 0; i < px.size(); ++i) {
    s = s * 1664525u + 1013904223u;
    px[i] = pm::develop::floatToHalf(i % 4 == 3 ? 1.0f : 0.3f + float(s >> 24) / 1024.0f);
  }
  return pm::develop::Raster::makeHalf(w, h, std::move(px));
}

} // namespace develop_step_test_support
