// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel indexed loop, on oneTBB's pool of threads in the one arena of the program's loops:
// the same threads run the develop's kernels, so the program keeps one pool of compute threads
// however many services loop.
//
// The calling thread takes part and claims indices until none is left, so a loop never waits
// for a helper to start, and one no other thread can help finishes on the caller. The wait is
// isolated: while the caller waits for the helpers of its loop it runs only calls of that loop
// (a helper that runs a nested loop is that loop's caller and finishes it the same way), never
// another task of the pool, which might wait for a lock the caller holds.
#include "foundation/dispatch.h"

#include "foundation/dispatch_detail.h"

#include <algorithm>
#include <atomic>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace vxdispatch {

namespace {

// Slots for calling threads, beside the workers': a caller that found none free would wait
// for a worker to run its loop for it.
constexpr unsigned kCallerSlots = 64;

tbb::task_arena& loopArena() {
  // Made once and never destroyed: a loop may still run while the process ends.
  static tbb::task_arena* const arena = [] {
    const unsigned workers = unsigned(std::max(1, tbb::info::default_concurrency()) - 1);
    return new tbb::task_arena(int(workers + kCallerSlots), kCallerSlots);
  }();
  return *arena;
}

} // namespace

unsigned loopThreads() {
  return unsigned(std::max(1, tbb::info::default_concurrency()));
}

void inLoopArena(const std::function<void()>& loop) {
  loopArena().execute([&loop] { tbb::this_task_arena::isolate(loop); });
}

void dispatch_apply(size_t count, const dispatch_queue_t& /*queue*/,
                    const std::function<void(size_t)>& work) {
  if (count == 0 || !work) return;
  if (count == 1) {
    detail::runGuarded("dispatch_apply", [&work] { work(0); });
    return;
  }
  // The pool hands the pieces over inside libtbb, where ThreadSanitizer sees no synchronisation;
  // each piece acquires what the caller wrote before the loop and releases what it wrote for the
  // caller, who acquires it all after the loop. (Ordinary builds pay one atomic add per piece.)
  std::atomic<size_t> handOver{0};
  handOver.store(1, std::memory_order_release);
  inLoopArena([&] {
    // One index per piece at the finest: the calls of a loop are often few and uneven (bands of
    // a picture, photos), and no call's exception may reach the pool.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1),
                      [&work, &handOver](const tbb::blocked_range<size_t>& range) {
                        (void)handOver.load(std::memory_order_acquire);
                        for (size_t i = range.begin(); i != range.end(); ++i)
                          detail::runGuarded("dispatch_apply", [&work, i] { work(i); });
                        handOver.fetch_add(1, std::memory_order_acq_rel);
                      });
  });
  (void)handOver.load(std::memory_order_acquire);
}

void dispatch_apply_f(size_t count, const dispatch_queue_t& queue, void* context,
                      void (*work)(void*, size_t)) {
  if (!work) return;
  dispatch_apply(count, queue, [context, work](size_t i) { work(context, i); });
}

} // namespace vxdispatch
