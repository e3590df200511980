// SPDX-License-Identifier: GPL-3.0-or-later
#include "cache/file_status_cache.h"

#include "cache/background_stand_ins.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "cache/timestamp_policy.h"
#include "xmp/sidecar_lookup.h"

#include <algorithm>
#include <limits>

namespace pm::cache {

namespace file_status_cache_detail {

// Keeps account of the program's own file writes, so that a change seen in a folder can be told
// from one made elsewhere. A write is announced with beginWrite before it touches the disk and
// closed with endWrite, which turns a committed one into a record. ownWriteTime answers for one
// file, explainsFolderChange for a span of folder times, and classifyFolderChange combines both
// into a verdict. mutex_ guards the counts, pending writes and records; the disk is read outside
// it.
constexpr double kOwnWriteWindowSeconds = 60.0;
// Applies per folder. A list that has reached 8192 records loses the 4096 at its front, the
// earliest added, before the next is appended.
constexpr size_t kOwnWriteListLimit = 8192;

std::optional<int64_t> lastWriteOf(const std::string& path) {
  auto facts = pm::platform::fileFacts(path);
  if (!facts) return std::nullopt;
  return facts->mtimeNs;
}

bool volumeTimesTrusted(const std::string& folder) {
  return timestampPolicy(folder).trust != TimestampTrust::Untrusted;
}

} // namespace file_status_cache_detail

FileStatusCache::FileStatusCache(std::function<double()> clock, std::function<bool(const std::string&)> timesTrusted)
    : clock_(std::move(clock)), timesTrusted_(std::move(timesTrusted)) {}

FileStatusCache& FileStatusCache::shared() {
  static FileStatusCache* instance = new FileStatusCache; // writers may still end while the process ends
  return *instance;
}

double FileStatusCache::now() const { return clock_ ? clock_() : monotonicSeconds(); }

// Caller holds mutex_. An entry is erased at zero because readers test for the key's presence, not
// its number: two writes to one folder go 2, 1, gone.
void FileStatusCache::release(std::unordered_map<std::string, uint32_t>& counts, const std::string& key) {
  auto it = counts.find(key);
  if (it == counts.end()) return;
  if (--it->second == 0) counts.erase(it);
}

uint64_t FileStatusCache::beginWrite(std::string_view targetPath, std::optional<std::string_view> temporaryPath) {
  PendingWrite write;
  write.target = pm::path::normalized(targetPath);
  write.targetKey = pm::path::key(write.target);
  write.folder = pm::path::parent(write.target);
  write.folderKey = pm::path::key(write.folder);
  if (temporaryPath && !temporaryPath->empty()) {
    write.temporary = pm::path::normalized(*temporaryPath);
    write.temporaryKey = pm::path::key(write.temporary);
  }
  const std::string folder = write.folder;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    ++foldersInFlight_[write.folderKey];
    ++filesInFlight_[write.targetKey];
    if (!write.temporaryKey.empty()) ++filesInFlight_[write.temporaryKey];
    id = ++lastId_;
    pending_.emplace(id, std::move(write));
  }
  // Read before the caller gets its id, and so before the write starts. If it fails, the write is
  // still tracked but its record will have no folder interval.
  const auto before = file_status_cache_detail::lastWriteOf(folder);
  if (before) {
    std::lock_guard lock(mutex_);
    if (auto it = pending_.find(id); it != pending_.end()) it->second.folderTimeBefore = before;
  }
  return id;
}

void FileStatusCache::endWrite(uint64_t id, bool committed) {
  PendingWrite write;
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    // An unknown or already ended id stops here, so the in-flight counts are not released twice.
    if (it == pending_.end()) return;
    write = std::move(it->second);
    pending_.erase(it);
  }
  std::optional<int64_t> after;
  std::optional<pm::platform::FileFacts> facts;
  if (committed) {
    after = file_status_cache_detail::lastWriteOf(write.folder);
    facts = pm::platform::fileFacts(write.target);
  }
  const double completed = now();
  // The counts still stand during the disk reads above, and the record is added under the same
  // lock that releases them, so a query finds the write either in flight or recorded. An
  // uncommitted write just releases its counts.
  std::lock_guard lock(mutex_);
  if (committed) {
    auto& records = ownWrites_[write.folderKey];
    std::erase_if(records, [&](const OwnWrite& r) {
      return completed - r.completedAt > file_status_cache_detail::kOwnWriteWindowSeconds;
    });
    if (records.size() >= file_status_cache_detail::kOwnWriteListLimit)
      records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2));
    OwnWrite record;
    record.target = write.target;
    record.targetKey = write.targetKey;
    record.temporary = write.temporary;
    record.temporaryKey = write.temporaryKey;
    // Both ends are needed; without this flag the zeros stored below for missing times would pass
    // for real ones.
    record.hasFolderInterval = write.folderTimeBefore.has_value() && after.has_value();
    record.folderTimeBefore = write.folderTimeBefore.value_or(0);
    record.folderTimeAfter = after.value_or(0);
    record.completedAt = completed;
    record.fileTime = facts ? facts->mtimeNs : -1;
    record.fileSize = facts ? facts->size : -1;
    records.push_back(std::move(record));
  }
  release(foldersInFlight_, write.folderKey);
  release(filesInFlight_, write.targetKey);
  if (!write.temporaryKey.empty()) release(filesInFlight_, write.temporaryKey);
}

