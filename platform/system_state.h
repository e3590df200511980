// SPDX-License-Identifier: GPL-3.0-or-later
// System state for the background services: worker priority, memory load, power, idle time, and
// the name under which a file is really stored.
//
// Every function may be called from any thread. The queries never fail loudly: they answer
// valid = false, -1 or 0. setWorkerPriority affects only the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pm::platform {

struct MemoryStatus {
  bool valid = false;          // false when the query failed (every other field is then 0)
  uint32_t loadPercent = 0;    // share of physical memory in use, 0 to 100
  uint64_t totalBytes = 0;     // installed physical memory
  uint64_t availableBytes = 0; // physical memory available without swapping
};

struct PowerStatus {
  bool valid = false;          // false when the query failed
  bool onBattery = false;      // running on battery (no mains power); false without a battery
  bool batterySaver = false;   // the system's power-saver profile is on
  int32_t batteryPercent = -1; // 0 to 100, or -1 when unknown (no battery, or a value above 100)
};

// Worker kinds: 1 lowers the calling thread's priority by 5 nice steps, 2 by 10, any other kind
// sets it back to where it was at the thread's first call. Raising it back needs a privilege that
// the process may lack: a refusal is logged once per process ("platform"). Workers set their
// kind once.
void setWorkerPriority(int kind);

// From /proc/meminfo (MemTotal and MemAvailable).
MemoryStatus memoryStatus();
// The same from the text of a meminfo file (tests and tools).
MemoryStatus memoryStatusFromMeminfo(std::string_view text);

// From UPower on the system bus, else from /sys/class/power_supply; the battery saver is
// power-profiles-daemon's "power-saver" profile.
PowerStatus powerStatus();
// The same from a folder laid out as /sys/class/power_supply (tests and tools); batterySaver is
// always false there.
PowerStatus powerStatusFromPowerSupply(const std::string& folder);

// Seconds since the user's last keyboard, button, wheel or pinch input in the program, as told by
// the installed source; 0 when none is installed. Never negative.
double secondsSinceLastInput();
// Installs the source of secondsSinceLastInput (the window's input routing); null removes it.
void setLastInputSource(std::function<double()> source);

// The path's last component as it is stored in its folder: the folder's entry for the path's
// file (its real case where the file system ignores case, as vfat does). When the path names no
// file, an entry whose name differs only in letter case is taken (the smallest such name), so that
// callers find "IMG_1.CR2" when they ask for "IMG_1.cr2". Nothing when nothing matches, for an
// empty last component, or for one holding "*" or "?".
std::optional<std::string> storedFileName(std::string_view path);

} // namespace pm::platform
