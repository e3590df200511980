// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of stage input, apart from any toolkit: pixels to points, click counting,
// wheel notches to scroll lines or magnification, and where a key goes.
#pragma once

#include "win/stage/api/stage_view.h"

#include <cstdint>

namespace pm::stage {

// Scroll lines per wheel notch (the desktop offers no setting for it).
constexpr int kWheelScrollLines = 3;
// Magnification per wheel notch with Ctrl held.
constexpr double kMagnifyPerNotch = 1.1;

// A pixel position in points at a scale (pixels per point; 0 or less counts as 1). The division
// is done in single precision, as the stages' points are.
NUIPoint pixelsToPoints(double xPx, double yPx, double scale);

// Counts left presses into single, double, triple (and later) clicks. Positions in pixels,
// times in milliseconds.
class ClickCounter {
public:
  ClickCounter(int maxDistancePx, uint32_t maxIntervalMs)
      : maxDistance_(maxDistancePx), maxInterval_(maxIntervalMs) {}
  // The count of this press: 1 when it starts a new sequence, else one more than before.
  int press(int xPx, int yPx, uint32_t timeMs);

private:
  int maxDistance_;
  uint32_t maxInterval_;
  bool any_ = false;
  int lastX_ = 0, lastY_ = 0;
  uint32_t lastTime_ = 0;
  int count_ = 0;
};

// What a wheel movement does to the stage.
struct WheelAction {
  bool magnify = false;
  double factor = 1;     // when magnify
  double dx = 0, dy = 0; // in lines otherwise
};
// steps: notches, positive away from the user (up) or to the right; horizontal: the second
// wheel (or a tilt); lines: scroll lines per notch (0 or less takes the default).
WheelAction wheelAction(double steps, bool horizontal, bool ctrl, bool shift, int lines = kWheelScrollLines);

// A pinch reports its scale relative to where it began; the stages magnify step by step. Tracks
// one pinch and turns each new scale into the factor since the previous one.
class PinchTracker {
public:
  void begin() { last_ = 1; }
  // The factor since the last update (1 for a scale that is not a positive finite number, which
  // is then ignored).
  double update(double scale);

private:
  double last_ = 1;
};

// Drop effects as bits: what a drag source allows and what a drop does.
enum DropEffect : unsigned { kDropNone = 0, kDropCopy = 1, kDropMove = 2, kDropLink = 4 };
// The effect of a stage's drag operation given what the source allows: none for 0; copy when
// bit 0 is set, else link, when allowed; else the first of copy, link, move that is allowed.
unsigned dropEffectFor(int64_t operation, unsigned allowed);

// Where a key-down goes after the menu shortcuts declined it.
enum class KeyDownRoute { flagsChanged, keyDown };
KeyDownRoute keyDownRoute(int32_t virtualKey);
// Where a key-up goes.
enum class KeyUpRoute { flagsChanged, keyUp };
KeyUpRoute keyUpRoute(int32_t virtualKey);

// The stage's key event for a key in internal codes, with the modifier flags of the moment.
NUIKeyEvent makeKeyEvent(int32_t virtualKey, int32_t scanCode, bool extended, bool repeat, uint64_t flags);

// The modifier flag a modifier key carries (0 for other keys), so that a press or release of
// that key can be reflected before the toolkit's state catches up.
uint64_t modifierFlagOfKey(int32_t virtualKey);

// The user's latest input (a key, a button, the wheel or a pinch), stamped by the stage window's
// event handlers on the UI thread and read from any thread: the seconds since the latest stamp,
// or, before the first, since the program started.
void stampUserInput();
double secondsSinceUserInput();

} // namespace pm::stage
