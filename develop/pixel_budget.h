// SPDX-License-Identifier: GPL-3.0-or-later
// The largest picture the develop takes in, and the pixel budget a longest side asks of a decoder:
// four times the square of the side, saturated at that limit, so that a caller asking for no
// limit (a side near INT64_MAX) gets the cap instead of an overflowed product. Any thread.
#pragma once

#include <cstdint>

namespace pm::develop {

// Pixels a decoded source may have at most: width × height of a half-float picture this large is
// 1.2 GB, and every later step makes pictures of the same size.
inline constexpr uint64_t kSourcePixelLimit = 150'000'000;

// The limit in force: kSourcePixelLimit unless a test lowered it.
uint64_t sourcePixelLimit();

// 4 × side × side pixels, at most sourcePixelLimit(); 0 (no budget) for a side of 0 or less.
uint64_t pixelBudgetForSide(int64_t side);

namespace detail {
// Tests only: a lower limit, so its edges can be tried on small pictures; 0 restores the real one.
void setSourcePixelLimitForTesting(uint64_t limit);
} // namespace detail

} // namespace pm::develop
