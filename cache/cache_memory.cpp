// SPDX-License-Identifier: GPL-3.0-or-later
// Handing the heap's free pages back to the system while the cache's workers make levels, and
// once they are done.
#include "cache/multi_resolution_cache_impl.h"

#include "foundation/process_memory.h"

namespace pm::cache {

void MultiResolutionCache::Impl::releaseFreePages() {
  if (releaseFreeMemory)
    releaseFreeMemory();
  else
    pm::memory::releaseFreePages();
}

void MultiResolutionCache::Impl::noteItemFinished(bool idle) {
  // Pictures come and go by the hundred megabytes a second; freed, they stay in the heap of the
  // worker that held them until something asks for their pages back.
  const double now = engineNow();
  double last = lastFreePagesRelease.load();
  if (now - last >= freePagesInterval && lastFreePagesRelease.compare_exchange_strong(last, now))
    releaseFreePages();
  if (!idle || !changeQueue || idleTrimPending.exchange(true)) return;
  uint64_t completed = 0;
  {
    std::lock_guard lock(queueMutex);
    completed = completedCount;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  changeQueue->postAfter(idleTrimDelay, [weak, completed] {
    std::shared_ptr<Impl> self = weak.lock();
    if (!self || self->stopping.load()) return;
    self->idleTrimPending = false;
    bool stillIdle = false;
    {
      std::lock_guard lock(self->queueMutex);
      stillIdle = self->completedCount == completed && self->inFlight == 0 && self->singleQueue.empty() &&
                  self->batchQueue.empty();
    }
    // Work came back meanwhile: its own end asks again.
    if (stillIdle) self->releaseFreePages();
  });
}

} // namespace pm::cache
