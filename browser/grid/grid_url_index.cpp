// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's identifier index.
#include "browser/grid/grid_url_index.h"

#include "browser/grid/grid_view.h"

#include <functional>

namespace grid_url_index_detail {

uint32_t hashOf(std::string_view s) {
  const size_t h = std::hash<std::string_view>{}(s);
  return uint32_t(h ^ (h >> 32));
}

} // namespace grid_url_index_detail

void GridURLIndex::build(const std::vector<JWGridItem>* items) {
  items_ = items;
  size_ = 0;
  const size_t n = items ? items->size() : 0;
  size_t capacity = 16;
  while (capacity < 2 * n) capacity *= 2;
  slots_.assign(capacity, Slot{});
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < n; i++) {
    const std::string& url = (*items)[i].url;
    const uint32_t h = grid_url_index_detail::hashOf(url);
    for (size_t at = h & mask;; at = (at + 1) & mask) {
      Slot& s = slots_[at];
      if (s.index < 0) {
        s = {h, int32_t(i)};
        size_++;
        break;
      }
      if (s.hash == h && (*items)[size_t(s.index)].url == url) {
        s.index = int32_t(i); // the later item wins
        break;
      }
    }
  }
}

void GridURLIndex::clear() {
  slots_.clear();
  size_ = 0;
}

int64_t GridURLIndex::find(std::string_view url) const {
  if (size_ == 0 || slots_.empty() || !items_) return -1;
  const uint32_t h = grid_url_index_detail::hashOf(url);
  const size_t mask = slots_.size() - 1;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.index < 0) return -1;
    if (s.hash == h && size_t(s.index) < items_->size() && (*items_)[size_t(s.index)].url == url) return s.index;
  }
}
