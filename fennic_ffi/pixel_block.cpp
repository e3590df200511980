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

void faultInPages(void* begin, size_t bytes, unsigned threads) {
  PagePopulation pages;
  if (begin != nullptr) pages.cover(reinterpret_cast<uintptr_t>(begin), bytes, -1);
  pages.run(threads);
}

void PagePopulation::cover(uintptr_t begin, size_t bytes, int fd) {
  using namespace pixel_block_detail;
  fd_ = fd;
  base_ = begin;
  pieces_ = 0;
  next_ = 0;
  begin_ = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
  end_ = (begin + bytes) & ~uintptr_t(kPage - 1);
  if (begin_ >= end_) return;
  // Pieces end on huge-page boundaries, so that no huge page is faulted in by two threads.
  origin_ = begin_ & ~uintptr_t(kHugePage - 1);
  share_ = kPopulateShare;
  pieces_ = (end_ - origin_ + share_ - 1) / share_;
}

void PixelBlock::population(PagePopulation& out) const {
  using namespace pixel_block_detail;
  out.cover(0, 0, -1);
  if (data_ == nullptr) return;
  const auto begin = reinterpret_cast<uintptr_t>(data_);
  const uintptr_t end = begin + floats_ * sizeof(float);
  const uintptr_t huge_begin = (begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t huge_end = end & ~uintptr_t(kHugePage - 1);
  if (huge_begin < huge_end)
    madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
  out.cover(begin, floats_ * sizeof(float), isShared() ? shared_.fd() : -1);
}

void PagePopulation::work(bool allocate) {
  for (size_t k = next_++; k < pieces_; k = next_++) {
    const uintptr_t from = std::max(begin_, origin_ + k * share_),
                    to = std::min(origin_ + (k + 1) * share_, end_);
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
