// SPDX-License-Identifier: GPL-3.0-or-later
// 64-row bands on oneTBB.
#include "develop/bands.h"

#include <tbb/parallel_for.h>

namespace pm::develop {

void runBands(int32_t count, const std::function<void(int32_t band)>& body) {
  if (count <= 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  // One band per task: a band is already a sizeable piece of work.
  tbb::parallel_for(tbb::blocked_range<int32_t>(0, count, 1), [&](const tbb::blocked_range<int32_t>& r) {
    for (int32_t b = r.begin(); b != r.end(); ++b) body(b);
  });
}

} // namespace pm::develop
