// SPDX-License-Identifier: GPL-3.0-or-later
// Small value conversions of the DNG writers: reals to rationals, C strings to checked text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace fennic {

// (numerator, denominator) with the largest power-of-ten denominator from 10^6 down to 10
// for which x * denominator fits 32 bits, else 1. Negative, zero, NaN or infinite x gives 0/10^6.
std::pair<uint32_t, uint32_t> rational_from_real(double x);

// NUL-terminated bytes to UTF-8 text; null gives "", invalid sequences become U+FFFD.
std::string text_from_c(const char* p);

// x rounded to the nearest integer (halves away from zero) and clamped to [lo, hi]; NaN gives 0.
int64_t roundClamp(double x, int64_t lo, int64_t hi);

} // namespace fennic
