// SPDX-License-Identifier: GPL-3.0-or-later
// The ceiling on one decoded pixel buffer and the checked size arithmetic before allocation.
#include "foundation/imageio/memory_limit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace vxlib::imageio {
namespace {

// One buffer may take this fraction of physical memory: the decode, its format conversion and the
// rest of the process must fit beside it without the kernel's OOM killer choosing us.
constexpr uint64_t kMemoryShareDivisor = 4;
// Used when the machine's memory cannot be queried: small enough for any desktop.
constexpr uint64_t kFallbackLimit = uint64_t{1} << 30;

std::atomic<uint64_t> g_testLimit{0};

uint64_t physicalLimit() {
  static const uint64_t limit = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kFallbackLimit;
    const auto bytes = checkedBufferBytes(pages, pageSize, 1);
    return bytes ? *bytes / kMemoryShareDivisor : kFallbackLimit;
  }();
  return limit;
}

} // namespace

uint64_t pixelBufferLimit() {
  const uint64_t test = g_testLimit.load(std::memory_order_relaxed);
  return test != 0 ? test : physicalLimit();
}

std::optional<uint64_t> checkedBufferBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
  if (width < 0 || height < 0 || bytesPerPixel < 0) return std::nullopt;
  uint64_t row = 0;
  uint64_t total = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(width), static_cast<uint64_t>(bytesPerPixel), &row))
    return std::nullopt;
  if (__builtin_mul_overflow(row, static_cast<uint64_t>(height), &total)) return std::nullopt;
  return total;
}

std::string notEnoughMemoryText(int64_t width, int64_t height) {
  char text[96];
  std::snprintf(text, sizeof text, "not enough memory for %lld x %lld pixels", static_cast<long long>(width),
                static_cast<long long>(height));
  return text;
}

bool pixelBufferAllowed(int64_t width, int64_t height, int64_t bytesPerPixel, std::string* error) {
  const auto bytes = checkedBufferBytes(width, height, bytesPerPixel);
  if (bytes && *bytes <= pixelBufferLimit()) return true;
  if (error) *error = notEnoughMemoryText(width, height);
  return false;
}

void setPixelBufferLimitForTesting(uint64_t bytes) {
  g_testLimit.store(bytes, std::memory_order_relaxed);
}

} // namespace vxlib::imageio
