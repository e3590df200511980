// SPDX-License-Identifier: GPL-3.0-or-later
// Identifier → index over an item list without a node or a key copy per item: an open-addressing
// table of indices whose keys are the items' own identifiers. A relist of 100,000 items rebuilds it
// in one pass over contiguous memory, shared out among threads. The list must outlive the table
// (or be handed to rebind).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JWGridItem;

class GridURLIndex {
public:
  GridURLIndex() = default;
  GridURLIndex(GridURLIndex&& o) noexcept { *this = std::move(o); }
  GridURLIndex& operator=(GridURLIndex&& o) noexcept {
    items_ = o.items_;
    slots_ = std::move(o.slots_);
    size_ = o.size_;
    o.slots_.clear();
    o.size_ = 0;
    return *this;
  }
  GridURLIndex(const GridURLIndex&) = delete;
  GridURLIndex& operator=(const GridURLIndex&) = delete;

  // Maps every item's url to its index; of two items with one url the later wins.
  void build(const std::vector<JWGridItem>* items);
  // The hash the table keys an identifier by.
  static uint32_t hashOf(std::string_view url);
  // Filling the table from several threads at once, as the items are made: reset sizes it for
  // `n` items of the list, then enter(i) for each item whose url is set (from any thread, in any
  // order; the later of two equal identifiers wins all the same), and once every enter has
  // returned, addEntered with the number of them that returned true (new identifiers).
  void reset(const std::vector<JWGridItem>* items, size_t n);
  bool enter(size_t i, uint32_t hash);
  void addEntered(size_t count) { size_ += count; }
  // The same table over another vector holding the same items (after a move).
  void rebind(const std::vector<JWGridItem>* items) { items_ = items; }
  void clear();
  // -1 when absent (or empty).
  int64_t find(std::string_view url) const;
  size_t count(std::string_view url) const { return find(url) >= 0 ? 1 : 0; }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

private:
  // A slot holds an item's hash in its upper half and the item's index + 1 in its lower; 0 is
  // empty. Built slots are only read.
  const std::vector<JWGridItem>* items_ = nullptr;
  std::vector<uint64_t> slots_; // size a power of two, at most half full
  size_t size_ = 0;
};
