// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures made from a source picture alone (a fitted copy, a measurement proxy, the highlight
// base), remembered while their source lives: a slider move renders the same cached source again,
// and each of these would otherwise be made again from it for every picture of the drag.
#pragma once

#include "develop/raster.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace pm::develop {

// Entries hold their source weakly, so a remembered picture never keeps its source alive: one
// whose source is gone is dropped at the next call. The oldest go once the pictures pass the byte
// budget, and a picture larger than the budget is not remembered. Pictures are never changed
// once made; two threads asking for one missing entry may both make it.
class RasterMemo {
public:
  explicit RasterMemo(uint64_t budgetBytes) : budget_(budgetBytes) {}

  // The picture remembered for (source, key), else make()'s, remembered unless it is null or the
  // source itself.
  RasterRef get(const RasterRef& source, int64_t key, const std::function<RasterRef()>& make);

private:
  struct Entry {
    std::weak_ptr<const Raster> source;
    int64_t key = 0;
    RasterRef made;
    uint64_t bytes = 0;
  };
  void dropExpired();

  const uint64_t budget_;
  std::mutex mutex_;
  std::list<Entry> entries_;
  uint64_t bytes_ = 0;
};

} // namespace pm::develop
