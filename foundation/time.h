// SPDX-License-Identifier: GPL-3.0-or-later
// Wall-clock time as seconds since 1970-01-01T00:00:00Z and its ISO 8601 texts.
//
// Time values are doubles of seconds (fractions included) since the 1970 epoch, UTC. Every
// function is stateless and may be called from any thread; none depends on TZ or the locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::time {

// The current system time in seconds since 1970-01-01 UTC (100 ns resolution).
double now();

// "YYYY-MM-DDThh:mm:ssZ". Times before 1970 give the right date and a non-negative time of
// day; a time within half a millisecond of the next second prints as that second.
std::string isoString(double t);

// "YYYY-MM-DDThh:mm:ss.mmmZ", milliseconds rounded half away from zero.
std::string isoStringWithMillis(double t);

// Strict ISO 8601 reading: "YYYY-MM-DD", "T" or a space, "hh:mm:ss", an optional fraction
// (".d+"), and an optional zone ("Z", "z", "+hh:mm", "-hhmm"; none means UTC). No white
// space anywhere. A day past the month's end (up to 31) runs into the next month; second 60
// is accepted. Returns nothing on any other text.
std::optional<double> parseIso(std::string_view text);

} // namespace pm::time
