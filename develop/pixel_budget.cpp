// SPDX-License-Identifier: GPL-3.0-or-later
// The develop's source pixel limit and the saturating budget of a longest side.
#include "develop/pixel_budget.h"

#include <atomic>

namespace pm::develop {

namespace {
std::atomic<uint64_t> gSourcePixelLimitOverride{0};
} // namespace

uint64_t sourcePixelLimit() {
  const uint64_t override = gSourcePixelLimitOverride.load(std::memory_order_relaxed);
  return override != 0 && override < kSourcePixelLimit ? override : kSourcePixelLimit;
}

uint64_t pixelBudgetForSide(int64_t side) {
  if (side <= 0) return 0;
  const uint64_t limit = sourcePixelLimit();
  // 4 × 65536² is past any limit already; below it the product cannot overflow.
  if (side >= 65536) return limit;
  const uint64_t s = uint64_t(side);
  const uint64_t budget = 4 * s * s;
  return budget < limit ? budget : limit;
}

namespace detail {
void setSourcePixelLimitForTesting(uint64_t limit) {
  gSourcePixelLimitOverride.store(limit, std::memory_order_relaxed);
}
} // namespace detail

} // namespace pm::develop
