// SPDX-License-Identifier: GPL-3.0-or-later
// What the develop steps' memos share: entries that hold their source picture weakly.
#pragma once

#include <iterator>
#include <list>

namespace pm::develop {

// The entries of `entries` whose source (a weak pointer, `source`) has gone, taken out so that the
// caller frees them (whole pictures) once it has let go of the memo's lock. A picture's id is never
// given to another, so such an entry can never be asked for again.
template <class Entry> std::list<Entry> takeOrphans(std::list<Entry>& entries) {
  std::list<Entry> orphans;
  for (auto it = entries.begin(); it != entries.end();) {
    const auto next = std::next(it);
    if (it->source.expired()) orphans.splice(orphans.end(), entries, it);
    it = next;
  }
  return orphans;
}

} // namespace pm::develop
