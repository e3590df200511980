// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher thread: memory pressure and calls into plug-ins that do not come back.
#include "develop/ofx/memory_watcher.h"

#include "develop/ofx/call_record.h"
#include "foundation/log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace jwofx {

namespace {

using Clock = std::chrono::steady_clock;

// Raised once per elapsed tick, not for early wake-ups.
std::atomic<uint64_t> watcherTicks{0};

// The watcher copies these once under the lock when it begins; a later change does not reach a
// running watcher.
struct WatcherSettings {
  std::mutex lock;
  std::chrono::milliseconds tick{2000};       // how often memory is read
  std::chrono::milliseconds hangAfter{30000}; // a call this old is reported
  std::function<std::string()> meminfo;       // tests: texts read instead of the system's
};

// Allocated and never deleted, so the detached thread can still use it while static objects are
// destroyed at exit.
WatcherSettings& settings() {
  static auto* s = new WatcherSettings;
  return *s;
}

struct WakeSignal {
  std::mutex lock;
  std::condition_variable cv;
  // Remembers a wake that arrives while the watcher is not waiting; several before its next wait
  // merge into one.
  bool pending = false;
};

WakeSignal& wakeSignal() {
  static auto* w = new WakeSignal;
  return *w;
}

void wakeWatcher() {
  WakeSignal& w = wakeSignal();
  {
    // Setting the flag under the lock keeps the wake from falling between the watcher's test of
    // the flag and its sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(w.lock);
    w.pending = true;
  }
  w.cv.notify_one();
}

// A call the watcher has reported as still running.
struct ReportedCall {
  uint64_t serial;
  std::string plugin;
  std::string action;
  Clock::time_point started;
};

// Fractions are cut off, not rounded: 30.9 s gives 30.
int wholeSeconds(Clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// Takes one snapshot of the running calls, first closes the reported ones that are gone from it,
// then adds those that have become too old. Each entry in the list stands for one +1 given to
// noteReportedCalls, taken back when the entry is erased.
void watchCalls(std::vector<ReportedCall>& reported, std::chrono::milliseconds hangAfter) {
  const std::vector<RunningCall> calls = runningCalls();
  const Clock::time_point now = Clock::now();
  for (auto it = reported.begin(); it != reported.end();) {
    // Matched by serial, since the same plug-in may already be in another call of the same action.
    const bool running =
        std::any_of(calls.begin(), calls.end(), [&](const RunningCall& c) { return c.serial == it->serial; });
    if (running) {
      ++it;
      continue;
    }
    pm::log::writef("ofx", "[OFX] plug-in '%s' returned from %s after %d s", it->plugin.c_str(),
                    it->action.c_str(), wholeSeconds(now - it->started));
    noteReportedCalls(-1);
    it = reported.erase(it);
  }
  const double limit = std::chrono::duration<double>(hangAfter).count();
  for (const RunningCall& call : calls) {
    // A call exactly at the limit is reported: with 30000 ms the limit is 30.0, and 30.0 is not
    // below it.
    if (call.seconds < limit) continue;
    if (std::any_of(reported.begin(), reported.end(),
                    [&](const ReportedCall& r) { return r.serial == call.serial; }))
      continue;
    pm::log::writef("ofx", "[OFX] plug-in '%s' has been in %s for %d s — the host waits for it",
                    call.plugin.c_str(), call.action.c_str(), static_cast<int>(call.seconds));
    // The start is worked back from the age, so the line at the call's end gives its whole length:
    // reported at 31 s and gone 10 s later, it reads 41 s.
    const auto age = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(call.seconds));
    reported.push_back({call.serial, call.plugin, call.action, now - age});
    noteReportedCalls(1);
  }
}

} // namespace

// With 16 GiB installed, less than 512 MiB available is low and 1.5 GiB or more is plentiful. An
// invalid status counts as middle, which neither starts a purge nor rearms one.
MemoryLevel memoryLevel(const pm::platform::MemoryStatus& status) {
  if (!status.valid) return MemoryLevel::middle;
  // A 32nd of the installed memory is low; three times that is plentiful again (the same ratio as
  // the low and high memory signals of other systems).
  const uint64_t low = status.totalBytes / 32;
  if (status.availableBytes < low) return MemoryLevel::low;
  if (status.availableBytes >= 3 * low) return MemoryLevel::plentiful;
  return MemoryLevel::middle;
}

