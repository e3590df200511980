// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduling and background services the cache is driven by (file monitor,
// steady clock) and the folder model's orientation turns it asks for.
//
// The monitor here is a stand-in that logs "stand-in: <name>" (category "cache", once per
// name) and watches nothing. The orientation turns are slots that the program's start fills;
// empty, they answer the identity.
#pragma once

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

class FileMonitor {
public:
  using Callback = std::function<void(const std::string& changedPath)>;

  // The process-wide monitor, created on first use.
  static FileMonitor& shared();

  // Registers a named change callback, or replaces the callback of that name.
  void addClient(const std::string& name, Callback callback);
  void removeClient(const std::string& name);
  // True when the name was newly watched.
  bool watchFile(const std::string& path);
  void unwatchFolder(const std::string& folder);
  void stopAll();

  std::vector<std::string> clientNames() const;

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Callback>> clients_;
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
