// SPDX-License-Identifier: GPL-3.0-or-later
// RAW decode cache upkeep: telling the cache's names, listing with lstat, pruning oldest first,
// clearing.
#include "decode/raw_decode_cache.h"

#include "decode/raw_engine.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pm::decode {

namespace raw_decode_cache_detail {

// 1970-01-01 minus 1601-01-01 in 100-nanosecond ticks.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

int64_t nowTicks() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fileTimeTicksFromUnixNs(int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

// The two hashes of the key, 16 lower-case hex digits each.
constexpr size_t kHashDigits = 32;

bool isDecimal(char c) {
  return c >= '0' && c <= '9';
}

bool isLowerHex(char c) {
  return isDecimal(c) || (c >= 'a' && c <= 'f');
}

bool isLetterOrDigit(char c) {
  return isDecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Takes `prefix` off the front of text when it is there.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Takes at least one character of the class off the front of text.
template <class Class> bool takeRun(std::string_view& text, Class inClass) {
  size_t n = 0;
  while (n < text.size() && inClass(text[n])) ++n;
  text.remove_prefix(n);
  return n > 0;
}

// Takes a cache file's name off the front of text: the hashes, the size tag and ".rawf16".
bool takeCacheFileName(std::string_view& text) {
  if (text.size() < kHashDigits) return false;
  for (size_t i = 0; i < kHashDigits; ++i)
    if (!isLowerHex(text[i])) return false;
  text.remove_prefix(kHashDigits);
  if (!take(text, ".")) return false;
  if (!take(text, "f") && !take(text, "h") && !(take(text, "e") && takeRun(text, isDecimal))) return false;
  return take(text, ".rawf16");
}

void makeFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

std::atomic<detail::RawDecodeCacheDeleteFaultHook> deleteFaultHook{nullptr};

// Deletes a listed file unless it is no longer a regular file (a link put in its place is left
// alone). True when the file is gone: deleted here, or already by a concurrent run.
bool deleteListedFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  if (const auto hook = deleteFaultHook.load()) {
    if (const int err = hook(path)) return err == ENOENT;
  }
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

unsigned long long megabytes(uint64_t bytes) {
  return static_cast<unsigned long long>(bytes >> 20);
}

} // namespace raw_decode_cache_detail

RawDecodeCacheName rawDecodeCacheNameKind(std::string_view name) {
  namespace d = raw_decode_cache_detail;
  if (!d::takeCacheFileName(name)) return RawDecodeCacheName::kOther;
  if (name.empty()) return RawDecodeCacheName::kCacheFile;
  if (!d::take(name, ".") || !d::takeRun(name, d::isLetterOrDigit) || !d::take(name, ".tmp"))
    return RawDecodeCacheName::kOther;
  if (name.empty() || (d::take(name, ".") && d::takeRun(name, d::isDecimal) && name.empty()))
    return RawDecodeCacheName::kTemporary;
  return RawDecodeCacheName::kOther;
}

int64_t fileTimeTicksFromUnixNs(int64_t unixNs) {
  // Floor division, so times before 1970 stay ordered.
  int64_t ticks = unixNs / 100;
  if (unixNs % 100 < 0) --ticks;
  return ticks + raw_decode_cache_detail::kUnixEpochTicks;
}

std::vector<RawDecodeCacheEntry> listRawDecodeCache(const std::string& folder) {
  namespace d = raw_decode_cache_detail;
  const int64_t staleLimit = d::nowTicks() - kRawDecodeCacheStaleTempSeconds * d::kTicksPerSecond;
  std::vector<RawDecodeCacheEntry> list;
  if (folder.empty()) return list;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return list;
  const int dirFd = dirfd(dir);
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    const RawDecodeCacheName kind = rawDecodeCacheNameKind(name);
    if (kind == RawDecodeCacheName::kOther) continue;
    struct stat st {};
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    RawDecodeCacheEntry entry;
    entry.path = prefix + name;
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.lastWrite = fileTimeTicksFromUnixNs(int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    entry.staleTemp = kind == RawDecodeCacheName::kTemporary && entry.lastWrite < staleLimit;
    list.push_back(std::move(entry));
  }
  closedir(dir);
  return list;
}

uint64_t rawDecodeCacheSize(const std::string& folder) {
  uint64_t total = 0;
  for (const RawDecodeCacheEntry& e : listRawDecodeCache(folder)) total += e.size;
  return total;
}

uint64_t pruneRawDecodeCache(const std::string& folder, uint64_t targetBytes) {
  std::vector<RawDecodeCacheEntry> list = listRawDecodeCache(folder);
  uint64_t total = 0;
  for (const RawDecodeCacheEntry& e : list) total += e.size;
  std::sort(list.begin(), list.end(), [](const RawDecodeCacheEntry& a, const RawDecodeCacheEntry& b) {
    if (a.staleTemp != b.staleTemp) return a.staleTemp;
    return a.lastWrite < b.lastWrite;
  });
  for (const RawDecodeCacheEntry& e : list) {
    // A target of 0 means every file, empty ones included (the running total alone would
    // leave zero-byte files behind a clear).
    if (!e.staleTemp && targetBytes > 0 && total <= targetBytes) break;
    if (raw_decode_cache_detail::deleteListedFile(e.path)) total -= std::min(total, e.size);
  }
  return total;
}

uint64_t pruneRawDecodeCacheIfNeeded(const std::string& folder, bool skip) {
  if (folder.empty()) return 0;
  raw_decode_cache_detail::makeFolder(folder);
  const uint64_t total = rawDecodeCacheSize(folder);
  if (skip || total <= kRawDecodeCacheCap) return total;
  const uint64_t left = pruneRawDecodeCache(folder, kRawDecodeCacheCap);
  pm::log::writef("raw-decode-cache", "pruned %llu MB -> %llu MB", raw_decode_cache_detail::megabytes(total),
                  raw_decode_cache_detail::megabytes(left));
  return left;
}

uint64_t clearRawDecodeCache(const std::string& folder) {
  if (folder.empty()) return 0;
  const uint64_t left = pruneRawDecodeCache(folder, 0);
  raw_decode_cache_detail::makeFolder(folder);
  pm::log::write("raw-decode-cache", "cleared from Preferences");
  return left;
}

void detail::setRawDecodeCacheDeleteFaultHook(RawDecodeCacheDeleteFaultHook hook) {
  raw_decode_cache_detail::deleteFaultHook.store(hook);
}

uint64_t pruneRawDecodeCacheIfNeeded(bool skip) {
  return pruneRawDecodeCacheIfNeeded(getRawDecodeCacheFolder(), skip);
}

uint64_t clearRawDecodeCache() {
  return clearRawDecodeCache(getRawDecodeCacheFolder());
}

} // namespace pm::decode
