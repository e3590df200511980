// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in of the background governor, the steady clock, and the
// orientation-turn slots.
#include "cache/background_stand_ins.h"

#include "foundation/log.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

namespace pm::cache {

namespace background_stand_ins_detail {

// Logs "stand-in: <name>" the first time a name is used.
void announceCacheStandIn(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>>* announced = new std::set<std::string, std::less<>>;
  {
    std::lock_guard lock(mutex);
    if (!announced->emplace(name).second) return;
  }
  std::string line = "stand-in: ";
  line += name;
  pm::log::write("cache", line);
}

struct TurnSlots {
  std::mutex mutex;
  std::shared_ptr<const OrientationTurnSlots> slots = std::make_shared<const OrientationTurnSlots>();
};

TurnSlots& turnSlots() {
  static TurnSlots* instance = new TurnSlots; // workers may still ask while the process ends
  return *instance;
}

std::shared_ptr<const OrientationTurnSlots> currentTurnSlots() {
  std::lock_guard lock(turnSlots().mutex);
  return turnSlots().slots;
}

} // namespace background_stand_ins_detail

double monotonicSeconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
}

Governor& Governor::shared() {
  static Governor* governor = new Governor;
  return *governor;
}

double Governor::idleSeconds() {
  background_stand_ins_detail::announceCacheStandIn("Governor::idleSeconds");
  std::lock_guard lock(mutex);
  // Without a system idle source the stand-in counts from the last noted interaction.
  return lastInteraction > 0 ? std::max(0.0, monotonicSeconds() - lastInteraction) : 3600.0;
}

std::string Governor::taskKey(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string(name);
  std::string_view tail = name.substr(slash + 1);
  size_t dot = tail.find('.');
  return std::string(dot == std::string_view::npos ? tail : tail.substr(0, dot));
}

void Governor::endBackgroundTask() {
  background_stand_ins_detail::announceCacheStandIn("Governor::endBackgroundTask");
  std::lock_guard lock(mutex);
  if (slotHeld && holderThread == std::this_thread::get_id()) {
    slotHeld = false;
    holderThread.reset();
    currentTaskKey.clear();
  }
  lastTaskEnd = monotonicSeconds();
}

bool Governor::isForegroundBusy() {
  background_stand_ins_detail::announceCacheStandIn("Governor::isForegroundBusy");
  std::vector<std::function<bool()>> predicates;
  {
    std::lock_guard lock(mutex);
    predicates = busyPredicates_;
  }
  for (const auto& predicate : predicates)
    if (predicate && predicate()) return true;
  return false;
}

void Governor::addBusyPredicate(std::function<bool()> predicate) {
  std::lock_guard lock(mutex);
  busyPredicates_.push_back(std::move(predicate));
}

void Governor::noteInteraction() {
  std::lock_guard lock(mutex);
  lastInteraction = monotonicSeconds();
}

OrientationTurn sidecarTurnFrom(const std::string& path, const OrientationTurn& from) {
  auto slots = background_stand_ins_detail::currentTurnSlots();
  if (slots->sidecarTurnFrom) return slots->sidecarTurnFrom(path, from);
  background_stand_ins_detail::announceCacheStandIn("sidecarTurnFrom");
  return {};
}

OrientationTurn sidecarTurnFromFile(const std::string& path) {
  auto slots = background_stand_ins_detail::currentTurnSlots();
  if (slots->sidecarTurnFromFile) return slots->sidecarTurnFromFile(path);
  background_stand_ins_detail::announceCacheStandIn("sidecarTurnFromFile");
  return {};
}

void installOrientationTurns(OrientationTurnSlots slots) {
  auto installed = std::make_shared<const OrientationTurnSlots>(std::move(slots));
  std::lock_guard lock(background_stand_ins_detail::turnSlots().mutex);
  background_stand_ins_detail::turnSlots().slots = std::move(installed);
}

} // namespace pm::cache
