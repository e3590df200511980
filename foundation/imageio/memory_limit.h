// SPDX-License-Identifier: GPL-3.0-or-later
// The ceiling on one decoded pixel buffer, derived from physical memory, and the checked size
// arithmetic every decoder runs before it allocates pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vxlib::imageio {

// Bytes of physical memory one pixel buffer may take: a quarter of the machine's memory, so that
// a decode, its conversion copy and the rest of the program fit together. Any thread.
uint64_t pixelBufferLimit();

// width × height × bytesPerPixel with overflow checked; nothing when a factor is negative or the
// product does not fit in 64 bits.
std::optional<uint64_t> checkedBufferBytes(int64_t width, int64_t height, int64_t bytesPerPixel);

// Whether a buffer of width × height pixels of bytesPerPixel bytes may be allocated: within the
// ceiling on one buffer and, inside a decode, within the budget of all decodes (the buffer is then
// counted). When not, error (if given) receives "not enough memory for W x H pixels" (and why).
bool pixelBufferAllowed(int64_t width, int64_t height, int64_t bytesPerPixel, std::string* error);

// The text used when a pixel buffer is refused or cannot be allocated.
std::string notEnoughMemoryText(int64_t width, int64_t height);

// Test hook: replaces the limit for this process (0 restores the one derived from memory).
void setPixelBufferLimitForTesting(uint64_t bytes);

// Bytes all decodes in progress may hold together: half of physical memory. Any thread.
uint64_t decodeMemoryBudget();
// Bytes the decodes in progress hold now (the buffers counted since each decode began).
uint64_t decodeMemoryInUse();
// Test hook: replaces the budget (0 restores the one derived from memory).
void setDecodeMemoryBudgetForTesting(uint64_t bytes);

// One decode's account of the pixel buffers it makes, opened around the decode on its thread.
// While one is open on a thread, pixelBufferAllowed counts each buffer it allows against the
// process budget and refuses one that would take the decodes together past it; the bytes are
// given back when the account closes. Accounts nest: an inner one adds to the outer.
class DecodeMemoryAccount {
public:
  DecodeMemoryAccount();
  DecodeMemoryAccount(const DecodeMemoryAccount&) = delete;
  DecodeMemoryAccount& operator=(const DecodeMemoryAccount&) = delete;
  ~DecodeMemoryAccount();
  uint64_t bytes() const { return bytes_; }
  // Test hook: counts bytes as a decode in progress would, without making a buffer.
  bool chargeForTesting(uint64_t bytes);

private:
  friend bool chargeDecodeMemory(uint64_t bytes);
  DecodeMemoryAccount* outer_ = nullptr;
  uint64_t bytes_ = 0;
};

// The text when the process budget refuses a buffer: "not enough memory for W x H pixels: the
// decodes in progress hold N MB of the M MB they may use".
std::string decodeBudgetText(int64_t width, int64_t height, uint64_t inUse, uint64_t budget);

} // namespace vxlib::imageio
