// SPDX-License-Identifier: GPL-3.0-or-later
// The timestamp policy memo, settled times, file snapshots and folder signatures.
#include "cache/timestamp_policy.h"

#include "cache/background_stand_ins.h"
#include "cache/name_hash.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/directory_lister.h"
#include "platform/volume.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pm::cache {

namespace timestamp_policy_detail {

// Minimum age of a modification time before it counts as settled: 0.1 seconds on trusted local
// file systems, 2 seconds on the listed network ones.
constexpr int64_t kLocalSettleNs = 100'000'000;
constexpr int64_t kRemoteSettleNs = 2'000'000'000;
// A path's answer is reused this long, so mounts changing under it are seen within a minute.
constexpr double kPolicyMemoSeconds = 60;
// Emptied whole rather than evicting entries one by one.
constexpr size_t kPolicyMemoLimit = 4096;
// Mixed into a folder entry's hash so that a folder and a file of one name differ.
constexpr uint64_t kFolderEntryMix = 0x9e3779b97f4a7c15ull;

// Network file systems whose times are trusted after the remote settle time.
bool isTimedRemoteFileSystem(std::string_view fileSystem) {
  // Compared exactly, including case; a name not listed here is not treated as a timed remote.
  static constexpr std::string_view kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs", "ceph"};
  return std::find(std::begin(kTypes), std::end(kTypes), fileSystem) != std::end(kTypes);
}

struct PolicyMemo {
  struct Entry {
    TimestampPolicy policy;
    double storedAt = 0;
  };
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
};

PolicyMemo& policyMemo() {
  static PolicyMemo* memo = new PolicyMemo; // asked from background threads until the end
  return *memo;
}

} // namespace timestamp_policy_detail

std::string pathKey(std::string_view path) { return pm::path::key(path); }

// A volume gets a trust level only if its facts are available and its file system is on one of the
// two lists. A remote drive with an unlisted file system keeps the default policy, even if that
// file system would be trusted locally.
TimestampPolicy timestampPolicyOf(const pm::platform::VolumeFacts& facts) {
  TimestampPolicy policy;
  policy.remote = facts.driveType == pm::platform::kDriveRemote ||
                  timestamp_policy_detail::isTimedRemoteFileSystem(facts.fileSystem);
  policy.fileSystem = facts.fileSystem;
  if (!facts.infoAvailable) return policy;
  if (timestamp_policy_detail::isTimedRemoteFileSystem(facts.fileSystem)) {
    policy.trust = TimestampTrust::Remote;
    policy.settleNs = timestamp_policy_detail::kRemoteSettleNs;
  } else if (!policy.remote && pm::platform::isTrustedLocalFileSystem(facts.fileSystem)) {
    policy.trust = TimestampTrust::Local;
    policy.settleNs = timestamp_policy_detail::kLocalSettleNs;
  }
  return policy;
}

// The volume is queried without the lock, so a slow mount does not block other paths. Two threads
// may then ask about the same path at once; the later answer replaces the earlier one.
TimestampPolicy timestampPolicy(std::string_view path) {
  std::string key = pm::path::key(path);
  double now = monotonicSeconds();
  auto& memo = timestamp_policy_detail::policyMemo();
  {
    std::lock_guard lock(memo.mutex);
    auto found = memo.entries.find(key);
    if (found != memo.entries.end() && now - found->second.storedAt < timestamp_policy_detail::kPolicyMemoSeconds)
      return found->second.policy;
  }
  TimestampPolicy policy = timestampPolicyOf(pm::platform::volumeInfo(path));
  std::lock_guard lock(memo.mutex);
  if (memo.entries.size() >= timestamp_policy_detail::kPolicyMemoLimit) memo.entries.clear();
  memo.entries[key] = {policy, now};
  return policy;
}

// Gives the time back only when it can be relied on, otherwise -1. With a 2-second settle time, a
// file written at 100.0 gives -1 at 101.5 and 100.0 at 102.0. A time in the future also gives -1.
// Both arguments must be seconds on the same clock.
double settledTime(std::string_view path, double time, double now) {
  TimestampPolicy policy = timestampPolicy(path);
  if (policy.trust == TimestampTrust::Untrusted) return -1.0;
  if (static_cast<double>(policy.settleNs) / 1e9 > now - time) return -1.0;
  return time;
}

std::optional<int64_t> mtimeNanoseconds(std::string_view path) {
  auto facts = pm::platform::fileFacts(path);
  if (!facts) return std::nullopt;
  return facts->mtimeNs;
}

// A double cannot hold every nanosecond of a present-day time; steps are about a quarter of a
// microsecond. Use mtimeNanoseconds where times must match exactly.
std::optional<double> mtimeSeconds(std::string_view path) {
  auto ns = mtimeNanoseconds(path);
  if (!ns) return std::nullopt;
  return static_cast<double>(*ns) / 1e9;
}

// Path and key are filled in even when the file's facts cannot be read; valid is set only at the
// end, so check it before using the times.
FileSnapshot fileSnapshot(std::string_view path) {
  FileSnapshot snapshot;
  snapshot.path = pm::path::normalized(path);
  snapshot.key = pm::path::key(path);
  auto facts = pm::platform::fileFacts(snapshot.path);
  if (!facts) return snapshot;
  snapshot.lastWrite = facts->mtimeNs;
  int64_t systemNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Rounded down to whole 100-nanosecond steps: 1234567 becomes 1234500.
  snapshot.observedAt = systemNs / 100 * 100;
  snapshot.observedAtSteady = monotonicSeconds();
  TimestampPolicy policy = timestampPolicy(snapshot.path);
  // An age equal to the settle time is enough; a file time ahead of the system clock leaves the
  // snapshot unsettled.
  snapshot.settled =
      policy.trust != TimestampTrust::Untrusted && snapshot.observedAt - snapshot.lastWrite >= policy.settleNs;
  snapshot.valid = true;
  return snapshot;
}

// Summarises the names in a folder, plus the count and newest time of its sidecars. Rewriting a
// photo under the same name does not change the signature, whereas rewriting a sidecar can move
// newestSidecarTime.
FolderSignature folderSignature(std::string_view folder) {
  FolderSignature result;
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(folder, entries)) return result;
  // If the folder's own facts cannot be read, folderTime keeps its default and the result still
  // becomes valid; only a failed listing leaves it invalid.
  if (auto facts = pm::platform::fileFacts(folder)) result.folderTime = facts->mtimeNs;
  for (const auto& entry : entries) {
    // Lowercased first, so a rename that changes only the case keeps the same hash.
    uint64_t h = nameHash(pm::text::lowercase(entry.name));
    // Adding the hashes makes the result independent of the order in which the directory lists its
    // entries.
    result.signature += h ^ (entry.isDirectory ? timestamp_policy_detail::kFolderEntryMix : 0);
    if (!entry.isDirectory && pm::filetypes::isSidecarFile(entry.name)) {
      ++result.sidecarCount;
      result.newestSidecarTime = std::max(result.newestSidecarTime, entry.mtimeNs);
    }
  }
  result.entryCount = static_cast<int64_t>(entries.size());
  result.valid = true;
  return result;
}

} // namespace pm::cache
