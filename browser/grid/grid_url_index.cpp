// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's identifier index.
#include "browser/grid/grid_url_index.h"

#include "browser/grid/grid_view.h"
#include "foundation/dispatch.h"

#include <algorithm>
#include <atomic>
#include <functional>

uint32_t GridURLIndex::hashOf(std::string_view url) {
  const size_t h = std::hash<std::string_view>{}(url);
  return uint32_t(h ^ (h >> 32));
}

void GridURLIndex::reset(const std::vector<JWGridItem>* items, size_t n) {
  items_ = items;
  size_ = 0;
  size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  slots_.assign(capacity, 0);
}

// A slot, once taken, only ever holds its identifier; of two items with one identifier the
// higher index stays, whichever thread came first. An item's url is written before its slot
// (release), and read only after a slot naming it (acquire).
bool GridURLIndex::enter(size_t i, uint32_t h) {
  const std::string& url = (*items_)[i].url;
  const uint64_t mine = (uint64_t(h) << 32) | uint64_t(i + 1);
  const size_t mask = slots_.size() - 1;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    std::atomic_ref<uint64_t> slot(slots_[at]);
    uint64_t held = slot.load(std::memory_order_acquire);
    if (held == 0) {
      if (slot.compare_exchange_strong(held, mine, std::memory_order_acq_rel)) return true;
      // Taken meanwhile: held now says by what.
    }
    if (uint32_t(held >> 32) == h && (*items_)[size_t(uint32_t(held) - 1)].url == url) {
      while (uint32_t(held) - 1 < i && !slot.compare_exchange_weak(held, mine, std::memory_order_acq_rel)) {
      }
      return false;
    }
  }
}

void GridURLIndex::build(const std::vector<JWGridItem>* items) {
  const size_t n = items ? items->size() : 0;
  reset(items, n);
  // Runs of items enter the table in parallel for a long list (reading 100,000 texts spread over
  // the heap is most of the work).
  constexpr size_t kItemsPerRun = 4096;
  const size_t runs = (n + kItemsPerRun - 1) / kItemsPerRun;
  std::vector<size_t> entered(runs, 0);
  const auto enterRun = [&](size_t run) {
    const size_t end = std::min(n, (run + 1) * kItemsPerRun);
    for (size_t i = run * kItemsPerRun; i < end; i++)
      if (enter(i, hashOf((*items)[i].url))) entered[run]++;
  };
  dispatch_apply(runs, dispatch_get_global_queue(), enterRun); // one run stays on this thread
  for (const size_t e : entered) addEntered(e);
}

void GridURLIndex::clear() {
  slots_.clear();
  size_ = 0;
}

int64_t GridURLIndex::find(std::string_view url) const {
  if (size_ == 0 || slots_.empty() || !items_) return -1;
  const uint32_t h = hashOf(url);
  const size_t mask = slots_.size() - 1;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const uint64_t s = slots_[at];
    if (s == 0) return -1;
    const size_t index = size_t(uint32_t(s)) - 1;
    if (uint32_t(s >> 32) == h && index < items_->size() && (*items_)[index].url == url)
      return int64_t(index);
  }
}
