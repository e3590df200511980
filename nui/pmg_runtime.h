// SPDX-License-Identifier: GPL-3.0-or-later
// The portable views' runtime: five replaceable hooks (post to the UI thread, post after a delay,
// localise, modifier flags, copy text) that the shell installs once, the drag-out slot, the UI
// clock, and a one-shot or repeating timer built on the delayed post. UI thread only, except
// postMain (any thread when the installed hook allows it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pmg {

// Modifier flag bits, as in the stage's key and mouse events.
constexpr uint64_t kFlagCapsLock = 0x10000;
constexpr uint64_t kFlagShift = 0x20000;
constexpr uint64_t kFlagControlSecond = 0x40000; // never set on this platform; masks include it
constexpr uint64_t kFlagAlt = 0x80000;
constexpr uint64_t kFlagCommand = 0x100000; // Control

struct Hooks {
  std::function<void(std::function<void()>)> postMain;
  std::function<void(double seconds, std::function<void()>)> postAfter;
  std::function<std::string(const char* english)> localize;
  std::function<uint64_t()> modifierFlags;
  std::function<void(const std::string& utf8)> copyText;
};

// The process-wide table (made on first use, all slots empty; lives for the process).
Hooks& hooks();
// Moves every slot of table into the process-wide table; table is left with empty slots.
void installHooks(Hooks& table);

// Without a hook: runs fn at once on the calling thread (an empty fn is skipped).
void postMain(std::function<void()> fn);
// Without a hook: fn is dropped without running.
void postAfter(double seconds, std::function<void()> fn);
// Empty for null; the hook's answer; else the text itself.
std::string localized(const char* text);
// 0 without a hook.
uint64_t modifierFlags();
// Nothing without a hook.
void copyText(const std::string& text);

// The slot the grid calls with the paths (UTF-8) of the photos the user drags out of it; empty
// until the stage window installs its drag and drop (files cannot be dragged out until then).
// Made on first use, lives for the process.
std::function<void(const std::vector<std::string>& paths)>& dragOutHook();

// Seconds on a monotonic clock (the stage's UI clock) since the first call in the process, which
// returns 0; never decreases.
double now();

// A timer is running while alive is true. Its holder stops it by setting alive to false and
// dropping its reference; a pending firing keeps the record until it has run.
struct Timer {
  bool alive = false;

  // Arms a timer that calls fn with itself after interval seconds; a repeating one re-arms after
  // each callback while still alive (so its period is the interval plus the callback's time).
  static std::shared_ptr<Timer> schedule(double interval, bool repeats, std::function<void(Timer*)> fn);

private:
  static void arm(const std::shared_ptr<Timer>& timer, double interval, bool repeats,
                  const std::shared_ptr<std::function<void(Timer*)>>& fn);
};

} // namespace pmg
