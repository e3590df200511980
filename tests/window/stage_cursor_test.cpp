// SPDX-License-Identifier: GPL-3.0-or-later
// The stage's cursor follows the kind the window stage answers for the point under the pointer,
// and stays put while a button is held; its tool tip follows the stage's text.
#include "tests/support/test_support.h"
#include "tests/window/stage_test_window.h"
#include "win/window/cursors.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Bands 20 points wide, numbered from the left: the band's number is its cursor kind.
struct BandStage : NUIStageDelegate {
  int asked = 0;
  NUIPoint last;
  void mouseMoved(NUIStageView*, NUIPoint p) override { last = p; }
  // Bands 5 and up have a tip naming them.
  std::string toolTipAt(NUIStageView*) override {
    const int band = static_cast<int>(last.x / 20);
    return band >= 5 ? "band " + std::to_string(band) : "";
  }
  int cursorAt(NUIStageView*, NUIPoint p) override {
    ++asked;
    return static_cast<int>(p.x / 20);
  }
};

TEST(StageCursor, KindsBecomeNamedCursors) {
  BandStage stage;
  pm::test::StageTestWindow w(800, 600);
  const auto opened = w.open(&stage, "Stage cursor", 300, 120);
  if (opened == pm::test::StageTestWindow::Opened::skipped) GTEST_SKIP() << w.why();
  ASSERT_EQ(opened, pm::test::StageTestWindow::Opened::ok) << w.why();
  GdkWindow* input = w.inputWindow();
  ASSERT_NE(input, nullptr);
  GdkDisplay* display = gdk_window_get_display(input);

  const struct {
    int band;
    const char* name;
  } cases[] = {
      {1, "ew-resize"}, {2, "move"}, {3, "move"},      {4, "crosshair"}, {5, "pointer"},
      {6, "default"},   {7, "text"}, {8, "ns-resize"}, {9, "default"},   {0, "default"},
  };
  for (const auto& c : cases) {
    w.xdotool(w.pointAt(c.band * 20 + 10, 60));
    EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return pm::stage::shownCursorName() == c.name; }, 5s))
        << "band " << c.band << " shows " << pm::stage::shownCursorName();
    // The stage's window carries that cursor (GDK hands out one cursor object per name).
    GdkCursor* expected = gdk_cursor_new_from_name(display, c.name);
    ASSERT_NE(expected, nullptr) << c.name;
    EXPECT_EQ(gdk_window_get_cursor(input), expected) << "band " << c.band;
    g_object_unref(expected);
  }

  // With the button held the cursor is not asked for and stays the text cursor.
  w.xdotool(w.pointAt(7 * 20 + 10, 60));
  ASSERT_TRUE(pm::test::pumpMainContextUntil([&] { return pm::stage::shownCursorName() == "text"; }, 5s));
  w.xdotool("mousedown 1");
  pm::test::pumpMainContext(200ms);
  const int askedBefore = stage.asked;
  w.xdotool(w.pointAt(4 * 20 + 10, 60));
  pm::test::pumpMainContext(300ms);
  EXPECT_EQ(stage.asked, askedBefore);
  EXPECT_EQ(pm::stage::shownCursorName(), "text");
  w.xdotool("mouseup 1");
  w.xdotool(w.pointAt(4 * 20 + 12, 60));
  EXPECT_TRUE(
      pm::test::pumpMainContextUntil([&] { return pm::stage::shownCursorName() == "crosshair"; }, 5s));
}

TEST(StageToolTip, TheWidgetChangesOnlyWithTheText) {
  BandStage stage;
  pm::test::StageTestWindow w(800, 600);
  const auto opened = w.open(&stage, "Stage tips", 300, 120);
  if (opened == pm::test::StageTestWindow::Opened::skipped) GTEST_SKIP() << w.why();
  ASSERT_EQ(opened, pm::test::StageTestWindow::Opened::ok) << w.why();
  int changes = 0;
  g_signal_connect(w.area(), "notify::tooltip-text",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) { ++*static_cast<int*>(n); }), &changes);
  auto tip = [&] {
    gchar* t = gtk_widget_get_tooltip_text(w.area());
    std::string s = t ? t : "";
    g_free(t);
    return s;
  };

  const struct {
    double x;
    const char* tip;
    int changes; // notifications so far
  } moves[] = {
      {110, "band 5", 1}, {115, "band 5", 1}, // the same text again touches nothing
      {130, "band 6", 2}, {30, "", 3},        {35, "", 3}, {150, "band 7", 4},
  };
  for (const auto& m : moves) {
    w.xdotool(w.pointAt(m.x, 60));
    EXPECT_TRUE(pm::test::pumpMainContextUntil([&] { return stage.last.x == m.x; }, 5s)) << m.x;
    pm::test::pumpMainContext(100ms);
    EXPECT_EQ(tip(), m.tip) << m.x;
    EXPECT_EQ(changes, m.changes) << m.x;
  }
}

} // namespace
