// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail scheduling and background services the cache is driven by (file monitor,
// steady clock) and the folder model's orientation turns and rotation plans it asks for. Those
// are slots that the program's start fills; empty, they answer the identity.
#pragma once

#include "cache/file_monitor.h"
#include "foundation/imageio/image_operations.h"
#include "xmp/xmp_orientation.h"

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

// A rotation by quarter turns as the folder model's orientation service plans it.
struct RotationPlan {
  int32_t turns = 0;                          // the requested clockwise quarter turns, 0 to 3
  pm::xmp::XMPOrientation fileOrientation;    // the photo's own
  pm::xmp::XMPOrientation currentOrientation; // the sidecar's, else the photo's own
  pm::xmp::XMPOrientation newOrientation;     // the current one turned
  bool changed = false;                       // new differs from current
  std::optional<int32_t> newExifOrientation;  // absent when new equals the photo's own
};

// The plan of turning the photo by quarterTurns (any sign). Called only while
// orientationWriteLock() is held. The stand-in plans no change.
RotationPlan planRotation(const std::string& path, int32_t quarterTurns);
// The process-wide lock of orientation reads and writes that a rotation holds while it plans
// and writes the sidecar. The stand-in is a lock of the cache's own.
std::mutex& orientationWriteLock();

struct RotationServiceSlots {
  std::function<RotationPlan(const std::string& path, int32_t quarterTurns)> planRotation;
  std::function<std::mutex&()> orientationWriteLock;
};
// Replaces both slots (empty members use the stand-ins).
void installRotationServices(RotationServiceSlots slots);

} // namespace pm::cache
