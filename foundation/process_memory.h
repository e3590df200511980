// SPDX-License-Identifier: GPL-3.0-or-later
// The process's heap: fewer heaps for its many threads, and freed pages handed back to the
// system after a burst of work. Both act on glibc's allocator; elsewhere they do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pm::memory {

// The heap arenas worker threads share. glibc gives every thread that allocates while the others
// hold their arenas a heap of its own (up to eight per core); each keeps the peak of the pictures
// its thread once held, so dozens of workers hold gigabytes that no one uses.
inline constexpr int kHeapArenas = 2;
// Blocks from this size up (pictures, their float rows, the JPEG XL encoder's planes and
// coefficients) are mapped on their own and unmapped when freed, instead of leaving holes in the
// arenas that later blocks of other sizes cannot fill: with ten workers making levels, the holes
// held a third of the process. The price is fresh zeroed pages for each such block (about a
// sixth more CPU time per level). glibc's own threshold would climb to 32 MiB after the first
// large free.
inline constexpr int kMappedBlockBytes = 1 << 20;

// Caps the arenas at kHeapArenas and maps blocks of kMappedBlockBytes and more. Call once at
// start, before other threads exist. A setting the user made in the environment
// (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_, or the same in GLIBC_TUNABLES) is left alone.
void configureHeap();

// Hands the free pages of every heap back to the system. Costs a walk over the heaps: call it
// when a burst of work has ended, not per task. Any thread.
void releaseFreePages();

// Sizes `bytes` to `count` zeroed bytes, a large block's pages made present first on the parallel
// loop's threads: a block fresh from the system otherwise takes its tens of thousands of page
// faults on the one thread that clears it (a 24 MP picture of 8-bit RGBA: about 0.05 s). Below a
// few MiB, or where the system cannot, the pages are faulted as the clearing reaches them. Any
// thread; false when the memory cannot be had.
bool resizeZeroed(std::vector<uint8_t>& bytes, size_t count);

} // namespace pm::memory
