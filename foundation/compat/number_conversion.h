// SPDX-License-Identifier: GPL-3.0-or-later
// Checked number conversions shared by ns::Any, the formatter and the text utilities.
//
// No float-to-integer cast here runs on a value outside the target's range: those casts are
// undefined behaviour, so every out-of-range case has its own fixed answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ns::detail {

// Base-10 integer at the start of the text: leading white space and one sign accepted,
// digits up to the first non-digit, no digits give 0, overflow gives the nearest limit.
int64_t parseInt64(std::string_view text);
// The same for unsigned values; a leading minus negates the value modulo 2^64 and an
// overflowing magnitude gives the largest value (the C library's strtoull rules).
uint64_t parseUInt64(std::string_view text);
// The longest prefix that strtod reads in the C locale; 0 when nothing is readable.
double parseDouble(const std::string& text);

// Truncation toward zero; NaN and values outside the signed range give INT64_MIN.
int64_t doubleToInt64(double x);
// Truncation toward zero; negative values give 0, NaN and values of 2^64 and more give 2^63.
uint64_t doubleToUInt64(double x);
// Truncation toward zero modulo 2^64 for values in [-2^63, 2^64) (so -1.0 gives the largest
// value); NaN and values outside that range give 2^63.
uint64_t doubleToUInt64Wrapping(double x);

// The nearest 32-bit integer, ties to even (2.5 gives 2, 3.5 gives 4) whatever the current
// rounding mode; NaN gives 0, and values beyond the range give the nearest limit.
int32_t roundToInt32(double x);

} // namespace ns::detail
