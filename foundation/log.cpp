// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide plain-text log: one line per call, from any thread.
#include "foundation/log.h"

#include "foundation/folders.h"
#include "foundation/time.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace pm::log {

namespace {

constexpr size_t kLineOverhead = 40; // time stamp (24), " [", "] ", "\n" and some spare

std::mutex& fileMutex() {
  static auto* m = new std::mutex; // never destroyed: lines may be written during exit
  return *m;
}

bool mirrorToStderr() {
  static const bool mirror = [] {
    const char* v = std::getenv("PM_DEV_LOG_STDERR");
    if (v && std::strcmp(v, "1") == 0) return true;
    return isatty(STDERR_FILENO) == 1;
  }();
  return mirror;
}

// Writes all bytes to a descriptor, retrying after signals; short writes are retried too.
void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= size_t(n);
  }
}

// Fixed on first use (thread-safe static initialisation) for the life of the process.
const std::string& cachedPath() {
  static const std::string* path = new std::string([] {
    const std::string f = folder();
    return f.empty() ? std::string() : f + "/plovermark.log";
  }());
  return *path;
}

} // namespace

void write(std::string_view category, std::string_view message) {
  std::string line;
  line.reserve(category.size() + message.size() + kLineOverhead);
  line += pm::time::isoStringWithMillis(pm::time::now());
  line += " [";
  line += category;
  line += "] ";
  line += message;
  line += '\n';

  // Standard error takes the line before the lock, whether or not a file is available.
  if (mirrorToStderr()) writeAll(STDERR_FILENO, line.data(), line.size());

  std::lock_guard<std::mutex> lock(fileMutex());
  const std::string& path = cachedPath();
  if (path.empty()) return;
  // O_APPEND makes each line land at the end even when another process appends too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return; // this line is lost from the file; the next one tries again
  writeAll(fd, line.data(), line.size());
  ::close(fd);
}

void writef(std::string_view category, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) {
    va_end(args);
    write(category, {});
    return;
  }
  std::string message(size_t(length), '\0');
  std::vsnprintf(message.data(), message.size() + 1, format, args);
  va_end(args);
  write(category, message);
}

std::string folder() {
  return pm::folders::localData("Logs");
}

std::string filePath() {
  return cachedPath();
}

std::string filePathUtf8() {
  return filePath();
}

} // namespace pm::log

namespace pm {

void engineLogPerf(const char* text) {
  pm::log::write("perf", text ? std::string_view(text) : std::string_view());
}

void engineLogDecoder(const char* text) {
  pm::log::write("decoder", text ? std::string_view(text) : std::string_view());
}

} // namespace pm