std::optional<double> FileStatusCache::ownWriteTime(std::string_view argument) {
  const std::string path = pm::path::normalized(argument);
  const std::string key = pm::path::key(path);
  const std::string folderKey = pm::path::key(pm::path::parent(path));
  std::optional<OwnWrite> found;
  {
    std::lock_guard lock(mutex_);
    // Infinity ranks a write in progress later than any baseline, so classifyFolderChange calls it
    // an own change.
    if (filesInFlight_.count(key)) return std::numeric_limits<double>::infinity();
    auto it = ownWrites_.find(folderKey);
    if (it != ownWrites_.end()) {
      for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) {
        if (r->targetKey == key || (!r->temporaryKey.empty() && r->temporaryKey == key)) {
          found = *r;
          break;
        }
      }
    }
  }
  if (!found) return std::nullopt;
  // Old records are dropped only when another write in their folder commits, so the age is tested
  // here as well.
  if (now() - found->completedAt > file_status_cache_detail::kOwnWriteWindowSeconds) return std::nullopt;
  // The stored time and size describe the target, so there is nothing to compare a temporary file
  // with.
  if (found->targetKey != key) return found->completedAt; // through its temporary file
  if (found->fileTime == -1) return std::nullopt;
  auto facts = pm::platform::fileFacts(path);
  if (facts && facts->mtimeNs == found->fileTime && facts->size == found->fileSize) return found->completedAt;
  return std::nullopt; // changed since the program wrote it
}

// Caller holds mutex_. Chains the folder times before and after own writes to see whether they
// span the whole change. From 100 to 300, the intervals 100-200 and 200-300 move reach to 200,
// then 300: covered. With 100-200 and 250-300 the second starts beyond reach, so something else
// moved the time from 200 to 250.
bool FileStatusCache::intervalCovered(const std::string& folderKey, int64_t from, int64_t to) {
  if (from == to) return true;
  if (to < from) return false;
  auto it = ownWrites_.find(folderKey);
  if (it == ownWrites_.end()) return false;
  std::vector<std::pair<int64_t, int64_t>> intervals;
  for (const auto& r : it->second)
    if (r.hasFolderInterval) intervals.emplace_back(r.folderTimeBefore, r.folderTimeAfter);
  if (intervals.empty()) return false;
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  int64_t reach = from;
  for (const auto& [before, after] : intervals) {
    if (before > reach) break;
    reach = std::max(reach, after);
    if (reach >= to) return true;
  }
  return reach >= to;
}

bool FileStatusCache::explainsFolderChange(std::string_view folder, int64_t from, int64_t to) {
  const std::string key = pm::path::key(folder);
  std::lock_guard lock(mutex_);
  // A write in flight has no interval yet, so its presence alone explains the change.
  return intervalCovered(key, from, to) || foldersInFlight_.count(key) > 0;
}

int FileStatusCache::classifyFolderChange(const FolderBaseline& baseline,
                                          const std::optional<std::vector<FolderChangeEntry>>& changes) {
  const auto folderTime = [&] { return file_status_cache_detail::lastWriteOf(baseline.folderPath); };
  if (changes && !changes->empty()) {
    double newest = 0;
    bool allOwn = true;
    bool modifiedOther = false;
    bool structuralOther = false;
    for (const auto& entry : *changes) {
      const auto t = ownWriteTime(pm::path::join(baseline.folderPath, entry.name));
      if (t) {
        newest = std::max(newest, *t);
        continue;
      }
      allOwn = false;
      if (entry.action == 2)
        modifiedOther = true;
      else
        structuralOther = true;
    }
    // baselineTime must come from the same clock as now(). If own writes completed at 40 and 45, a
    // baseline taken at 50 already includes them and gives kUnchanged; one taken at 42 gives
    // kOwnChange.
    if (allOwn) return baseline.baselineTime <= newest ? kOwnChange : kUnchanged;
    if (!structuralOther) return kFilesModifiedElsewhere;
    const auto time = folderTime();
    // An unmoved folder time means the baseline already holds the reported entry changes, leaving
    // at most modified files to report.
    if (time && baseline.valid && *time == baseline.folderTime)
      return modifiedOther ? kFilesModifiedElsewhere : kUnchanged;
    return kEntriesChanged;
  }
  const auto time = folderTime();
  if (!time) return kEntriesChanged;
  if (*time == baseline.folderTime) return baseline.valid ? kUnchanged : kEntriesChanged;
  const bool trusted = timesTrusted_ ? timesTrusted_(baseline.folderPath)
                                     : file_status_cache_detail::volumeTimesTrusted(baseline.folderPath);
  // Without reliable folder times the intervals prove nothing, so the folder counts as changed.
  if (!trusted) return kEntriesChanged;
  return explainsFolderChange(baseline.folderPath, baseline.folderTime, *time) ? kOwnChange : kEntriesChanged;
}

size_t FileStatusCache::recordCount(const std::string& folderKey) {
  std::lock_guard lock(mutex_);
  auto it = ownWrites_.find(folderKey);
  return it == ownWrites_.end() ? 0 : it->second.size();
}

void installOwnWriteHooks() {
  // The id returned by the first hook is what the second must hand back, or the write stays in
  // flight.
  pm::xmp::setOwnChangeHooks(
      [](const std::string& target, const std::optional<std::string>& temporary) {
        return FileStatusCache::shared().beginWrite(
            target, temporary ? std::optional<std::string_view>(*temporary) : std::nullopt);
      },
      [](uint64_t id, bool committed) { FileStatusCache::shared().endWrite(id, committed); });
}

} // namespace pm::cache
