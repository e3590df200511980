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
// All decodes together may hold this fraction: two full-size decodes at the ceiling of one buffer
// fit, a third waits for neither and is refused rather than taking the machine into swap.
constexpr uint64_t kDecodeShareDivisor = 2;

std::atomic<uint64_t> g_testLimit{0};
std::atomic<uint64_t> g_testBudget{0};
std::atomic<uint64_t> g_inUse{0};
thread_local DecodeMemoryAccount* t_account = nullptr;

uint64_t physicalBytes() {
  static const uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t{0};
    return checkedBufferBytes(pages, pageSize, 1).value_or(0);
  }();
  return bytes;
}

uint64_t physicalLimit() {
  const uint64_t bytes = physicalBytes();
  return bytes ? bytes / kMemoryShareDivisor : kFallbackLimit;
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

bool chargeDecodeMemory(uint64_t bytes) {
  DecodeMemoryAccount* account = t_account;
  if (!account) return true;
  const uint64_t budget = decodeMemoryBudget();
  uint64_t inUse = g_inUse.load(std::memory_order_relaxed);
  do {
    if (bytes > budget || inUse > budget - bytes) return false;
  } while (!g_inUse.compare_exchange_weak(inUse, inUse + bytes, std::memory_order_relaxed));
  account->bytes_ += bytes;
  return true;
}

bool pixelBufferAllowed(int64_t width, int64_t height, int64_t bytesPerPixel, std::string* error) {
  const auto bytes = checkedBufferBytes(width, height, bytesPerPixel);
  if (!bytes || *bytes > pixelBufferLimit()) {
    if (error) *error = notEnoughMemoryText(width, height);
    return false;
  }
  if (chargeDecodeMemory(*bytes)) return true;
  if (error) *error = decodeBudgetText(width, height, decodeMemoryInUse(), decodeMemoryBudget());
  return false;
}

uint64_t decodeMemoryBudget() {
  const uint64_t test = g_testBudget.load(std::memory_order_relaxed);
  if (test != 0) return test;
  const uint64_t bytes = physicalBytes();
  return bytes ? bytes / kDecodeShareDivisor : 2 * kFallbackLimit;
}

uint64_t decodeMemoryInUse() {
  return g_inUse.load(std::memory_order_relaxed);
}

void setDecodeMemoryBudgetForTesting(uint64_t bytes) {
  g_testBudget.store(bytes, std::memory_order_relaxed);
}

DecodeMemoryAccount::DecodeMemoryAccount() : outer_(t_account) {
  t_account = this;
}

DecodeMemoryAccount::~DecodeMemoryAccount() {
  t_account = outer_;
  if (outer_) {
    // The outer decode keeps holding what the inner one made (it receives the pixels).
    outer_->bytes_ += bytes_;
  } else {
    g_inUse.fetch_sub(bytes_, std::memory_order_relaxed);
  }
}

bool DecodeMemoryAccount::chargeForTesting(uint64_t bytes) {
  DecodeMemoryAccount* saved = t_account;
  t_account = this;
  const bool ok = chargeDecodeMemory(bytes);
  t_account = saved;
  return ok;
}

std::string decodeBudgetText(int64_t width, int64_t height, uint64_t inUse, uint64_t budget) {
  char text[192];
  std::snprintf(text, sizeof text, "%s: the decodes in progress hold %llu MB of the %llu MB they may use",
                notEnoughMemoryText(width, height).c_str(), static_cast<unsigned long long>(inUse >> 20),
                static_cast<unsigned long long>(budget >> 20));
  return text;
}

void setPixelBufferLimitForTesting(uint64_t bytes) {
  g_testLimit.store(bytes, std::memory_order_relaxed);
}

} // namespace vxlib::imageio