void memoryPressureWatcher(std::function<void()> purge) {
  std::chrono::milliseconds tick, hangAfter;
  std::function<std::string()> meminfo;
  {
    std::lock_guard<std::mutex> lock(settings().lock);
    tick = settings().tick;
    hangAfter = settings().hangAfter;
    meminfo = settings().meminfo;
  }
  const auto read = [&] {
    return meminfo ? pm::platform::memoryStatusFromMeminfo(meminfo()) : pm::platform::memoryStatus();
  };
  // The gap between the thresholds stops repeated purges. With 16 GiB installed, 400 MiB available
  // purges, 600 MiB and then 400 MiB again do nothing, 2 GiB rearms, and the next low reading
  // purges again.
  bool waitingForLow = true;
  const auto look = [&](const pm::platform::MemoryStatus& status) {
    const MemoryLevel level = memoryLevel(status);
    if (waitingForLow && level == MemoryLevel::low) {
      pm::log::writef("ofx", "[OFX] memory pressure (%s) — PurgeCaches to every instance%s", "critical",
                      ", warm ones dropped");
      // A purge that throws must not end the watcher. It still counts as done, so it is not
      // retried until memory has been plentiful.
      try {
        if (purge) purge();
      } catch (...) {
        pm::log::write("ofx", "[OFX] memory pressure: the purge failed");
      }
      waitingForLow = false;
    } else if (!waitingForLow && level == MemoryLevel::plentiful) {
      waitingForLow = true;
    }
  };

  const pm::platform::MemoryStatus first = read();
  const bool watchMemory = first.valid; // no memory status: no memory watch
  // Memory that is already low at the start is dealt with at once, not a tick later.
  if (watchMemory) look(first);

  std::vector<ReportedCall> reported;
  WakeSignal& wake = wakeSignal();
  Clock::time_point nextTick = Clock::now() + tick;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(wake.lock);
      // Returns at the deadline or on a wake, whichever is first. A wake leaves nextTick alone, so
      // frequent call ends do not postpone the memory readings.
      wake.cv.wait_until(lock, nextTick, [&] { return wake.pending; });
      wake.pending = false;
    }
    if (Clock::now() >= nextTick) {
      // Counted from now rather than from the missed deadline, so a long delay is not followed by
      // a burst of catch-up ticks.
      nextTick = Clock::now() + tick;
      if (watchMemory) look(read());
      watcherTicks.fetch_add(1);
    }
    // Runs after wakes as well as ticks, so the end of a reported call is logged promptly.
    watchCalls(reported, hangAfter);
  }
}

void startMemoryPressureWatcher(std::function<void()> purge) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // Registered before the thread exists; a wake that comes early stays pending until the first
    // wait.
    setCallEndWake(wakeWatcher);
    try {
      std::thread([purge = std::move(purge)]() mutable {
        // An exception leaving a thread's function would terminate the process, so it ends only
        // the watcher here.
        try {
          memoryPressureWatcher(std::move(purge));
        } catch (const std::exception& e) {
          pm::log::writef("ofx", "[OFX] the watcher stopped: %s", e.what());
        } catch (...) {
          pm::log::write("ofx", "[OFX] the watcher stopped");
        }
      }).detach();
    } catch (const std::exception& e) {
      // Since the failure is caught inside call_once, the flag counts as used and later calls do
      // not try again.
      pm::log::writef("ofx", "[OFX] the watcher could not start: %s", e.what());
    }
  });
}

namespace detail {

uint64_t watcherTicksForTesting() {
  return watcherTicks.load();
}

void setWatcherTimingForTesting(std::chrono::milliseconds tick, std::chrono::milliseconds hangAfter) {
  std::lock_guard<std::mutex> lock(settings().lock);
  settings().tick = tick;
  settings().hangAfter = hangAfter;
}

void setMeminfoSourceForTesting(std::function<std::string()> source) {
  std::lock_guard<std::mutex> lock(settings().lock);
  settings().meminfo = std::move(source);
}

} // namespace detail

} // namespace jwofx
