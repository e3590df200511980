// SPDX-License-Identifier: GPL-3.0-or-later
// The progress panel and the AI model progress window on a private display: the bar's fraction
// and pulse, Cancel with its three ways in, closing and what a close releases.
#include "win/native/progress_panel.h"

#include "foundation/log.h"
#include "tests/native/dialog_test_support.h"
#include "tests/support/test_support.h"
#include "win/native/ai_progress_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using pm::test::accessibility;
using pm::test::closeBox;
using pm::test::keys;

// Checks the progress panel through its state and its GTK widgets, on a private display for all
// but the first test. Input comes from a WindowDriver on a second thread, while the test's thread
// pumps the main loop so that GTK can answer; drivePanel() joins the two and clickOn() turns a
// widget into a point on the screen. Tests keep a pointer to the panel or its state where they
// look at it after a close. Closing is always the caller's act and never counts as a cancel.
GtkProgressBar* barOf(const pm::ui::ProgressPanel& panel) {
  return GTK_PROGRESS_BAR(panel.state->bar);
}

TEST(ProgressPanel, WithoutADisplayThePanelIsInert) {
  // The case needs a process without a default display, which an earlier test in the same process
  // may have opened.
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  int cancels = 0;
  auto panel =
      pm::ui::ProgressPanel::show(nullptr, "Download", "Downloading…", "Cancel", true, [&] { ++cancels; });
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->hwnd(), nullptr);
  panel->setProgress(0.5, "1 MB");
  panel->setMessage("Still");
  panel->setCancelEnabled(false);
  // Without a window the calls still update the state, so callers need no special case for a
  // missing display.
  EXPECT_EQ(panel->state->fraction, 0.5);
  EXPECT_EQ(panel->state->message, "Still");
  panel->close();
  panel->close();
  EXPECT_TRUE(panel->state->closed);
  // Closing drops the cancel action and with it whatever the action captured; the second close
  // changes nothing.
  EXPECT_FALSE(panel->state->onCancel);
  EXPECT_EQ(cancels, 0);
  EXPECT_NE(pm::test::readFile(pm::log::filePath()).find("[app] progress: the window could not be created"),
            std::string::npos);
}

TEST(ProgressPanel, TheBarShowsTheFractionClampedOrPulses) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  auto panel = pm::ui::ProgressPanel::show(nullptr, "Download", "Downloading Model…", "Cancel", false, {});
  ASSERT_NE(panel->hwnd(), nullptr);
  EXPECT_EQ(gtk_progress_bar_get_fraction(barOf(*panel)), 0) << "an empty bar until the first report";
  const struct {
    double fraction;
    double shown;
  } cases[] = {{0.5, 0.5}, {1.7, 1.0}, {-0.2, -1}, {0.25, 0.25}, {-1, -1}};
  for (const auto& c : cases) {
    panel->setProgress(c.fraction, "detail");
    // The ticks are read after the report, so only pulses during the next 200 ms count: at least
    // one for a negative fraction, none for a known one.
    const int ticks = panel->state->ticks;
    pm::test::pumpMainContext(200ms);
    if (c.shown < 0) {
      EXPECT_GT(panel->state->ticks, ticks) << c.fraction << ": the bar pulses";
    } else {
      EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(barOf(*panel)), c.shown) << c.fraction;
      EXPECT_EQ(panel->state->ticks, ticks) << c.fraction << ": no pulse for a known amount";
    }
  }
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(panel->state->detailLabel)), "detail");
  // The angle brackets and the ampersand would be special in Pango markup; the label must show
  // them as plain text.
  panel->setMessage("Unpacking <Model> & more");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(panel->state->messageLabel)), "Unpacking <Model> & more");
  panel->close();
  EXPECT_EQ(panel->hwnd(), nullptr);
  panel->setProgress(0.9, "after"); // harmless once closed
  EXPECT_EQ(panel->state->detail, "detail");
}

// Runs the driver's steps on the panel's window while this thread pumps the main loop.
void drivePanel(pm::test::GtkOnDisplay& gtk, const std::string& title,
                std::vector<pm::test::DriverStep> steps) {
  pm::test::WindowDriver driver(gtk.display, title, std::move(steps));
  // The driver's clicks and keys are handled by this thread's main loop. Calling finish() straight
  // away would block that loop and leave the window without answers.
  pm::test::pumpMainContextUntil([&] { return driver.done(); }, 60s);
  // The last step may be sent before GTK has handled it; this gives its events time to arrive.
  pm::test::pumpMainContext(300ms);
  EXPECT_TRUE(driver.finish()) << driver.error();
  // A machine without usable AT-SPI is no failure here; the caller can tell from the panel whether
  // the press arrived.
  if (driver.accessibilityStatus() != 0 && driver.accessibilityStatus() != pm::test::kAccessibilitySkipped)
    ADD_FAILURE() << driver.output();
}

