// SPDX-License-Identifier: GPL-3.0-or-later
// 64-row bands on oneTBB.
#include "develop/bands.h"

#include "foundation/dispatch.h"

#if !defined(__SANITIZE_THREAD__)
#include <tbb/parallel_for.h>
#endif

namespace pm::develop {

void runParallel(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer cannot see oneTBB's own synchronisation (the library is not instrumented) and
  // would report every result read after a run. Under it the dispatch layer's threads run the
  // tasks, still in parallel, with joins it sees.
  vxdispatch::dispatch_apply(count, vxdispatch::dispatch_get_global_queue(), body);
#else
  // One index per task: each is already a sizeable piece of work.
  vxdispatch::inLoopArena([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  });
#endif
}

void runBands(int32_t count, const std::function<void(int32_t band)>& body) {
  if (count <= 0) return;
  runParallel(size_t(count), [&body](size_t band) { body(int32_t(band)); });
}

} // namespace pm::develop
