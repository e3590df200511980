// SPDX-License-Identifier: GPL-3.0-or-later
// A block of floats from malloc that a decode fills and then hands, as it is, to the returned
// picture record (whose owner releases it with free()).
#pragma once

#include <cstddef>

namespace fennic {

// Faults every whole page of [begin, begin + bytes) in, writable, on up to `threads` threads (this
// one and threads of its own, joined before it returns), without touching the bytes: the kernel's
// zeroing of fresh pages, much of a large buffer's first write, is spread over the threads and
// done before the buffer is written. Best effort.
void faultInPages(void* begin, size_t bytes, unsigned threads);

class PixelBlock {
public:
  PixelBlock() = default;
  PixelBlock(PixelBlock&& other) noexcept;
  PixelBlock& operator=(PixelBlock&& other) noexcept;
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;
  ~PixelBlock();

  // `floats` floats, not initialised; an empty block when memory is short.
  static PixelBlock allocate(size_t floats);

  float* data() const { return data_; }
  size_t size() const { return floats_; }

  // Backs the block with huge pages where the system offers them and faults every page in now:
  // one call instead of a page fault per 4 KB while the picture is written. The kernel zeroes each
  // fresh page as it is faulted in, which for a whole picture is much of a decode's time: a large
  // block is faulted in by up to `threads` threads at once (threads of its own, joined before it
  // returns). Best effort; may run on another thread than the one that writes the block, but not
  // at the same time.
  void populate(unsigned threads = 1);

  // Gives the block's end back (never grows it); the content up to `floats` stays.
  void shrink(size_t floats);

  // The block's address, now owned by the caller (release with free()).
  float* release();

private:
  float* data_ = nullptr;
  size_t floats_ = 0;
};

} // namespace fennic
