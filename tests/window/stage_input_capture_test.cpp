// SPDX-License-Identifier: GPL-3.0-or-later
// A button held on the stage and then lost to another grab or to another window: the stage hears
// exactly one release, where the pointer is, and the real release later adds nothing. Touchpad
// pinches reach the stage as step-by-step magnification.
#include "tests/support/test_support.h"
#include "tests/window/stage_test_window.h"
#include "win/window/stage_window.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using Opened = pm::test::StageTestWindow::Opened;

struct PressStage : NUIStageDelegate {
  int downs = 0, ups = 0, otherDowns = 0, otherUps = 0;
  int64_t otherUpButton = 0;
  NUIPoint upAt;
  std::vector<double> factors;
  NUIPoint magnifiedAt;
  int64_t mouseDown(NUIStageView*, NUIPoint, int64_t, uint64_t) override {
    ++downs;
    return 0;
  }
  void mouseUp(NUIStageView*, NUIPoint p, uint64_t) override {
    ++ups;
    upAt = p;
  }
  void otherMouseDown(NUIStageView*, NUIPoint, int64_t) override { ++otherDowns; }
  void otherMouseUp(NUIStageView*, NUIPoint p, int64_t button) override {
    ++otherUps;
    otherUpButton = button;
    upAt = p;
  }
  void magnify(NUIStageView*, double factor, NUIPoint p) override {
    factors.push_back(factor);
    magnifiedAt = p;
  }
};

// A broken grab as GDK reports it to the window that held it.
void sendGrabBroken(GdkWindow* window, GdkWindow* grabWindow, bool keyboard) {
  GdkEvent* e = gdk_event_new(GDK_GRAB_BROKEN);
  e->grab_broken.window = GDK_WINDOW(g_object_ref(window));
  e->grab_broken.send_event = TRUE;
  e->grab_broken.keyboard = keyboard;
  e->grab_broken.implicit = TRUE;
  e->grab_broken.grab_window = GDK_WINDOW(g_object_ref(grabWindow)); // a spare reference does no harm
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

enum class Loss { grabBroken, modalGrab, otherWindowActive };

struct CaptureCase {
  Loss loss;
  int button;
};

class StageCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(StageCapture, LosingThePointerReleasesTheHeldButtonOnce) {
  const CaptureCase c = GetParam();
  PressStage stage;
  pm::test::StageTestWindow w(1000, 700);
  const Opened opened = w.open(&stage, "Stage capture", 300, 200);
  if (opened == Opened::skipped) GTEST_SKIP() << w.why();
  ASSERT_EQ(opened, Opened::ok) << w.why();
  GtkWidget* otherBox = nullptr;
  const std::string other = pm::test::openPlainWindow(w.display(), "Other window", &otherBox);
  ASSERT_FALSE(other.empty());
  w.xdotool("windowmove --sync " + other + " 600 100");
  w.xdotool("windowactivate --sync " + w.id());
  pm::test::pumpMainContext(200ms);

  w.xdotool(w.pointAt(40, 30));
  w.xdotool("mousedown " + std::to_string(c.button));
  auto downs = [&] { return c.button == 1 ? stage.downs : stage.otherDowns; };
  auto ups = [&] { return c.button == 1 ? stage.ups : stage.otherUps; };
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return downs() == 1; }, 5s));
  EXPECT_EQ(ups(), 0);

  switch (c.loss) {
  case Loss::grabBroken:
    // GDK tells of a grab taken elsewhere in the program as it notices it; the stage's own grab
    // and keyboard grabs do not take the pointer away.
    sendGrabBroken(w.inputWindow(), w.inputWindow(), false);
    sendGrabBroken(w.inputWindow(), gtk_widget_get_window(otherBox), true);
    pm::test::pumpMainContext(200ms);
    EXPECT_EQ(ups(), 0);
    sendGrabBroken(w.inputWindow(), gtk_widget_get_window(otherBox), false);
    break;
  case Loss::modalGrab:
    gtk_grab_add(otherBox);
    break;
  case Loss::otherWindowActive:
    w.xdotool("windowactivate --sync " + other);
    break;
  }
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return ups() >= 1; }, 5s));
  EXPECT_EQ(ups(), 1);
  EXPECT_NEAR(stage.upAt.x, 40, 1);
  EXPECT_NEAR(stage.upAt.y, 30, 1);
  if (c.button == 2) {
    EXPECT_EQ(stage.otherUpButton, 2);
  }

  if (c.loss == Loss::modalGrab) gtk_grab_remove(otherBox);
  w.xdotool("mouseup " + std::to_string(c.button));
  pm::test::pumpMainContext(400ms);
  EXPECT_EQ(ups(), 1) << "the real release came through as well";

  // The stage is not left thinking a button is down: a new click is a whole click.
  w.xdotool("click " + std::to_string(c.button));
  EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return downs() == 2 && ups() == 2; }, 5s))
      << downs() << " presses, " << ups() << " releases";
}

