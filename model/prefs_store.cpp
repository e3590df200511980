// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory preference store.
#include "model/prefs_store.h"

namespace pm::model {

// Keeps preferences in two maps, one for texts and one for bools. Each setter erases the key from
// the other map before writing its own, so a getter of the other type then finds nothing.
std::optional<std::string> MemoryPrefsStore::getString(std::string_view key) {
  const auto it = strings_.find(key);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

std::optional<bool> MemoryPrefsStore::getBool(std::string_view key) {
  const auto it = bools_.find(key);
  if (it == bools_.end()) return std::nullopt;
  return it->second;
}

void MemoryPrefsStore::setString(std::string_view key, std::string_view value) {
  // Without this, getBool would still return the old value after the key became a text.
  if (const auto it = bools_.find(key); it != bools_.end()) bools_.erase(it);
  strings_.insert_or_assign(std::string(key), std::string(value));
}

void MemoryPrefsStore::setBool(std::string_view key, bool value) {
  if (const auto it = strings_.find(key); it != strings_.end()) strings_.erase(it);
  bools_.insert_or_assign(std::string(key), value);
}

void MemoryPrefsStore::remove(std::string_view key) {
  if (const auto it = strings_.find(key); it != strings_.end()) strings_.erase(it);
  // Both maps are searched because the caller does not say which type the key holds.
  if (const auto it = bools_.find(key); it != bools_.end()) bools_.erase(it);
}

std::unique_ptr<MemoryPrefsStore> makeMemoryPrefsStore() {
  return std::make_unique<MemoryPrefsStore>();
}

} // namespace pm::model
