// SPDX-License-Identifier: GPL-3.0-or-later
// Basic services of the compatibility layer: the 2001 reference clock, ISO dates, UUID texts,
// the registered main thread, the processor count and the temporary folder.
//
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace ns {

// Seconds between 1970-01-01 and the reference date 2001-01-01 (both UTC).
inline constexpr double kSecondsFrom1970To2001 = 978307200.0;

// The current time in seconds since 2001-01-01 00:00:00 UTC.
double absoluteTimeNow();
// "%Y-%m-%dT%H:%M:%SZ" of a time in seconds since 2001, the fraction dropped (truncated toward
// zero after moving to the 1970 base). A time that is not finite or lies beyond the calendar's
// range gives the empty text.
std::string isoDateString(double absoluteTime);
// A new random (version 4) identifier: 36 upper-case hexadecimal digits and dashes; all zeros
// when the system's random source fails.
std::string uuidString();

// Registers the calling thread as the main thread; returns the identifier registered before
// (0 when none).
uint32_t registerMainThread();
// True on the registered thread, and on every thread while none is registered.
bool isMainThread();

// Hardware threads, at least 1.
unsigned processorCount();
// $TMPDIR, or /tmp when it is unset or empty, always ending in "/".
std::string temporaryDirectory();

} // namespace ns
