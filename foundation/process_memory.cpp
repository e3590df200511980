// SPDX-License-Identifier: GPL-3.0-or-later
// The process's heap policy over glibc's malloc.
#include "foundation/process_memory.h"

#include "foundation/dispatch.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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

// Below this a block's faults cost less than handing them to other threads.
constexpr size_t kPopulatedBlockBytes = size_t(4) << 20;
constexpr size_t kPopulatedPieceBytes = size_t(2) << 20;

// Makes the whole pages within [data, data + bytes) present and writable; their contents stay.
void populatePages(void* data, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  if (page == 0 || bytes < kPopulatedBlockBytes) return;
  const uintptr_t first = (uintptr_t(data) + page - 1) / page * page;
  const uintptr_t end = (uintptr_t(data) + bytes) / page * page;
  if (end <= first) return;
  const size_t pieces = (end - first + kPopulatedPieceBytes - 1) / kPopulatedPieceBytes;
  vxdispatch::dispatch_apply(pieces, vxdispatch::dispatch_get_global_queue(), [&](size_t index) {
    const uintptr_t from = first + index * kPopulatedPieceBytes;
    const uintptr_t to = std::min(end, from + kPopulatedPieceBytes);
    // A system without the advice refuses it: the clearing then faults the pages itself.
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

} // namespace

bool resizeZeroed(std::vector<uint8_t>& bytes, size_t count) {
  try {
    if (count > bytes.capacity()) {
      std::vector<uint8_t>().swap(bytes);
      bytes.reserve(count);
      populatePages(bytes.data(), count);
    }
    bytes.assign(count, 0);
  } catch (const std::bad_alloc&) {
    bytes = std::vector<uint8_t>();
    return false;
  }
  return true;
}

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
