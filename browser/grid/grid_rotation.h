// SPDX-License-Identifier: GPL-3.0-or-later
// Timing of the cells' quarter-turn animation.
//
// How the view uses it: noteRotationForURL_quarterTurns notes turns (noteTurns) and runs a
// 1/120 s timer that advances the records (advanceRotations); the drawing pass rotates each
// picture by rotationAngleFor; each install reconciles the record with the new pixels
// (reconcileRotation). The records live in the grid's `rotations` (grid_cell_records.h).
// UI thread; noteRotationForURL_quarterTurns alone may be called from any thread.
#pragma once

namespace pmg {

constexpr double kRotationStepSeconds = 0.28;                          // one quarter turn eases over this
constexpr double kRotationNextStepSeconds = 0.28 + 1.0 / 30;           // a queued step starts this late
constexpr double kRotationTickSeconds = 1.0 / 120;

} // namespace pmg
