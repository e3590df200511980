// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures remembered while their source lives.
#include "develop/raster_memo.h"

namespace pm::develop {

namespace {

uint64_t pixelBytes(const Raster& r) {
  return uint64_t(r.width()) * uint64_t(r.height()) * (r.isHalf() ? 8u : 16u);
}

} // namespace

void RasterMemo::dropExpired() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->source.expired()) {
      bytes_ -= it->bytes;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

RasterRef RasterMemo::get(const RasterRef& source, int64_t key, const std::function<RasterRef()>& make) {
  if (!source) return make();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropExpired();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key || it->source.lock() != source) continue;
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().made;
    }
  }
  RasterRef made = make();
  if (!made || made == source) return made;
  const uint64_t bytes = pixelBytes(*made);
  if (bytes > budget_) return made;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_front({source, key, made, bytes});
  bytes_ += bytes;
  while (bytes_ > budget_ && !entries_.empty()) {
    bytes_ -= entries_.back().bytes;
    entries_.pop_back();
  }
  return made;
}

} // namespace pm::develop
