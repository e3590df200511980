// SPDX-License-Identifier: GPL-3.0-or-later
// Large blocks start on a huge-page boundary so that the whole picture can sit in huge pages.
#include "fennic_ffi/pixel_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace fennic {
namespace pixel_block_detail {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
// Blocks from this size on are aligned for huge pages (smaller ones come from the heap).
constexpr size_t kAlignFrom = size_t(4) << 20;

} // namespace pixel_block_detail

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), floats_(std::exchange(other.floats_, 0)) {}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    floats_ = std::exchange(other.floats_, 0);
  }
  return *this;
}

PixelBlock::~PixelBlock() {
  std::free(data_);
}

PixelBlock PixelBlock::allocate(size_t floats) {
  using namespace pixel_block_detail;
  PixelBlock block;
  if (floats == 0 || floats > SIZE_MAX / sizeof(float)) return block;
  const size_t bytes = floats * sizeof(float);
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

void PixelBlock::populate() {
  using namespace pixel_block_detail;
  if (data_ == nullptr) return;
  const auto begin = reinterpret_cast<uintptr_t>(data_);
  const uintptr_t end = begin + floats_ * sizeof(float);
  const uintptr_t huge_begin = (begin + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t huge_end = end & ~uintptr_t(kHugePage - 1);
  if (huge_begin < huge_end)
    madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page_begin = (begin + kPage - 1) & ~uintptr_t(kPage - 1);
  const uintptr_t page_end = end & ~uintptr_t(kPage - 1);
  if (page_begin < page_end)
    madvise(reinterpret_cast<void*>(page_begin), page_end - page_begin, MADV_POPULATE_WRITE);
#endif
}

void PixelBlock::shrink(size_t floats) {
  if (data_ == nullptr || floats >= floats_ || floats == 0) return;
  // Shrinking an mmap-backed block remaps it in place of copying.
  if (void* p = std::realloc(data_, floats * sizeof(float))) {
    data_ = static_cast<float*>(p);
    floats_ = floats;
  }
}

float* PixelBlock::release() {
  floats_ = 0;
  return std::exchange(data_, nullptr);
}

} // namespace fennic
