// SPDX-License-Identifier: GPL-3.0-or-later
// A block of floats that a decode fills and then hands over as it is: from malloc (its owner
// releases it with free()), or shared memory that another process maps (the RAW helper's pictures).
#pragma once

#include "foundation/helper_process/shared_memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace fennic {

// Faults every whole page of [begin, begin + bytes) in, writable, on up to `threads` threads (this
// one and threads of its own, joined before it returns), without touching the bytes: the kernel's
// zeroing of fresh pages, much of a large buffer's first write, is spread over the threads and
// done before the buffer is written. Best effort.
void faultInPages(void* begin, size_t bytes, unsigned threads);

class PixelBlock;

// A block's pages made ready in pieces that threads take in turn, so that a thread free later (a
// decode's, once LibRaw has unpacked) can join a population already under way. Made by
// PixelBlock::population(); the block must outlive every call.
class PagePopulation {
public:
  PagePopulation() = default; // nothing to populate
  PagePopulation(const PagePopulation&) = delete;
  PagePopulation& operator=(const PagePopulation&) = delete;

  // Populates the pieces left on up to `threads` threads (this one and threads of its own, joined
  // before it returns). A shared block's pages are allocated a piece at a time by one call each
  // when a single thread starts: the calls of several threads would wait for each other.
  void run(unsigned threads = 1);
  // This thread takes the pieces still left, faulting them in, and returns when none is left (some
  // may still be under way on other threads).
  void join();
  // Pieces not yet taken.
  size_t left() const;

private:
  friend class PixelBlock;
  friend void faultInPages(void* begin, size_t bytes, unsigned threads);
  // The whole pages of [begin, begin + bytes), of the memfd fd (-1: private memory) mapped at begin.
  void cover(uintptr_t begin, size_t bytes, int fd);
  void work(bool allocate);
  int fd_ = -1; // a shared block's memfd
  uintptr_t base_ = 0, begin_ = 0, end_ = 0, origin_ = 0;
  size_t share_ = 0, pieces_ = 0;
  std::atomic<size_t> next_{0};
};

class PixelBlock {
public:
  PixelBlock() = default;
  PixelBlock(PixelBlock&& other) noexcept;
  PixelBlock& operator=(PixelBlock&& other) noexcept;
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;
  ~PixelBlock();

  // `floats` floats, not initialised; an empty block when memory is short. A shared block is a
  // memfd (zeroed), handed over with share().
  static PixelBlock allocate(size_t floats, bool shared = false);

  // `floats` floats in a memfd the caller of the helper made and keeps (grown to fit when it is
  // shorter; its pages, already there from an earlier picture, are written over). Empty when the
  // descriptor is not such a memfd or cannot be mapped.
  static PixelBlock allocateInto(pm::helper::UniqueFd memory, size_t floats);

  float* data() const { return data_; }
  size_t size() const { return floats_; }

  // Backs the block with huge pages where the system offers them and faults every page in now:
  // one call instead of a page fault per 4 KB while the picture is written. The kernel zeroes each
  // fresh page as it is faulted in, which for a whole picture is much of a decode's time: a large
  // block is faulted in by up to `threads` threads at once (threads of its own, joined before it
  // returns). Best effort; may run on another thread than the one that writes the block, but not
  // at the same time.
  void populate(unsigned threads = 1);
  // The same population in pieces (see PagePopulation): the huge-page advice given now, the pages
  // made ready by its run() and join(). Empty for an empty block.
  void population(PagePopulation& out) const;

  // Gives the block's end back (never grows it); the content up to `floats` stays.
  void shrink(size_t floats);

  // The block's address, now owned by the caller (release with free()). Null for a shared block.
  float* release();

  // A shared block's memfd for another process to map (sealed at its size from now on); the
  // block still releases its own mapping. Invalid for a block from malloc.
  pm::helper::UniqueFd share() const;
  bool isShared() const { return shared_.data() != nullptr; }
  // Whether the block lives in a memfd that came from the caller (allocateInto).
  bool inGivenMemory() const { return given_; }

private:
  float* data_ = nullptr;
  size_t floats_ = 0;
  pm::helper::SharedMemory shared_;
  bool given_ = false;
};

} // namespace fennic
