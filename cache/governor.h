// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide arbiter between the user's foreground activity and heavy background work.
//
// While the user is active (input or a grid interaction less than 60 s ago) background work is
// held to a minimum; once idle for 60 s or more it runs at full power. The governor owns no
// thread and never waits: callers sleep for the pauses it names. Any thread may call anything;
// predicates, the idle source and the log are called without the lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pm::cache {

class Governor {
public:
  enum class Mode { Active, Idle };

  // Seconds of user idleness that make the idle mode (inclusive).
  static constexpr double kIdleThreshold = 60;
  // Longest a holder keeps the heavy-task slot against other threads.
  static constexpr double kSlotAbandonedAfter = 180;
  // How long a refusal of another task makes the last holder give way.
  static constexpr double kFairnessWindow = 15;
  // Pause after any task end before the next background unit.
  static constexpr double kBreather = 1.5;

  using Clock = std::function<double()>;

  // The process-wide governor on the monotonic clock and the program's last-input time.
  static Governor& shared();

  // A governor on the given clock (monotonic seconds) and system idle source (seconds since the
  // last input; 0 when unknown). Empty functions use the production sources.
  Governor(Clock clock = {}, Clock systemIdle = {});
  Governor(const Governor&) = delete;
  Governor& operator=(const Governor&) = delete;

  // A grid interaction: the user is active from now on.
  void noteInteraction();
  // The smaller of the system idle time and the time since the last interaction, cached 0.25 s.
  double idleSeconds();
  bool isIdle();
  // Replaces the three foreground predicates.
  void installPredicates(std::function<bool()> schedulerBusy, std::function<bool()> cacheBusy,
                         std::function<bool()> foregroundDrained);
  // Whether foreground thumbnail work runs now.
  bool isForegroundBusy();
  // Foreground busy, or the cache's work lists not yet drained.
  bool shouldYield();
  // How long to wait before the next unit of background work; nothing means proceed. Logs each
  // change of mode once (category "governor").
  std::optional<double> backgroundPause();
  // Asks for the single heavy-task slot for the calling thread.
  bool tryBeginBackgroundTask(std::string_view name);
  // Gives the slot back when the calling thread holds it; notes the end time in every case.
  void endBackgroundTask();

  // The name after its last "/" or "\", cut before its last "." unless that "." starts it.
  static std::string taskKey(std::string_view name);

private:
  double now() const;

  Clock clock_;
  Clock systemIdle_;

  std::mutex mutex_;
  double lastInteraction_ = 0;
  uint32_t slotHolderThread_ = 0;
  bool slotHeld_ = false;
  std::optional<std::string> slotHolderName_;
  std::optional<std::string> lastGrantedName_;
  std::map<std::string, double, std::less<>> waitingSince_;
  double slotGrantedAt_ = -1e9;
  double lastTaskEnd_ = -1e9;
  double idleCachedAt_ = -1e9;
  double idleCached_ = 0;
  std::optional<Mode> lastLoggedMode_;
  std::function<bool()> schedulerBusy_;
  std::function<bool()> cacheBusy_;
  std::function<bool()> foregroundDrained_;
};

} // namespace pm::cache
