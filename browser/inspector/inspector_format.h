// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers, byte counts and clock times as the inspector's tabs write them, in the interface
// language's locale. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace pm::browser::inspector {

// Decimal units of 1000: "Zero KB" for 0 and below, "1 byte", "999 bytes", "1 KB", "999 KB",
// then "1 MB" (999,500 bytes round to it), "1.5 MB", "2 GB", "1.2 TB"; the unit names are not
// translated, the byte forms are.
std::string formatByteCount(int64_t bytes);
// printf "%.*f" with the locale's decimal separator.
std::string formatFixed(double x, unsigned decimals);
// formatFixed without trailing zeros (and then without a trailing separator): (3.10, 2) is "3.1",
// (2.00, 2) is "2", (100, 0) is "100".
std::string formatCompact(double x, unsigned decimals);
// The interface locale's decimal separator; "." when the locale gives none.
std::string decimalSeparator();
// The local time of day of a moment (seconds since 1970), short form without seconds, in the
// interface locale; empty when it cannot be formatted.
std::string formatClockTime(double unixSeconds);
// format with its first "%d" replaced by n with the locale's thousands separator ("%d ops" and
// 1234 give "1,234 ops"); a format shorter than 2 bytes or without "%d" comes back as it is, a
// null format as "".
std::string formatCount(const char* format, int64_t n);

} // namespace pm::browser::inspector
