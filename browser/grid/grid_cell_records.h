// SPDX-License-Identifier: GPL-3.0-or-later
// Per-cell records the grid keeps for drawing: the shortened caption of each item and the
// rotation in progress of each turned photo. Plain data; the grid owns them (UI thread).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace pmg {

// One item's caption as last shortened; rebuilt when the room, the font size or the folder count
// it was made for changes. The initial values match nothing, so the first draw builds it.
struct CaptionCacheEntry {
  float maxWidth = -1;
  float fontSize = -1;
  int64_t folderItemCount = -2;
  std::string text;
  float textWidth = 0;
};

// A photo turning in quarter turns (angles in quarter turns, times in seconds of pmg::now).
struct RotationState {
  int32_t turns = 0;                // noted and not yet contained in pixels installed since
  std::deque<int32_t> queuedTurns;  // noted while a step ran, each waiting for its own step
  std::deque<int32_t> notedTurns;   // one per note, oldest first
  float fromAngle = 0, toAngle = 0; // the running step
  double startTime = 0;             // 0 when no step runs
  uint64_t sequence = 0;            // install sequence taken when the record was made
  std::string transform;            // render state of the pixels this record treats as old
  bool hasTransform = false;        // old and new pixels told apart by render state, else by sequence
};

} // namespace pmg
