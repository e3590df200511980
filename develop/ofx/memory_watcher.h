// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher: one detached thread, started with the first plug-in scan, that purges plug-in
// caches when memory runs low and reports calls into plug-ins that do not come back.
//
// Every tick (2 s) it reads the system's memory status: memory is low below a 32nd of the
// installed memory available, and plentiful again at three times that. On low memory it runs the
// purge once, then waits for plentiful memory before it purges again. When the first reading
// fails, it watches no memory (and says nothing). A call still running after 30 s is logged, and
// so is its end.
#pragma once

#include "platform/system_state.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace jwofx {

// Starts the watcher with the purge to run on low memory (the host's purge of plug-in caches);
// only the first call in the process does anything.
void startMemoryPressureWatcher(std::function<void()> purge);

enum class MemoryLevel { low, middle, plentiful };

// Where a memory status stands between the two thresholds.
MemoryLevel memoryLevel(const pm::platform::MemoryStatus& status);

namespace detail {

// Test hooks, set before the watcher starts: the tick and the age at which a call is reported,
// and the source of meminfo texts read instead of the system's (each tick reads one).
void setWatcherTimingForTesting(std::chrono::milliseconds tick, std::chrono::milliseconds hangAfter);
void setMeminfoSourceForTesting(std::function<std::string()> source);
// The ticks the watcher has gone through so far.
uint64_t watcherTicksForTesting();

} // namespace detail

} // namespace jwofx
