// SPDX-License-Identifier: GPL-3.0-or-later
// A directory watcher for tests: it never touches the file system; the test fires events for a
// watch id by hand, and can make the next watch fail.
#pragma once

#include "platform/directory_watcher.h"

#include <map>
#include <string>
#include <vector>

namespace pm::model::testing {

class FakeDirectoryWatcher final : public pm::platform::DirectoryWatcher {
public:
  struct Watch {
    std::string folder;
    pm::platform::DirectoryWatchOptions options;
    Callback callback;
    bool live = true;
  };

  uint64_t watch(std::string_view folder, const pm::platform::DirectoryWatchOptions& options,
                 Callback callback, std::string* error = nullptr) override {
    if (!failNext.empty()) {
      if (error) *error = failNext;
      failNext.clear();
      return 0;
    }
    const uint64_t id = ++lastId;
    watches[id] = Watch{std::string(folder), options, std::move(callback), true};
    return id;
  }
  void unwatch(uint64_t id) override {
    if (auto it = watches.find(id); it != watches.end()) it->second.live = false;
  }
  size_t unwatchUnder(std::string_view) override { return 0; }
  size_t count() override {
    size_t n = 0;
    for (const auto& [id, w] : watches) n += w.live ? 1 : 0;
    return n;
  }

  // Delivers a change to the watch's callback, live or not (a late event races with unwatch).
  void fire(uint64_t id, const pm::platform::DirectoryChange& change) {
    if (auto it = watches.find(id); it != watches.end() && it->second.callback)
      it->second.callback(id, change);
  }
  void
  fireEntries(uint64_t id, const std::vector<std::string>& names,
              pm::platform::DirectoryChange::Action action = pm::platform::DirectoryChange::Action::Added) {
    pm::platform::DirectoryChange change;
    for (const std::string& n : names) change.entries.push_back({n, action});
    fire(id, change);
  }

  std::map<uint64_t, Watch> watches;
  uint64_t lastId = 0;
  std::string failNext; // non-empty: the next watch fails with this text
};

} // namespace pm::model::testing
