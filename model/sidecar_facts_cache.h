// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide cache of sidecar facts (rating, colour label, presence), keyed by the
// sidecar's path key and checked against the sidecar file's stamp (modification time and size),
// and the parallel reader that fills it for many sidecars at once.
//
// Thread-safe: every map access holds the cache's mutex; sidecars are read and parsed outside
// it, so several threads may read at once. Created on first use and never destroyed.
#pragma once

#include "model/sidecar_facts.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pm::model {

class SidecarFactsCache {
public:
  using Reader = std::function<SidecarBasic(const std::string& sidecarPath)>;
  using CancelTest = std::function<bool()>;

  // What a lookup found: the facts (hit), nothing current (miss), or no sidecar file (gone).
  enum class LookupState { hit, miss, gone };
  struct Lookup {
    LookupState state = LookupState::miss;
    std::optional<SidecarFacts> facts; // set only for a hit
  };

  // Once this many entries are cached, storing a sidecar of an uncached folder keeps only the
  // entries of that folder's tree: a long browsing session must not grow the cache without end.
  static constexpr size_t kEntryCap = 400000;

  static SidecarFactsCache& shared();

  // Hit when the cached entry's stamp equals the file's current one. A missing file answers
  // gone and leaves any entry in place.
  Lookup lookup(std::string_view sidecarPath) const;
  // Reads one sidecar (outside the lock), stores and returns its facts; none (and the entry
  // forgotten) when the file does not exist. Without a reader the facts are "not present".
  std::optional<SidecarFacts> read(std::string_view sidecarPath, const Reader& reader);
  // Reads the sidecars on up to one worker per hardware thread (the caller included). The map
  // is keyed by each path as passed; missing sidecars and paths left after a cancel (tested
  // once every 64 paths) have no entry.
  std::unordered_map<std::string, SidecarFacts> readMany(const std::vector<std::string>& sidecarPaths,
                                                         const Reader& reader, const CancelTest& cancel);
  void store(std::string_view sidecarPath, const SidecarFacts& facts);
  void forget(std::string_view sidecarPath);

  size_t size() const;
  void clear(); // tests and volume changes

private:
  SidecarFactsCache() = default;

  struct Entry {
    std::string path; // normalised
    SidecarFacts facts;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_; // by pm::path::key
};

namespace sidecar_facts_testing {
// Overrides the hardware thread count readMany sees (0 restores std::thread::hardware_concurrency).
void setHardwareThreads(unsigned count);
// Overrides the entry cap (0 restores kEntryCap).
void setEntryCap(size_t cap);
// The number of loop tasks beside the calling thread the last readMany ran its reads on.
size_t lastExtraThreads();
} // namespace sidecar_facts_testing

} // namespace pm::model
