// SPDX-License-Identifier: GPL-3.0-or-later
// Calls into a plug-in that the caller waits for only so long: the call runs on a thread of its
// own; when it has not ended by the time limit the caller goes on without it, and the call is
// "abandoned": it runs on alone, whatever it makes is dropped when it ends, and while it runs the
// host's entry points fail at once rather than wait for it (HostHold). At quit every call still
// being waited for is abandoned at once, so the program ends whatever a plug-in is doing.
//
// Threading: any thread. The threads of abandoned calls are never joined; the process ends them.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace jwofx {

// Runs work (a call into the plug-in named) on a thread of its own and waits for it at most
// `limit` (zero or less: for as long as it takes). True when it ended in time; false when it was
// abandoned (then work's captures are still in use by the call: give it only what it owns).
bool runWithin(const std::string& plugin, std::chrono::milliseconds limit, std::function<void()> work);

// The setting that bounds how long a develop waits for a plug-in's render (and pmtool for a
// plug-in's describe in its child process): seconds; 20 when absent; no limit at zero or less.
inline constexpr const char* kPluginTimeLimitKey = "OFXPluginTimeLimit";
inline constexpr double kDefaultPluginTimeLimitSeconds = 20.0;
std::chrono::milliseconds pluginTimeLimit();

// Abandoned calls still running, and the plug-in of the oldest of them (empty when none).
int abandonedCallCount();
std::string abandonedCallPlugin();

// True on the thread of a call that has been abandoned: what it would hand back (a sidecar
// write, a job for the UI thread) is dropped.
bool currentCallAbandoned();

// Abandons every call being waited for now and every one started later (the program is quitting).
void abandonAllCalls();

namespace detail {
// Tests: forgets that calls were abandoned at quit (the calls themselves are not brought back).
void resetAbandonAllForTesting();
} // namespace detail

} // namespace jwofx
