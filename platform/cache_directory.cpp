// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache's root folder (marked with a CACHEDIR.TAG) and the replacement of its files.
#include "platform/cache_directory.h"
#include "platform/system_error.h"

#include "foundation/atomic_write.h"
#include "foundation/input_file.h"
#include "foundation/path.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace pm::platform {
namespace cache_directory_detail {

// The tag's first line, fixed by the cache directory tagging convention that backup and
// indexing tools follow.
constexpr std::string_view kCacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";
constexpr std::string_view kCacheTagText = "Signature: 8a477f597d28d172789f06886806bc55\n"
                                           "# This file is a cache directory tag created by Plovermark.\n"
                                           "# For information about cache directory tags, see:\n"
                                           "#\thttps://bford.info/cachedir/\n";
constexpr std::string_view kCacheTagName = "CACHEDIR.TAG";
// Attempts of a move refused with EBUSY; the wait after the n-th failed one is n times the step.
constexpr int kMoveAttempts = 6;
constexpr int kMoveRetryStepMs = 10;

std::atomic<void (*)(int)> gRetrySleep{nullptr};

void retrySleep(int milliseconds) {
  if (auto hook = gRetrySleep.load(std::memory_order_acquire)) {
    hook(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Whether the folder already carries a valid tag.
bool hasCacheTag(const std::string& tagPath) {
  pm::InputFile file = pm::InputFile::open(tagPath, nullptr, 64 * 1024);
  if (!file) return false;
  char head[kCacheTagSignature.size()];
  return file.readAt(0, head, sizeof head) == ssize_t(sizeof head) &&
         std::string_view(head, sizeof head) == kCacheTagSignature;
}

} // namespace cache_directory_detail

std::string cacheErrorText(std::string_view message, int code) {
  return std::string(message) + " (" + errnoText(code) + ")";
}

bool prepareCacheDirectory(std::string_view path, std::string* error) {
  namespace d = cache_directory_detail;
  const std::string root = pm::path::longPathForm(pm::path::normalized(path));
  struct stat st {};
  if (root.empty() || stat(root.c_str(), &st) != 0) {
    if (error) *error = cacheErrorText("the cache directory does not answer", root.empty() ? ENOENT : errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error) *error = "the cache root is not a directory";
    return false;
  }
  const std::string tag = pm::path::join(root, d::kCacheTagName);
  if (d::hasCacheTag(tag)) return true;
  const pm::AtomicWriteResult written = pm::atomicWriteFile(tag, d::kCacheTagText);
  if (!written) {
    if (error)
      *error = cacheErrorText("could not mark the cache directory as not content indexed",
                              written.errorNumber ? written.errorNumber : EINVAL);
    return false;
  }
  return true;
}

bool replaceCacheFile(std::string_view temporaryPath, std::string_view targetPath, std::string* error) {
  namespace d = cache_directory_detail;
  const std::string from = pm::path::longPathForm(temporaryPath);
  const std::string to = pm::path::longPathForm(targetPath);
  int err = 0;
  for (int attempt = 1;; ++attempt) {
    const pm::AtomicWriteResult moved = pm::renameOver(from, to);
    if (moved) return true;
    err = moved.errorNumber;
    // EBUSY: the file system holds the name for the moment (a mount point, a file in use on
    // some network and FUSE file systems); worth waiting for. Anything else will not pass.
    if (err != EBUSY) break;
    d::retrySleep(d::kMoveRetryStepMs * attempt);
    if (attempt == d::kMoveAttempts) break;
  }
  if (error) *error = cacheErrorText("could not move the temporary file over the cache file", err);
  return false;
}

void setCacheRetrySleepForTesting(void (*sleep)(int milliseconds)) {
  cache_directory_detail::gRetrySleep.store(sleep, std::memory_order_release);
}

} // namespace pm::platform
