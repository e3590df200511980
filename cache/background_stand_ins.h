// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduling and background services the cache is driven by (file monitor,
// background governor, steady clock) and the folder model's orientation turns it asks for.
//
// The governor here is a stand-in that logs "stand-in: <name>" (category "cache", once per
// name) and is never busy; the file monitor lives in cache/file_monitor.h. The
// orientation turns are slots that the program's start fills; empty, they answer the identity.
#pragma once

#include "cache/file_monitor.h"
#include "foundation/imageio/image_operations.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pm::cache {

// Steady-clock seconds; only differences mean anything.
double monotonicSeconds();

class Governor {
public:
  // The process-wide governor, created on first use.
  static Governor& shared();

  // Seconds without user input.
  double idleSeconds();
  // The name after its last "/" or "\", cut before the first "." that follows.
  static std::string taskKey(std::string_view name);
  // Frees the slot when the calling thread holds it; notes the end time in every case.
  void endBackgroundTask();
  // True when one of the installed busy predicates answers true.
  bool isForegroundBusy();
  // Adds a predicate that answers whether foreground work runs.
  void addBusyPredicate(std::function<bool()> predicate);
  // Notes a grid interaction (resets the idle time).
  void noteInteraction();

  // The slot of the heavy background task; guarded by mutex.
  std::mutex mutex;
  bool slotHeld = false;
  std::optional<std::thread::id> holderThread;
  std::string currentTaskKey;
  std::string lastTaskKey;
  double slotStartTime = 0;
  std::map<std::string, double> refusals;
  double lastInteraction = 0;
  double lastTaskEnd = 0;

private:
  std::vector<std::function<bool()>> busyPredicates_;
};

// An orientation turn: a mirrored flag and 0 to 3 clockwise quarter turns.
using OrientationTurn = vxlib::imageio::OrientationTransform;

// The turn that brings an image in the given orientation to the orientation the photo's sidecar
// records; the identity without a sidecar orientation (or without an installed slot).
OrientationTurn sidecarTurnFrom(const std::string& path, const OrientationTurn& from);
// The same turn, taken from the orientation the file itself records.
OrientationTurn sidecarTurnFromFile(const std::string& path);

struct OrientationTurnSlots {
  std::function<OrientationTurn(const std::string& path, const OrientationTurn& from)> sidecarTurnFrom;
  std::function<OrientationTurn(const std::string& path)> sidecarTurnFromFile;
};
// Replaces both slots (empty members use the stand-ins).
void installOrientationTurns(OrientationTurnSlots slots);

} // namespace pm::cache
