// SPDX-License-Identifier: GPL-3.0-or-later
// Stage input arithmetic: pixels to points, click counts, wheel actions, key routes.
#include "tests/support/test_support.h"
#include "win/shell/keys.h"
#include "win/window/input_routing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace pm::stage;

TEST(InputRouting, PixelsToPointsAtFractionalScales) {
  struct Case {
    double x, y, scale, px, py;
  } cases[] = {
      {300, 150, 1.5, 200, 100}, {300, 150, 1.0, 300, 150}, {3, 1, 1.25, 2.4f, 0.8f},
      {101, 7, 2.0, 50.5, 3.5},  {10, 20, 0.0, 10, 20},     {10, 20, -2.0, 10, 20},
  };
  for (const Case& c : cases) {
    const NUIPoint p = pixelsToPoints(c.x, c.y, c.scale);
    // Single precision, widened: exactly what a float division gives.
    EXPECT_EQ(p.x, static_cast<double>(static_cast<float>(c.px))) << c.x << " at " << c.scale;
    EXPECT_EQ(p.y, static_cast<double>(static_cast<float>(c.py))) << c.y << " at " << c.scale;
  }
}

TEST(InputRouting, ClickCountsFollowTimeAndDistance) {
  struct Press {
    int x, y;
    uint32_t t;
    int expected;
  };
  const Press presses[] = {
      {100, 100, 1000, 1}, {101, 99, 1200, 2},         {100, 100, 1400, 3},
      {103, 100, 1500, 4},                                                   // no upper bound
      {200, 100, 1600, 1},                                                   // far away
      {200, 100, 2100, 1},                                                   // too late
      {200, 106, 2200, 1},                                                   // beyond 5 px
      {200, 106, 2300, 2}, {200, 106, 0xFFFFFFF0u, 1}, {200, 106, 0x10u, 2}, // the event clock wraps
  };
  ClickCounter counter(5, 400);
  for (const Press& p : presses)
    EXPECT_EQ(counter.press(p.x, p.y, p.t), p.expected) << p.x << "," << p.y << " @" << p.t;
}

TEST(InputRouting, WheelNotchesBecomeLinesOrMagnification) {
  struct Case {
    double steps;
    bool horizontal, ctrl, shift;
    int lines;
    bool magnify;
    double factor, dx, dy;
  } cases[] = {
      {-1, false, false, false, 3, false, 1, 0, -3},    // one notch down
      {-1, false, false, true, 3, false, 1, -3, 0},     // Shift turns it sideways
      {1, true, false, false, 3, false, 1, -3, 0},      // horizontal wheel to the right
      {1, true, true, false, 3, false, 1, -3, 0},       // Ctrl does not magnify sideways
      {1, false, true, false, 3, true, 1.1, 0, 0},      // Ctrl: zoom in
      {-2, false, true, true, 3, true, 1 / 1.21, 0, 0}, // two notches out
      {2, false, false, false, 0, false, 1, 0, 6},      // no setting: 3 lines
      {1, false, false, false, 5, false, 1, 0, 5},
  };
  for (const Case& c : cases) {
    const WheelAction a = wheelAction(c.steps, c.horizontal, c.ctrl, c.shift, c.lines);
    EXPECT_EQ(a.magnify, c.magnify) << c.steps;
    if (c.magnify) {
      EXPECT_NEAR(a.factor, c.factor, 1e-12) << c.steps;
    } else {
      EXPECT_EQ(a.dx, c.dx) << c.steps;
      EXPECT_EQ(a.dy, c.dy) << c.steps;
    }
  }
}

TEST(InputRouting, DragOperationsBecomeDropEffects) {
  const unsigned all = kDropCopy | kDropMove | kDropLink;
  struct Case {
    int64_t op;
    unsigned allowed, expected;
  } cases[] = {
      {0, all, kDropNone},                    // refused
      {1, all, kDropCopy},                    // bit 0 asks for a copy
      {3, kDropLink | kDropMove, kDropLink},  // copy not allowed: link comes before move
      {2, all, kDropLink},                    // bit 0 clear: link when allowed
      {2, kDropCopy | kDropMove, kDropCopy},  // else copy
      {4, kDropMove, kDropMove},              // else move
      {1, kDropMove, kDropMove},              // a source that only moves
      {1, kDropNone, kDropNone},              // a source that allows nothing
      {-1, kDropCopy | kDropLink, kDropCopy}, // any set bit 0 counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(dropEffectFor(c.op, c.allowed), c.expected) << c.op << " / " << c.allowed;
}

TEST(InputRouting, ModifierKeysAndF10GoToFlagsChanged) {
  using namespace pm::keys::vk;
  struct Case {
    int32_t key;
    KeyDownRoute down;
    KeyUpRoute up;
  } cases[] = {
      {shift, KeyDownRoute::flagsChanged, KeyUpRoute::flagsChanged},
      {control, KeyDownRoute::flagsChanged, KeyUpRoute::flagsChanged},
      {alt, KeyDownRoute::flagsChanged, KeyUpRoute::flagsChanged},
      {f10, KeyDownRoute::flagsChanged, KeyUpRoute::keyUp}, // down as flags, up as a key
      {'A', KeyDownRoute::keyDown, KeyUpRoute::keyUp},
      {escape, KeyDownRoute::keyDown, KeyUpRoute::keyUp},
      {f1 + 10, KeyDownRoute::keyDown, KeyUpRoute::keyUp}, // F11
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyDownRoute(c.key), c.down) << c.key;
    EXPECT_EQ(keyUpRoute(c.key), c.up) << c.key;
  }
  EXPECT_EQ(modifierFlagOfKey(shift), pm::keys::kShiftFlag);
  EXPECT_EQ(modifierFlagOfKey(control), pm::keys::kCtrlFlag);
  EXPECT_EQ(modifierFlagOfKey(alt), pm::keys::kAltFlag);
  EXPECT_EQ(modifierFlagOfKey('A'), 0u);
}

TEST(InputRouting, KeyEventCarriesCharactersAndFlags) {
  ASSERT_TRUE(pm::keys::setKeymap("us"));
  pm::keys::setModifierFlags(pm::keys::kShiftFlag);
  // evdev code 30 is the A key.
  const NUIKeyEvent e = makeKeyEvent('A', 30, false, true, pm::keys::kShiftFlag);
  EXPECT_EQ(e.characters, u"A");
  EXPECT_EQ(e.charactersIgnoringModifiers, e.characters);
  EXPECT_EQ(e.modifierFlags, pm::keys::kShiftFlag);
  EXPECT_TRUE(e.isRepeat);
  EXPECT_EQ(e.keyCode, pm::keys::macKeyCode('A', 30, false));
  pm::keys::setModifierFlags(0);
}

TEST(InputRouting, IdleTimeCountsFromStartUpThenFromTheLatestInput) {
  // Before any input, the time since the program started.
  const double atStart = secondsSinceUserInput();
  EXPECT_TRUE(pm::test::eventually([&] { return secondsSinceUserInput() >= atStart + 0.05; })) << "it counts";
  stampUserInput();
  const double afterInput = secondsSinceUserInput();
  EXPECT_GE(afterInput, 0.0);
  EXPECT_LT(afterInput, 0.05);
  std::thread reader([&] { EXPECT_GE(secondsSinceUserInput(), afterInput); });
  reader.join();
}

} // namespace
