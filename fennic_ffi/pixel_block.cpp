// SPDX-License-Identifier: GPL-3.0-or-later
// Large blocks start on a huge-page boundary so that the whole picture can sit in huge pages.
#include "fennic_ffi/pixel_block.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace fennic {
namespace pixel_block_detail {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
// Blocks from this size on are aligned for huge pages (smaller ones come from the heap).
constexpr size_t kAlignFrom = size_t(4) << 20;
// Each thread that faults a block in takes at least this much of it.
constexpr size_t kPopulateShare = size_t(8) << 20;

void faultIn(uintptr_t begin, uintptr_t end) {
#ifdef MADV_POPULATE_WRITE
  if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)begin, (void)end;
#endif
}

} // namespace pixel_block_detail

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), floats_(std::exchange(other.floats_, 0)),
      shared_(std::move(other.shared_)), given_(std::exchange(other.given_, false)) {}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
  if (this != &other) {
    if (!isShared()) std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    floats_ = std::exchange(other.floats_, 0);
    shared_ = std::move(other.shared_);
    given_ = std::exchange(other.given_, false);
  }
  return *this;
}

PixelBlock::~PixelBlock() {
  if (!isShared()) std::free(data_); // a shared block's mapping goes with shared_
}

PixelBlock PixelBlock::allocate(size_t floats, bool shared) {
  using namespace pixel_block_detail;
  PixelBlock block;
  if (floats == 0 || floats > SIZE_MAX / sizeof(float)) return block;
  const size_t bytes = floats * sizeof(float);
  if (shared) {
    block.shared_ = pm::helper::SharedMemory::create(bytes, "fennic picture");
    if (!block.shared_.data()) return block;
    block.data_ = reinterpret_cast<float*>(block.shared_.data());
    block.floats_ = floats;
    return block;
  }
  void* p = nullptr;
  if (bytes >= kAlignFrom) {
    if (posix_memalign(&p, kHugePage, bytes) != 0) p = nullptr;
  } else {
    p = std::malloc(bytes);
  }
  if (p == nullptr) return block;
  block.data_ = static_cast<float*>(p);
  block.floats_ = floats;
  return block;
}

PixelBlock PixelBlock::allocateInto(pm::helper::UniqueFd memory, size_t floats) {
  PixelBlock block;
  if (floats == 0 || floats > SIZE_MAX / sizeof(float)) return block;
  block.shared_ = pm::helper::SharedMemory::adopt(std::move(memory), floats * sizeof(float));
  if (!block.shared_.data()) return block;
  block.data_ = reinterpret_cast<float*>(block.shared_.data());
  block.floats_ = floats;
  block.given_ = true;
  return block;
}

void faultInPages(void* begin_ptr, size_t bytes, unsigned threads) {
  using namespace pixel_block_detail;
  const auto begin = reinterpret_cast<uintptr_t>(begin_ptr);
  const uintptr_t page_begin = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
  const uintptr_t page_end = (begin + bytes) & ~uintptr_t(kPage - 1);
  if (begin_ptr == nullptr || page_begin >= page_end) return;
  const size_t span = page_end - page_begin;
  const size_t parts = std::clamp<size_t>(span / kPopulateShare, 1, std::max(threads, 1u));
  // Shares end on huge-page boundaries, so no huge page is faulted in by two threads.
  const size_t share = ((span / parts) + kHugePage - 1) & ~(kHugePage - 1);
  std::vector<std::thread> helpers;
  uintptr_t at = page_begin + share;
  for (size_t i = 1; i < parts && at < page_end; ++i, at += share) {
    const uintptr_t from = at, to = std::min(at + share, page_end);
    try {
      helpers.emplace_back([from, to] { faultIn(from, to); });
    } catch (...) {
      faultIn(from, to); // no thread (or no memory for one) to be had: this one does that share too
    }
  }
  faultIn(page_begin, std::min(page_begin + share, page_end));
  for (std::thread& t : helpers) t.join();
}

void PixelBlock::population(PagePopulation& out) const {
  using namespace pixel_block_detail;
  out.fd_ = -1;
  out.pieces_ = 0;
  out.next_ = 0;
  if (data_ == nullptr) return;
  const auto begin = reinterpret_cast<uintptr_t>(data_);
  const uintptr_t end = begin + floats_ * sizeof(float);
  const uintptr_t huge_begin = (begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t huge_end = end & ~uintptr_t(kHugePage - 1);
  if (huge_begin < huge_end)
    madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
  const uintptr_t page_begin = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
  const uintptr_t page_end = end & ~uintptr_t(kPage - 1);
  if (page_begin >= page_end) return;
  out.fd_ = isShared() ? shared_.fd() : -1;
  out.base_ = begin;
  out.begin_ = page_begin;
  out.end_ = page_end;
  // Pieces end on huge-page boundaries, so that no huge page is faulted in by two threads.
  out.share_ = kPopulateShare;
  out.pieces_ = (page_end - page_begin + kPopulateShare - 1) / kPopulateShare;
}

void PagePopulation::work(bool allocate) {
  for (size_t k = next_++; k < pieces_; k = next_++) {
    const uintptr_t from = begin_ + k * share_, to = std::min(from + share_, end_);
    // Shared memory cannot sit in huge pages. Its pages allocated in one call rather than a fault
    // at a time (the faults then only map them) cost what a private block's do.
    if (allocate && fd_ >= 0) fallocate(fd_, 0, off_t(from - base_), off_t(to - from));
    pixel_block_detail::faultIn(from, to);
  }
}

void PagePopulation::run(unsigned threads) {
  if (next_ >= pieces_) return;
  const size_t parts =
      std::clamp<size_t>(pieces_ - std::min(size_t(next_), pieces_), 1, std::max(threads, 1u));
  // With several threads the faults allocate the pages side by side instead (a 288 MB picture is
  // ready 50 ms sooner, for the same CPU time).
  const bool allocate = parts <= 1;
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < parts; ++i) {
    try {
      helpers.emplace_back([this] { work(false); });
    } catch (...) {
      break; // no thread (or no memory for one) to be had: this one takes more pieces
    }
  }
  work(allocate);
  for (std::thread& t : helpers) t.join();
}

void PagePopulation::join() {
  work(false);
}

size_t PagePopulation::left() const {
  const size_t taken = next_;
  return taken >= pieces_ ? 0 : pieces_ - taken;
}

void PixelBlock::populate(unsigned threads) {
  PagePopulation pages;
  population(pages);
  pages.run(threads);
}

void PixelBlock::shrink(size_t floats) {
  if (data_ == nullptr || floats >= floats_ || floats == 0) return;
  if (given_) {
    floats_ = floats; // the caller's memfd keeps its size (sealed), for its next picture
    return;
  }
  if (isShared()) {
    if (shared_.shrink(floats * sizeof(float))) floats_ = floats;
    return;
  }
  // Shrinking an mmap-backed block remaps it in place of copying.
  if (void* p = std::realloc(data_, floats * sizeof(float))) {
    data_ = static_cast<float*>(p);
    floats_ = floats;
  }
}

float* PixelBlock::release() {
  if (isShared()) return nullptr;
  floats_ = 0;
  return std::exchange(data_, nullptr);
}

pm::helper::UniqueFd PixelBlock::share() const {
  return shared_.share();
}

} // namespace fennic
