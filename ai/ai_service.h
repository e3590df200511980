// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask service's record. This part holds the mask store: the cache root, the index from
// bitmap id to its PNG and the time of the last rescan, with the operations on them; the service's
// requests, queue and installation build on it.
//
// Layout below the cache root ($XDG_DATA_HOME/plovermark/DevelopCache): "_masks" holds the masks
// of every photo outside the root; a photo inside it keeps its masks in "<first folder>/masks".
// A mask is "<id>.png". The index lives in memory only and is rebuilt from the folders, at most
// once every 10 seconds.
//
// Threads: cacheRoot, maskIndex and lastScan are read and written only under stateLock; the
// folder walk runs without it. computeLock serialises mask computations (and so the writes).
#pragma once

#include "ai/mask_bitmap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pm::ai {

// The shortest time between two walks of the mask folders.
inline constexpr int64_t kMaskRescanIntervalNs = 10'000'000'000;

struct Service {
  std::mutex stateLock;
  std::mutex computeLock;

  std::string cacheRoot;                        // empty: nothing is stored or found
  std::map<std::string, std::string> maskIndex; // bitmap id → full path of its PNG
  int64_t lastScan = 0;                         // steady-clock ns of the last rescan; 0 never

  // The photo's mask folder (not created); empty without a cache root. Lexical only.
  std::string masksFolderFor(const std::string& photoPath);
  // The stored PNG of a valid id, rescanning once when the index lacks it or its file went; empty
  // when it is not stored.
  std::string pathForBitmapId(const std::string& id);
  // Rebuilds the index from the folders unless the last rescan is 10 seconds old or less.
  void rescanMasks();

  // Tests: the steady clock in nanoseconds; empty uses the real one.
  std::function<int64_t()> steadyNowForTesting;

private:
  int64_t steadyNow() const;
};

// Writes a one-channel mask as an 8-bit grey PNG at path (folders created), atomically: true once
// the complete file is in place under its name. A bitmap that is not a valid one-channel mask
// writes nothing.
bool saveMaskPNG(const JWMaskBitmap& bitmap, const std::string& path);

// Reads a PNG as a one-channel mask (colour converted to grey, alpha dropped); null for anything
// unreadable, not a PNG, or with a side above the largest frame side.
std::shared_ptr<JWMaskBitmap> loadMaskPNG(const std::string& path);

} // namespace pm::ai
