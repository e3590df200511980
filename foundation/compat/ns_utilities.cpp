// SPDX-License-Identifier: GPL-3.0-or-later
// The 2001 reference clock, ISO dates, UUID texts, the main thread and the temporary folder.
#include "foundation/compat/ns_utilities.h"

#include "foundation/crypto.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
  std::string id = pm::crypto::uuidString();
  return id.empty() ? std::string("00000000-0000-0000-0000-000000000000") : id;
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
