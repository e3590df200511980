// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide memo of folder item counts shown on the grid's folder cells, with the
// folder's modification stamp at counting time so that a changed folder is counted again.
//
// Threading: any thread; the map has its own lock. Keys are pm::path::key of the folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pm::model {

// The folder's modification time in nanoseconds since 1970; none when it is no folder or its
// facts cannot be read.
std::optional<int64_t> folderStamp(std::string_view path);

class FolderCountCache {
public:
  struct Entry {
    int32_t count = 0;
    std::optional<int64_t> stamp; // none: the folder's stamp could not be read when counted
  };

  std::optional<Entry> lookup(std::string_view path) const;
  // Replaces what is stored for the folder.
  void store(std::string_view path, int32_t count, std::optional<int64_t> stamp);
  // Whether a count is stored and the folder's current stamp equals the stored one.
  bool isFresh(std::string_view path) const;
  void clear();
  size_t size() const;

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The one memo of the process, made on first use and never destroyed.
FolderCountCache& folderCountCache();

} // namespace pm::model