// The middle of a widget on the screen.
pm::test::DriverStep clickOn(void* widget) {
  GtkWidget* w = GTK_WIDGET(widget);
  int x = 0, y = 0;
  // The point is worked out now, not when the click happens, so the window must already be in its
  // final place. With the window at (300, 200), the widget at (280, 90) in it and 80 × 30 in size,
  // the click goes to (620, 305).
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(w)), &x, &y);
  int dx = 0, dy = 0;
  gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &dx, &dy);
  return pm::test::clickAt(x + dx + gtk_widget_get_allocated_width(w) / 2,
                           y + dy + gtk_widget_get_allocated_height(w) / 2);
}

TEST(ProgressPanel, CancelActsOnlyWhileEnabled) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  int cancels = 0;
  auto panel = pm::ui::ProgressPanel::show(nullptr, "Model Download", "Downloading…", "Cancel", false,
                                           [&] { ++cancels; });
  panel->setCancelEnabled(false);
  EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(panel->state->cancelButton)));
  ASSERT_TRUE(pm::test::pumpMainContextUntil(
      [&] { return !gtk.display.waitForWindow("Model Download", 0.1).empty(); }, 20s));
  // Needed before clickOn() below, which reads the window's position at once.
  pm::test::pumpMainContext(300ms); // placed by the window manager and drawn
  drivePanel(gtk, "Model Download", {clickOn(panel->state->cancelButton), keys("Escape"), closeBox()});
  EXPECT_EQ(cancels, 0) << "the button, Escape and the close box do nothing";
  ASSERT_NE(panel->hwnd(), nullptr) << "the panel never closes itself";

  panel->setCancelEnabled(true);
  // The point is computed again in case the window moved. One cancel from each of the three ways
  // makes 3.
  drivePanel(gtk, "Model Download", {clickOn(panel->state->cancelButton), keys("Escape"), closeBox()});
  EXPECT_EQ(cancels, 3) << "the button, Escape and the close box cancel";
  EXPECT_NE(panel->hwnd(), nullptr) << "cancelling leaves the closing to the caller";
  panel->close();
}

TEST(ProgressPanel, ACancelThatDropsThePanelIsSafeAndCloseReleasesItsState) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  auto token = std::make_shared<int>(7);
  // Watches the captured object without keeping it alive, so it shows when the cancel action has
  // been released.
  std::weak_ptr<int> captured = token;
  std::shared_ptr<pm::ui::ProgressPanel> panel;
  // The action holds the token by value but the panel by reference: a copy of the panel's pointer
  // would keep the panel alive from within its own action.
  panel = pm::ui::ProgressPanel::show(nullptr, "Dropping", "Downloading…", "Cancel", false,
                                      [&panel, token] { panel.reset(); }); // the last pointer, in the click
  // From here the cancel action holds the only strong pointer to the token.
  token.reset();
  std::weak_ptr<pm::ui::ProgressPanel::State> state = panel->state;
  drivePanel(gtk, "Dropping", {accessibility({"click:Dropping:Cancel"})});
  // The action empties this pointer, so one that is still set means that the press never arrived
  // and there is nothing to check.
  if (panel) GTEST_SKIP() << "AT-SPI could not press Cancel here";
  EXPECT_TRUE(captured.expired()) << "closing released what the cancel action held";
  ASSERT_FALSE(state.expired()) << "the closed state waits for the next panel";
  EXPECT_TRUE(state.lock()->closed);
  // A state closed during its own click cannot be freed at once, as GTK is still inside the
  // handler; showing another panel is when it goes.
  auto next = pm::ui::ProgressPanel::show(nullptr, "Next", "", "Cancel", false, {});
  EXPECT_TRUE(state.expired()) << "the next panel releases the states closed before it";
  next->close();
  next->close();
}

TEST(AiProgressWindow, StartsPulsingAndEveryCallAfterCloseIsHarmless) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(owner);
  int cancels = 0;
  auto window =
      pm::ai::ProgressWindow::show(owner, "Subject Mask", "Downloading “subject”…", [&] { ++cancels; });
  // A pointer of the test's own, so the panel can still be examined after the window has closed.
  const std::shared_ptr<pm::ui::ProgressPanel> panel = window->state->panel;
  ASSERT_NE(panel->hwnd(), nullptr);
  EXPECT_LT(panel->state->fraction, 0) << "the bar starts indeterminate";
  EXPECT_EQ(panel->state->detail, "");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(panel->hwnd()))) << "modal over its owner";
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(panel->hwnd())), GTK_WINDOW(owner));
  window->update(0.5, "1.5 MB / 3.0 MB");
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(barOf(*panel)), 0.5);
  window->close();
  window->close();
  window->update(0.75, "late");
  // The late update is dropped: the text is still that of the report before the close.
  EXPECT_EQ(panel->state->detail, "1.5 MB / 3.0 MB");

  // Dropping the last pointer to an open window closes its panel.
  auto second = pm::ai::ProgressWindow::show(owner, "Subject Mask", "Downloading…", {});
  // This pointer keeps the panel itself alive, so a closed state can come only from the window's
  // end and not from the panel's own destruction.
  const std::shared_ptr<pm::ui::ProgressPanel> secondPanel = second->state->panel;
  second.reset();
  EXPECT_TRUE(secondPanel->state->closed);
  EXPECT_EQ(cancels, 0);
  // The owner goes last, after both panels that were shown over it are closed.
  gtk_widget_destroy(owner);
}

} // namespace
