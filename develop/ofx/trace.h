// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX trace: the host's record of its conversation with plug-ins, one file per plug-in in
// the "ofx" folder beside the log, every line mirrored to the log.
//
// Threading: every function may be called from any thread, plug-ins' worker threads included.
// Lines, the trace's current plug-in and the file table are serialised by the trace lock.
#pragma once

#include "develop/ofx/ofx_abi.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace jwofx {

struct Clip;

// The trace switch, decided once per process by readTraceSwitch. Call sites test it before
// building a line (one relaxed load); the line writer itself does not.
inline std::atomic<bool> traceOn{false};

// Decides the switch on its first call from QWYN_OFX_TRACE and the preference "JWOFXTrace";
// later calls do nothing.
void readTraceSwitch();
// The decision itself: an environment value of 1 to 15 characters other than "0" turns tracing
// on; otherwise (null, empty, 16 characters or more, "0") the preference decides.
bool traceSwitchFrom(const char* environmentValue, bool preference);

// Writes one trace line (printf rules; the message is cut to 2047 bytes). Never throws: a line
// that cannot be written is dropped.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceWrite(const char* format, va_list args);

// The identifier's open trace file, opened (truncated, with its header) on the first request;
// null when it could not be made. Only under the trace lock. The empty identifier is the host.
std::FILE* traceFile(const std::string& identifier);
// "<identifier with '/', ':' and '\' as '_'>.log", or "host.log" for the empty identifier.
std::string traceFileName(std::string_view identifier);

// Seconds since the clock's first reading.
double traceClock();

// "OK", "Failed", ... by status number; "Stat?" for numbers outside the published table.
const char* statusName(OfxStatus status);

// The line of one clipGetImage request: region is null for the full frame.
void traceClipImage(const Clip& clip, const OfxRectD* region, bool given);

// The trace lock (recursive) and, under it, the trace's current plug-in identifier: process-wide,
// so a line from any thread goes to the file of the plug-in whose call is in progress.
std::recursive_mutex& traceLock();
std::string& traceCurrentPlugin();

} // namespace jwofx
