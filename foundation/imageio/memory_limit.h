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

// Whether a buffer of width × height pixels of bytesPerPixel bytes may be allocated. When not,
// error (if given) receives "not enough memory for W x H pixels".
bool pixelBufferAllowed(int64_t width, int64_t height, int64_t bytesPerPixel, std::string* error);

// The text used when a pixel buffer is refused or cannot be allocated.
std::string notEnoughMemoryText(int64_t width, int64_t height);

// Test hook: replaces the limit for this process (0 restores the one derived from memory).
void setPixelBufferLimitForTesting(uint64_t bytes);

} // namespace vxlib::imageio
