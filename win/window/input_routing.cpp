// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of stage input: points, click counts, wheel actions and key routes.
#include "win/window/input_routing.h"

#include "win/shell/keys.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace pm::stage {

namespace input_routing_detail {

using Clock = std::chrono::steady_clock;

// Reads a monotonic clock, so setting the system time neither lengthens nor shortens the measured
// idle time.
int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Taken while the program loads, so that the time before the first input counts from start-up.
std::atomic<int64_t> gLastInputNs{nowNs()};

} // namespace input_routing_detail

// Relaxed order is enough because the stamp stands alone: readers use it to reach no other data.
void stampUserInput() {
  input_routing_detail::gLastInputNs.store(input_routing_detail::nowNs(), std::memory_order_relaxed);
}

double secondsSinceUserInput() {
  const int64_t elapsed =
      input_routing_detail::nowNs() - input_routing_detail::gLastInputNs.load(std::memory_order_relaxed);
  // Another thread may stamp between the two reads above, which can make the difference negative;
  // that counts as input just now.
  return elapsed > 0 ? double(elapsed) / 1e9 : 0.0;
}

NUIPoint pixelsToPoints(double xPx, double yPx, double scale) {
  const float s = scale > 0 ? static_cast<float>(scale) : 1.0f;
  return {static_cast<double>(static_cast<float>(xPx) / s), static_cast<double>(static_cast<float>(yPx) / s)};
}

int ClickCounter::press(int xPx, int yPx, uint32_t timeMs) {
  // The distance is tested per axis, limits included, and against the previous press rather than
  // the first of the sequence.
  const bool near = std::abs(xPx - lastX_) <= maxDistance_ && std::abs(yPx - lastY_) <= maxDistance_;
  // Unsigned difference: the event clock wraps after about 49 days.
  const bool soon = static_cast<uint32_t>(timeMs - lastTime_) <= maxInterval_;
  // any_ keeps the very first press from matching the zeroed position and time, for example a
  // press at (0, 0) shortly after the clock starts.
  count_ = any_ && near && soon ? count_ + 1 : 1;
  any_ = true;
  lastX_ = xPx;
  lastY_ = yPx;
  lastTime_ = timeMs;
  return count_;
}

WheelAction wheelAction(double steps, bool horizontal, bool ctrl, bool shift, int lines) {
  WheelAction a;
  if (!horizontal && ctrl) {
    a.magnify = true;
    // A power makes opposite turns cancel: 2 notches give 1.21, and 2 notches back give 1/1.21.
    a.factor = std::pow(kMagnifyPerNotch, steps);
    return a;
  }
  // With 3 lines, one notch up gives dy 3, or dx 3 with Shift; one notch right on the horizontal
  // wheel gives dx -3.
  const double amount = (lines > 0 ? lines : kWheelScrollLines) * steps;
  if (horizontal)
    a.dx = -amount;
  else if (shift)
    a.dx = amount;
  else
    a.dy = amount;
  return a;
}

double PinchTracker::update(double scale) {
  // The negated comparison also catches NaN. last_ stays as it was, so the next valid scale is
  // measured from the last good one.
  if (!(scale > 0) || !std::isfinite(scale)) return 1;
  // Scales 1.2 and then 1.5 yield 1.2 and 1.25, whose product is again 1.5.
  const double factor = scale / last_;
  last_ = scale;
  return factor;
}

unsigned dropEffectFor(int64_t operation, unsigned allowed) {
  if (operation == 0) return kDropNone;
  // Operation 1 or 3 prefers copy, 2 prefers link. If the source allows only move, neither matches
  // and the loop below returns move.
  const unsigned preferred = (operation & 1) ? kDropCopy : kDropLink;
  if (allowed & preferred) return preferred;
  for (unsigned e : {kDropCopy, kDropLink, kDropMove})
    if (allowed & e) return e;
  return kDropNone;
}

KeyDownRoute keyDownRoute(int32_t virtualKey) {
  using namespace pm::keys::vk;
  // F10 is listed here but not in keyUpRoute, so its release travels as an ordinary key-up.
  if (virtualKey == shift || virtualKey == control || virtualKey == alt || virtualKey == f10)
    return KeyDownRoute::flagsChanged;
  return KeyDownRoute::keyDown;
}

KeyUpRoute keyUpRoute(int32_t virtualKey) {
  using namespace pm::keys::vk;
  if (virtualKey == shift || virtualKey == control || virtualKey == alt) return KeyUpRoute::flagsChanged;
  return KeyUpRoute::keyUp;
}

NUIKeyEvent makeKeyEvent(int32_t virtualKey, int32_t scanCode, bool extended, bool repeat, uint64_t flags) {
  NUIKeyEvent e;
  e.keyCode = pm::keys::macKeyCode(virtualKey, scanCode, extended);
  e.characters = pm::keys::keyCharacters(virtualKey, scanCode, true);
  e.charactersIgnoringModifiers = e.characters;
  e.modifierFlags = flags;
  e.isRepeat = repeat;
  return e;
}

uint64_t modifierFlagOfKey(int32_t virtualKey) {
  using namespace pm::keys;
  switch (virtualKey) {
  case vk::shift:
    return kShiftFlag;
  case vk::control:
    return kCtrlFlag;
  case vk::alt:
    return kAltFlag;
  default:
    return 0;
  }
}

} // namespace pm::stage
