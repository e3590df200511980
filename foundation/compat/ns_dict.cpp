// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Dict: keyed access, insertion, removal and equality.
#include "foundation/compat/ns_dict.h"

namespace ns {

Any& Dict::operator[](const char* key) {
  // The explicit string_view selects the other overload; a plain char pointer would call this one
  // again. A string_view cannot be made from a null pointer, hence the "".
  return (*this)[std::string_view(key ? key : "")];
}

Any& Dict::operator[](std::string_view key) {
  auto it = entries_.find(key);
  // The key is copied into a std::string only when it is absent, since the map can search by
  // string_view. Map nodes do not move, so the returned reference survives later insertions until
  // its entry is erased.
  if (it == entries_.end()) it = entries_.emplace(std::string(key), Any()).first;
  return it->second;
}

Any Dict::get(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? Any() : it->second;
}

Any Dict::get(const char* key) const {
  return get(std::string_view(key ? key : ""));
}

void Dict::set(std::string_view key, Any value) {
  (*this)[key] = std::move(value);
}

void Dict::setAll(const Dict& over) {
  // The position only moves forward, and all keys before it are smaller than the next key to
  // place. With a and c here and b and c in `over`, b is inserted before c, then c is replaced.
  auto at = entries_.begin();
  for (const auto& [key, value] : over.entries_) {
    while (at != entries_.end() && at->first < key) ++at;
    if (at != entries_.end() && at->first == key) {
      at->second = value;
      ++at;
    } else {
      entries_.emplace_hint(at, key, value); // before `at`, which stays the walk's place
    }
  }
}

bool Dict::erase(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

// Gives a pointer to the stored value without copying it, unlike get(). It is valid until that
// entry is erased or the dictionary is cleared or destroyed.
const Any* Dict::find(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

bool operator==(const Dict& a, const Dict& b) {
  if (a.size() != b.size()) return false;
  // Both maps are in key order, so equal dictionaries match step by step. The size check above
  // lets the loop test only one end.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !(ia->second == ib->second)) return false;
  }
  return true;
}

} // namespace ns
