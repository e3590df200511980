// SPDX-License-Identifier: GPL-3.0-or-later
// The 2001 reference clock, ISO dates, UUID texts, the main thread and the temporary folder.
#include "foundation/compat/ns_utilities.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace ns {

namespace {

// Identifier of the registered main thread; 0 until registered.
std::atomic<uint32_t> g_mainThread{0};

uint32_t currentThreadId() {
  return static_cast<uint32_t>(gettid());
}

// struct tm keeps the year in an int; 1e15 seconds (about 31 million years) stays well inside.
constexpr double kLargestCalendarSeconds = 1e15;

} // namespace

double absoluteTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Subtract in integers first so the fraction keeps its precision in the double.
  return static_cast<double>(ts.tv_sec - static_cast<time_t>(kSecondsFrom1970To2001)) +
         static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string isoDateString(double absoluteTime) {
  double since1970 = absoluteTime + kSecondsFrom1970To2001;
  if (!std::isfinite(since1970) || std::fabs(since1970) > kLargestCalendarSeconds) return {};
  time_t seconds = static_cast<time_t>(since1970); // truncation toward zero, range checked above
  tm fields{};
  if (!gmtime_r(&seconds, &fields)) return {};
  char buffer[32];
  size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &fields);
  return std::string(buffer, n);
}

std::string uuidString() {
  unsigned char b[16] = {};
  size_t filled = 0;
  while (filled < sizeof b) {
    ssize_t n = getrandom(b + filled, sizeof b - filled, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      filled = 0;
      break;
    }
    filled += static_cast<size_t>(n);
  }
  if (filled == sizeof b) {
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
  } else {
    std::fill(std::begin(b), std::end(b), 0);
  }
  unsigned long data1 = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
                        (static_cast<unsigned long>(b[2]) << 8) | b[3];
  unsigned data2 = (static_cast<unsigned>(b[4]) << 8) | b[5];
  unsigned data3 = (static_cast<unsigned>(b[6]) << 8) | b[7];
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2,
                data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buffer;
}

uint32_t registerMainThread() {
  return g_mainThread.exchange(currentThreadId());
}

bool isMainThread() {
  uint32_t registered = g_mainThread.load(std::memory_order_relaxed);
  return registered == 0 || registered == currentThreadId();
}

unsigned processorCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n > 1 ? n : 1;
}

std::string temporaryDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

} // namespace ns
