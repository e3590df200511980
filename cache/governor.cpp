// SPDX-License-Identifier: GPL-3.0-or-later
// The background governor: idle mode, foreground predicates, pauses and the heavy-task slot.
#include "cache/governor.h"

#include "cache/background_stand_ins.h"
#include "foundation/log.h"
#include "platform/system_state.h"

#include <cmath>
#include <cstdio>

#include <sys/syscall.h>
#include <unistd.h>

namespace pm::cache {

namespace governor_detail {

// The kernel's thread number is what the slot stores and compares, so a task has to begin and end
// on the same thread for the slot to be given back.
uint32_t callingThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

constexpr double kIdleCacheSeconds = 0.25;

} // namespace governor_detail

Governor& Governor::shared() {
  static Governor* governor = new Governor; // background threads may ask while the process ends
  return *governor;
}

Governor::Governor(Clock clock, Clock systemIdle)
    : clock_(clock ? std::move(clock) : Clock(monotonicSeconds)),
      systemIdle_(systemIdle ? std::move(systemIdle) : Clock(pm::platform::secondsSinceLastInput)) {
  lastInteraction_ = now(); // the first 60 s after creation are always active
}

double Governor::now() const { return clock_(); }

void Governor::noteInteraction() {
  // The clock is read before the lock, here and in the other methods, so a supplied clock function
  // never runs with the mutex held.
  double t = now();
  std::lock_guard lock(mutex_);
  lastInteraction_ = t;
  // Pushing the cache time far into the past makes the next idleSeconds() compute afresh;
  // otherwise it could still report idle for up to 0.25 s after the interaction.
  idleCachedAt_ = -1e9;
}

double Governor::idleSeconds() {
  double t = now();
  double lastInteraction = 0;
  {
    std::lock_guard lock(mutex_);
    if (t - idleCachedAt_ < governor_detail::kIdleCacheSeconds) return idleCached_;
    lastInteraction = lastInteraction_;
  }
  double systemIdle = systemIdle_();
  if (!std::isfinite(systemIdle) || systemIdle < 0) systemIdle = 0; // unreadable counts as active
  // The smaller time wins: 300 s without system input but a grid interaction 20 s ago gives 20,
  // which is below the threshold and counts as active.
  double value = std::min(systemIdle, t - lastInteraction);
  std::lock_guard lock(mutex_);
  idleCachedAt_ = t;
  idleCached_ = value;
  return value;
}

bool Governor::isIdle() { return idleSeconds() >= kIdleThreshold; }

void Governor::installPredicates(std::function<bool()> schedulerBusy, std::function<bool()> cacheBusy,
                                 std::function<bool()> foregroundDrained) {
  std::lock_guard lock(mutex_);
  schedulerBusy_ = std::move(schedulerBusy);
  cacheBusy_ = std::move(cacheBusy);
  foregroundDrained_ = std::move(foregroundDrained);
}

bool Governor::isForegroundBusy() {
  // Copies are taken under the lock and called after it is released, so a predicate may call back
  // into the governor without deadlocking. A predicate that was not installed counts as not busy.
  std::function<bool()> schedulerBusy, cacheBusy;
  {
    std::lock_guard lock(mutex_);
    schedulerBusy = schedulerBusy_;
    cacheBusy = cacheBusy_;
  }
  if (schedulerBusy && schedulerBusy()) return true;
  if (cacheBusy) return cacheBusy();
  return false;
}

bool Governor::shouldYield() {
  if (isForegroundBusy()) return true;
  std::function<bool()> drained;
  {
    std::lock_guard lock(mutex_);
    drained = foregroundDrained_;
  }
  return drained ? !drained() : false;
}

std::optional<double> Governor::backgroundPause() {
  double t = now();
  bool idle = isIdle();
  Mode mode = idle ? Mode::Idle : Mode::Active;
  std::optional<Mode> previous;
  {
    std::lock_guard lock(mutex_);
    // Reading and replacing the mode in one locked step lets a single caller see each change. The
    // first call finds no previous mode and logs nothing.
    previous = lastLoggedMode_;
    lastLoggedMode_ = mode;
  }
  if (previous && *previous != mode) {
    if (idle)
      pm::log::writef("governor", "GOVERNATORE: INATTIVO da %ds - lo sfondo va a piena potenza",
                      static_cast<int>(kIdleThreshold));
    else
      pm::log::write("governor", "GOVERNATORE: ATTIVO - lo sfondo torna al minimo, la griglia ha la precedenza");
  }
  if (isForegroundBusy()) return 1.0;
  // Idle mode skips the drained check, the slot and the breather; only foreground work that is
  // running now still holds background work back.
  if (idle) return std::nullopt;
  if (shouldYield()) return 1.0;
  bool held = false;
  uint32_t holder = 0;
  double grantedAt = 0, sinceEnd = 0;
  {
    std::lock_guard lock(mutex_);
    held = slotHeld_;
    holder = slotHolderThread_;
    grantedAt = slotGrantedAt_;
    sinceEnd = t - lastTaskEnd_;
  }
  // The holder itself goes on at once while other threads wait a second. A slot granted more than
  // 180 s ago no longer holds anyone, and the breather check decides.
  if (held && t - grantedAt <= kSlotAbandonedAfter)
    return holder == governor_detail::callingThreadId() ? std::nullopt : std::optional<double>(1.0);
  // A task that ended 0.4 s ago leaves a pause of 1.1 s. The initial end time of -1e9 means no
  // pause before the first task.
  if (sinceEnd < kBreather) return kBreather - sinceEnd;
  return std::nullopt;
}

bool Governor::tryBeginBackgroundTask(std::string_view name) {
  std::string key = taskKey(name);
  uint32_t caller = governor_detail::callingThreadId();
  double t = now();
  bool idle = isIdle();
  std::lock_guard lock(mutex_);
  bool grant = true;
  // A holder that asks again, or anyone asking after 180 s, skips this branch, is granted, and
  // restarts the slot's time.
  if (slotHeld_ && slotHolderThread_ != caller && t - slotGrantedAt_ <= kSlotAbandonedAfter) {
    grant = idle; // while idle a second heavy task may run beside the first
  } else if (!idle && !slotHeld_ && lastGrantedName_ && *lastGrantedName_ == key) {
    // Reached only in active mode with a free slot and the same key as the last grant. If B was
    // refused 10 s ago, A is refused now; once B is granted its entry goes and no longer blocks A.
    for (const auto& [other, refusedAt] : waitingSince_)
      if (other != key && t - refusedAt <= kFairnessWindow) {
        grant = false; // the last holder gives way to a task turned away recently
        break;
      }
  }
  if (!grant) {
    waitingSince_[key] = t;
    return false;
  }
  waitingSince_.erase(key);
  slotHeld_ = true;
  slotHolderThread_ = caller;
  slotHolderName_ = key;
  lastGrantedName_ = key;
  slotGrantedAt_ = t;
  return true;
}

void Governor::endBackgroundTask() {
  uint32_t caller = governor_detail::callingThreadId();
  double t = now();
  std::lock_guard lock(mutex_);
  // A thread whose slot was taken over must not free the newer holder's, so its end only moves
  // lastTaskEnd_ and starts the breather.
  if (slotHeld_ && slotHolderThread_ == caller) {
    slotHeld_ = false;
    slotHolderName_.reset();
  }
  lastTaskEnd_ = t;
}

std::string Governor::taskKey(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  std::string_view tail = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = tail.rfind('.');
  // "a/IMG.1.jpg" gives "IMG.1" and ".hidden" stays whole. Names that differ only in folder or
  // extension share one key, and so one place in the fairness check.
  if (dot == std::string_view::npos || dot == 0) return std::string(tail);
  return std::string(tail.substr(0, dot));
}

} // namespace pm::cache
