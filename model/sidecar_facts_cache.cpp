// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar facts cache and its parallel reader.
#include "model/sidecar_facts_cache.h"

#include "foundation/dispatch.h"
#include "foundation/path.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace pm::model {

namespace sidecar_facts_cache_detail {

// Serves sidecar facts from memory while the file's stamp on disk is unchanged. lookup compares
// the cached stamp with a fresh one and leaves any reading to the caller; read takes the stamp,
// runs the reader and stores the result, and readMany runs read on several workers over one list.
// The mutex guards just the map, so files are examined and parsed outside it. The atomics let
// tests override limits and see how many workers ran.
std::atomic<unsigned> hardwareThreadsOverride{0};
std::atomic<size_t> entryCapOverride{0};
std::atomic<size_t> lastExtraThreadCount{0};

// The cancel test runs under the workers' mutex once per this many paths: asking on every path
// would serialise the workers on it.
constexpr size_t kCancelStride = 64;

unsigned hardwareThreads() {
  const unsigned forced = hardwareThreadsOverride.load();
  return forced ? forced : std::thread::hardware_concurrency();
}

size_t entryCap() {
  const size_t forced = entryCapOverride.load();
  return forced ? forced : SidecarFactsCache::kEntryCap;
}

// The sidecar's stamp; none when it is missing, cannot be examined or is a folder.
std::optional<pm::path::TimeAndSize> sidecarStamp(std::string_view path) {
  std::optional<pm::path::TimeAndSize> stamp = pm::path::timeAndSize(path);
  // The folder test is made only at size 0, so a sidecar with content costs no second query. An
  // empty file passes and keeps its stamp.
  if (stamp && stamp->size == 0 && pm::path::isDirectory(path)) return std::nullopt;
  return stamp;
}

} // namespace sidecar_facts_cache_detail

namespace sidecar_facts_testing {
void setHardwareThreads(unsigned count) {
  sidecar_facts_cache_detail::hardwareThreadsOverride.store(count);
}
void setEntryCap(size_t cap) {
  sidecar_facts_cache_detail::entryCapOverride.store(cap);
}
size_t lastExtraThreads() {
  return sidecar_facts_cache_detail::lastExtraThreadCount.load();
}
} // namespace sidecar_facts_testing

SidecarFactsCache& SidecarFactsCache::shared() {
  static SidecarFactsCache* const cache = new SidecarFactsCache();
  return *cache;
}

SidecarFactsCache::Lookup SidecarFactsCache::lookup(std::string_view sidecarPath) const {
  // Taken before the lock, so a slow disk does not hold up other threads.
  const std::optional<pm::path::TimeAndSize> stamp = sidecar_facts_cache_detail::sidecarStamp(sidecarPath);
  if (!stamp) return {LookupState::gone, std::nullopt};
  const std::string key = pm::path::key(sidecarPath);
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || !sameStamp(it->second.facts.stamp, *stamp))
    return {LookupState::miss, std::nullopt};
  return {LookupState::hit, it->second.facts};
}

std::optional<SidecarFacts> SidecarFactsCache::read(std::string_view sidecarPath, const Reader& reader) {
  // The stamp comes before the content. If the sidecar is rewritten in between, the facts carry
  // the old stamp and the next lookup misses; a stamp taken afterwards would present old facts as
  // current.
  const std::optional<pm::path::TimeAndSize> stamp = sidecar_facts_cache_detail::sidecarStamp(sidecarPath);
  if (!stamp) {
    forget(sidecarPath);
    return std::nullopt;
  }
  const SidecarBasic basic = reader ? reader(std::string(sidecarPath)) : SidecarBasic{};
  const SidecarFacts facts = SidecarFacts::fromBasic(*stamp, basic);
  store(sidecarPath, facts);
  return facts;
}

std::unordered_map<std::string, SidecarFacts>
SidecarFactsCache::readMany(const std::vector<std::string>& paths, const Reader& reader,
                            const CancelTest& cancel) {
  namespace d = sidecar_facts_cache_detail;
  std::unordered_map<std::string, SidecarFacts> result;
  if (paths.empty()) {
    d::lastExtraThreadCount.store(0);
    return result;
  }
  result.reserve(paths.size());
  std::atomic<size_t> next{0};
  std::mutex shared;
  bool cancelled = false;
  auto work = [&] {
    for (;;) {
      // Each index goes to one worker. A path listed twice is read twice, and emplace keeps the
      // first result.
      const size_t i = next.fetch_add(1);
      if (i >= paths.size()) return;
      {
        std::lock_guard<std::mutex> lock(shared);
        // With 200 paths the test can run at indexes 0, 64, 128 and 192. Once the flag is set,
        // each worker stops at its next claim; reads under way still finish and enter the result.
        if (!cancelled && i % d::kCancelStride == 0 && cancel && cancel()) cancelled = true;
        if (cancelled) return;
      }
      std::optional<SidecarFacts> facts = read(paths[i], reader);
      if (!facts) continue;
      std::lock_guard<std::mutex> lock(shared);
      result.emplace(paths[i], std::move(*facts));
    }
  };
  // 8 hardware threads and 3 paths give 3 workers; hardware_concurrency may answer 0, which
  // becomes 1.
  const size_t workers = std::min<size_t>(std::max<unsigned>(d::hardwareThreads(), 1), paths.size());
  // The workers are tasks of the shared loop pool (no threads of a read of its own); the calling
  // thread is one of them.
  d::lastExtraThreadCount.store(workers > 0 ? workers - 1 : 0);
  // Returns after the workers have finished, so they may use the locals here by reference.
  dispatch_apply(workers, nullptr, [&](size_t) { work(); });
  return result;
}

void SidecarFactsCache::store(std::string_view sidecarPath, const SidecarFacts& facts) {
  std::string normalized = pm::path::normalized(sidecarPath);
  std::string key = pm::path::key(normalized);
  std::lock_guard<std::mutex> lock(mutex_);
  // Replacing an entry never trims. The cap triggers a trim but is no hard limit: if the cached
  // entries lie below the new one's folder, none is removed.
  if (entries_.size() >= sidecar_facts_cache_detail::entryCap() && entries_.find(key) == entries_.end()) {
    // Keep only the new entry's folder and the folders below it.
    std::string prefix = pm::path::key(pm::path::parent(normalized));
    // The closing slash keeps siblings apart: /p/a/ matches /p/a/x.xmp and /p/a/b/y.xmp but not
    // /p/ab/z.xmp.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first.compare(0, prefix.size(), prefix) == 0)
        ++it;
      else
        it = entries_.erase(it);
    }
  }
  Entry& entry = entries_[std::move(key)];
  entry.path = std::move(normalized);
  entry.facts = facts;
}

void SidecarFactsCache::forget(std::string_view sidecarPath) {
  const std::string key = pm::path::key(sidecarPath);
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

size_t SidecarFactsCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void SidecarFactsCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

} // namespace pm::model
