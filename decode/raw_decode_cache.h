// SPDX-License-Identifier: GPL-3.0-or-later
// Upkeep of the RAW decode cache folder: measuring it, pruning it to 5 GiB (stale temporaries
// first, then the oldest files) and clearing it.
//
// The cache files belong to the develop core; here they are plain files. The folder may be one
// the user chose, photos and all, so only the cache's own files count: regular files (looked at
// with lstat, never followed) whose names are the cache's (rawDecodeCacheNameKind). Every other
// name, sub-folders, symbolic links and other kinds are never listed, counted or deleted.
// Nothing reports an error: an unreadable folder counts as empty, files that vanish are left out,
// files that cannot be deleted stay counted. Any thread; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

// The size the periodic prune keeps the folder within.
constexpr uint64_t kRawDecodeCacheCap = 5ull << 30;
// A temporary older than this was left by a write that ended; it is always deleted.
constexpr int64_t kRawDecodeCacheStaleTempSeconds = 3600;

// What a file name (no folder) is to the cache. A cache file is named as the develop core names
// it: 32 lower-case hex digits, ".", the size tag ("f", "h", or "e" and decimal digits) and
// ".rawf16". Its writer's temporary is that name, ".", a token of letters and digits and ".tmp",
// with "." and decimal digits after it when the atomic write had to take a second name. Every
// other name is not the cache's: never listed, counted or deleted.
enum class RawDecodeCacheName { kOther, kCacheFile, kTemporary };
RawDecodeCacheName rawDecodeCacheNameKind(std::string_view name);

struct RawDecodeCacheEntry {
  std::string path;       // the folder, "/" and the file name
  uint64_t size = 0;      // bytes (st_size)
  int64_t lastWrite = 0;  // st_mtim in 100-nanosecond ticks since 1601-01-01 UTC
  bool staleTemp = false; // a temporary (RawDecodeCacheName::kTemporary) older than an hour
};

// A time in nanoseconds since 1970 as 100-nanosecond ticks since 1601.
int64_t fileTimeTicksFromUnixNs(int64_t unixNs);

// The cache's files in the folder (not recursive), in the order the listing gives them.
std::vector<RawDecodeCacheEntry> listRawDecodeCache(const std::string& folder);

// The sum of the listed sizes.
uint64_t rawDecodeCacheSize(const std::string& folder);

// Deletes stale temporaries, then the oldest files until at most targetBytes remain; returns
// the bytes left in the listed files. A target of 0 deletes every listed file.
uint64_t pruneRawDecodeCache(const std::string& folder, uint64_t targetBytes);

// The periodic prune of the folder set at start (getRawDecodeCacheFolder), which the thumbnail
// cache runs from its timer with skip = "the foreground is busy": creates the folder when
// missing, and when skip is false and it holds more than the cap, prunes it to the cap and logs
// "pruned A MB -> B MB" ("raw-decode-cache"). Returns the folder's size afterwards; no folder
// set gives 0.
uint64_t pruneRawDecodeCacheIfNeeded(bool skip);

// Clears the folder set at start (the Settings window's "clear"): deletes every listed file,
// leaves the folder (created again when missing) and logs "cleared from Preferences"
// ("raw-decode-cache"). Returns the bytes left (0 unless a deletion failed); no folder set does
// nothing and gives 0.
uint64_t clearRawDecodeCache();

// The same two for a given folder (pmtool names one); an empty folder text gives 0.
uint64_t pruneRawDecodeCacheIfNeeded(const std::string& folder, bool skip);
uint64_t clearRawDecodeCache(const std::string& folder);

namespace detail {
// Fault injection for tests: called before each deletion; a non-zero errno value makes that
// deletion fail with it. Process-wide; null removes the hook.
using RawDecodeCacheDeleteFaultHook = int (*)(const std::string& path);
void setRawDecodeCacheDeleteFaultHook(RawDecodeCacheDeleteFaultHook hook);
} // namespace detail

} // namespace pm::decode
