// SPDX-License-Identifier: GPL-3.0-or-later
// The Highway targets the develop kernels are compiled for (AVX-512, AVX2, SSE4 and the portable
// fallback), each chosen in turn for a test body where this CPU has it.
#pragma once

#include <hwy/targets.h>

#include <cstdint>
#include <functional>

namespace develop_simd {

// Runs body(target) with only that target chosen; returns how many targets ran. The choice is
// process-wide: not for tests that run beside other threads' conversions.
inline int forEachTarget(const std::function<void(int64_t target)>& body) {
  hwy::SetSupportedTargetsForTest(0);
  // Taken before the loop: choosing a target narrows what SupportedTargets reports.
  const int64_t supported = hwy::SupportedTargets();
  int targets = 0;
  for (int64_t target :
       {int64_t(HWY_AVX3), int64_t(HWY_AVX2), int64_t(HWY_SSE4), int64_t(HWY_BASELINE_SCALAR)}) {
    if (target != HWY_BASELINE_SCALAR && (supported & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(target);
    ++targets;
    body(target);
  }
  hwy::SetSupportedTargetsForTest(0);
  return targets;
}

} // namespace develop_simd
