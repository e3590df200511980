// SPDX-License-Identifier: GPL-3.0-or-later
// The steady clock, the orientation-turn slots and the rotation-service slots.
#include "cache/background_stand_ins.h"

#include "foundation/stand_ins.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace pm::cache {

namespace background_stand_ins_detail {

// Logs "stand-in: <name>" the first time a name is used.
void announceCacheStandIn(std::string_view name) {
  pm::standin::announce("cache", name);
}

// The mutex guards only the pointer. The table behind it is const and gets replaced whole, never
// edited, and the pointer starts at an empty table, so readers dereference it without a null
// check.
struct TurnSlots {
  std::mutex mutex;
  std::shared_ptr<const OrientationTurnSlots> slots = std::make_shared<const OrientationTurnSlots>();
};

TurnSlots& turnSlots() {
  static TurnSlots* instance = new TurnSlots; // workers may still ask while the process ends
  return *instance;
}

// Hands out a counted copy, so the lock is already released when the caller runs a slot. The copy
// also keeps that slot's function alive if an install swaps the table during the call.
std::shared_ptr<const OrientationTurnSlots> currentTurnSlots() {
  std::lock_guard lock(turnSlots().mutex);
  return turnSlots().slots;
}

struct RotationSlots {
  std::mutex mutex;
  std::shared_ptr<const RotationServiceSlots> slots = std::make_shared<const RotationServiceSlots>();
};

RotationSlots& rotationSlots() {
  static RotationSlots* instance = new RotationSlots;
  return *instance;
}

std::shared_ptr<const RotationServiceSlots> currentRotationSlots() {
  std::lock_guard lock(rotationSlots().mutex);
  return rotationSlots().slots;
}

// Takes one snapshot of each table and passes on, for each slot name, whether a function is set at
// that moment.
void listEmptyOrientationSlots(pm::standin::Names& out) {
  const auto turns = currentTurnSlots();
  const auto rotation = currentRotationSlots();
  pm::standin::addEmpty(out, {{"sidecarTurnFrom", bool(turns->sidecarTurnFrom)},
                              {"sidecarTurnFromFile", bool(turns->sidecarTurnFromFile)},
                              {"planRotation", bool(rotation->planRotation)},
                              {"orientationWriteLock", bool(rotation->orientationWriteLock)}});
}

// Exists for its initializer, which registers the lister during static initialization; the value
// itself is not read here.
[[maybe_unused]] const bool orientationSlotsCensus =
    pm::standin::registerTable("cache orientation services", listEmptyOrientationSlots);

} // namespace background_stand_ins_detail

double monotonicSeconds() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<double>(ns.count()) / 1e9;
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

RotationPlan planRotation(const std::string& path, int32_t quarterTurns) {
  auto slots = background_stand_ins_detail::currentRotationSlots();
  if (slots->planRotation) return slots->planRotation(path, quarterTurns);
  background_stand_ins_detail::announceCacheStandIn("planRotation");
  RotationPlan plan;
  // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1,
  // then 3, and 3 stays; 5 gives 1, then 5, then 1. Reducing first also keeps the addition from
  // overflowing near the int32_t limits.
  plan.turns = ((quarterTurns % 4) + 4) % 4;
  return plan;
}

// Returns the mutex unlocked; the caller locks it. Two callers exclude each other only if both
// were given the same mutex.
std::mutex& orientationWriteLock() {
  auto slots = background_stand_ins_detail::currentRotationSlots();
  if (slots->orientationWriteLock) return slots->orientationWriteLock();
  background_stand_ins_detail::announceCacheStandIn("orientationWriteLock");
  // A local static is initialized once even when several threads arrive together, so they all
  // share this one mutex.
  static std::mutex* own = new std::mutex; // used by workers until the process ends
  return *own;
}

void installRotationServices(RotationServiceSlots slots) {
  // Allocated before the lock is taken, so readers wait only for the pointer swap.
  auto installed = std::make_shared<const RotationServiceSlots>(std::move(slots));
  std::lock_guard lock(background_stand_ins_detail::rotationSlots().mutex);
  background_stand_ins_detail::rotationSlots().slots = std::move(installed);
}

// Calls already under way finish with the table they copied; later ones see the new table.
void installOrientationTurns(OrientationTurnSlots slots) {
  auto installed = std::make_shared<const OrientationTurnSlots>(std::move(slots));
  std::lock_guard lock(background_stand_ins_detail::turnSlots().mutex);
  background_stand_ins_detail::turnSlots().slots = std::move(installed);
}

} // namespace pm::cache
