// SPDX-License-Identifier: GPL-3.0-or-later
// The process's heap policy over glibc's malloc.
#include "foundation/process_memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pm::memory {

namespace {

bool userSet(const char* variable, const char* tunable) {
  if (std::getenv(variable)) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, tunable);
}

} // namespace

void configureHeap() {
#if defined(__GLIBC__)
  if (!userSet("MALLOC_ARENA_MAX", "arena_max")) mallopt(M_ARENA_MAX, kHeapArenas);
  if (!userSet("MALLOC_MMAP_THRESHOLD_", "mmap_threshold")) mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
#endif
}

void releaseFreePages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

} // namespace pm::memory