std::string caseName(const ::testing::TestParamInfo<CaptureCase>& info) {
  static const char* const kNames[] = {"GrabBroken", "ModalGrab", "OtherWindowActive"};
  return std::string(kNames[static_cast<int>(info.param.loss)]) + "Button" +
         std::to_string(info.param.button);
}

INSTANTIATE_TEST_SUITE_P(Losses, StageCapture,
                         ::testing::Values(CaptureCase{Loss::grabBroken, 1}, CaptureCase{Loss::modalGrab, 1},
                                           CaptureCase{Loss::otherWindowActive, 1},
                                           CaptureCase{Loss::grabBroken, 2}, CaptureCase{Loss::modalGrab, 2}),
                         caseName);

// A touchpad pinch as GDK delivers it: begin, updates with the scale since the beginning, end.
void sendPinch(GdkWindow* window, GdkTouchpadGesturePhase phase, double scale, double x, double y) {
  GdkEvent* e = gdk_event_new(GDK_TOUCHPAD_PINCH);
  e->touchpad_pinch.window = GDK_WINDOW(g_object_ref(window));
  e->touchpad_pinch.send_event = TRUE;
  e->touchpad_pinch.phase = phase;
  e->touchpad_pinch.n_fingers = 2;
  e->touchpad_pinch.time = GDK_CURRENT_TIME;
  e->touchpad_pinch.x = x;
  e->touchpad_pinch.y = y;
  e->touchpad_pinch.scale = scale;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  gdk_event_set_device(e, gdk_seat_get_pointer(seat));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

TEST(StagePinch, TouchpadPinchMagnifiesStepByStep) {
  PressStage stage;
  pm::test::StageTestWindow w(800, 600);
  const Opened opened = w.open(&stage, "Stage pinch", 300, 200);
  if (opened == Opened::skipped) GTEST_SKIP() << w.why();
  ASSERT_EQ(opened, Opened::ok) << w.why();
  GdkWindow* input = w.inputWindow();
  ASSERT_NE(input, nullptr);

  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0, 100, 50);
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 1.5, 100, 50);
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 3.0, 100, 50);
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 0.75, 100, 50);
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_END, 0.75, 100, 50);
  ASSERT_EQ(stage.factors.size(), 3u);
  EXPECT_DOUBLE_EQ(stage.factors[0], 1.5);
  EXPECT_DOUBLE_EQ(stage.factors[1], 2.0);
  EXPECT_DOUBLE_EQ(stage.factors[2], 0.25);
  EXPECT_NEAR(stage.magnifiedAt.x, 100, 1);
  EXPECT_NEAR(stage.magnifiedAt.y, 50, 1);

  // A second pinch starts again from 1.
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0, 100, 50);
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 0.5, 100, 50);
  sendPinch(input, GDK_TOUCHPAD_GESTURE_PHASE_END, 0.5, 100, 50);
  ASSERT_EQ(stage.factors.size(), 4u);
  EXPECT_DOUBLE_EQ(stage.factors[3], 0.5);
}

} // namespace
