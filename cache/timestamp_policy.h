// SPDX-License-Identifier: GPL-3.0-or-later
// How far last-write times are trusted per volume, and the file facts built on that.
//
// Times on trusted local file systems count once a file was left alone 0.1 s, on network shares
// after 2 s; on any other file system (vfat, exfat, ...) or an unreadable volume they are not
// trusted, and a folder's listing signature stands in for its time. File times are signed
// nanoseconds since 1970; steady times are monotonicSeconds. Every function is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pm::platform {
struct VolumeFacts;
}

namespace pm::cache {

enum class TimestampTrust : int32_t { Local = 0, Remote = 1, Untrusted = 2 };

struct TimestampPolicy {
  TimestampTrust trust = TimestampTrust::Untrusted;
  int64_t settleNs = 0;
  bool remote = false;    // a network drive, also when its times are not trusted
  std::string fileSystem; // as the platform reports it ("ext4", "nfs4", ...)
};

struct FolderSignature {
  int64_t folderTime = 0; // 0 when the folder's own facts are unreadable
  int64_t entryCount = 0;
  uint64_t signature = 0; // order-independent sum over the lower-cased names
  int64_t sidecarCount = 0;
  int64_t newestSidecarTime = 0;
  bool valid = false; // the folder could be listed
};

struct FileSnapshot {
  std::string path; // normalised
  std::string key;
  int64_t lastWrite = 0;
  int64_t observedAt = 0; // system clock, ns since 1970 in 100 ns steps
  double observedAtSteady = 0;
  bool settled = false;
  bool valid = false; // the file's facts could be read; the fields above after key are unset otherwise
};

// The comparison key of a path (pm::path::key).
std::string pathKey(std::string_view path);
// The policy of the path's volume; the answer is remembered 60 s per path key.
TimestampPolicy timestampPolicy(std::string_view path);
// The policy that given volume facts call for (no memo).
TimestampPolicy timestampPolicyOf(const pm::platform::VolumeFacts& facts);
// time, or -1 when the path's times are not trusted or now - time is shorter than the settle time.
double settledTime(std::string_view path, double time, double now);
// The file's last-write time; nothing when its facts cannot be read.
std::optional<double> mtimeSeconds(std::string_view path);
std::optional<int64_t> mtimeNanoseconds(std::string_view path);
// The facts of one file now, with the settled verdict.
FileSnapshot fileSnapshot(std::string_view path);
// Lists the folder and sums up its entries.
FolderSignature folderSignature(std::string_view folder);

} // namespace pm::cache
