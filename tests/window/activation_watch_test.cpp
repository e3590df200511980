// SPDX-License-Identifier: GPL-3.0-or-later
// The program's combined activation: only changes of "any window active" are reported.
#include "win/window/activation_watch.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/window/stage_test_window.h"
#include "tests/window/test_display.h"

namespace {

TEST(ActivationState, ReportsOnlyChangesOfAnyWindowBeingActive) {
  struct Step {
    bool anyActive;
    std::optional<bool> reported;
  };
  // Starting inactive; focus moving between two windows of the program reads "active" twice.
  const Step steps[] = {{false, std::nullopt}, {true, true},          {true, std::nullopt},
                        {false, false},        {false, std::nullopt}, {true, true}};
  pm::window::ActivationState state;
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(state.update(steps[i].anyActive), steps[i].reported) << i;
}

} // namespace

namespace {

// Two windows of the program on a display with a window manager: the first activation is
// reported, focus moving to the second window is not, and hiding both reports the deactivation.
TEST(ActivationWatch, ReportsTheProgramBecomingActiveAndInactiveOnce) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(800, 600, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  std::vector<bool> reports;
  pm::window::watchApplicationActivation([&](bool active) { reports.push_back(active); });
  GtkWidget* firstBox = nullptr;
  GtkWidget* secondBox = nullptr;
  const std::string first = pm::test::openPlainWindow(display, "First", &firstBox);
  const std::string second = pm::test::openPlainWindow(display, "Second", &secondBox);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  GtkWindow* firstWindow = GTK_WINDOW(gtk_widget_get_toplevel(firstBox));
  GtkWindow* secondWindow = GTK_WINDOW(gtk_widget_get_toplevel(secondBox));

  const auto pumpUntil = [](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) pm::test::pumpMainContext(std::chrono::milliseconds(50));
    return done();
  };
  display.tool("xdotool windowactivate --sync " + first);
  ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(firstWindow) && !reports.empty(); }));
  display.tool("xdotool windowactivate --sync " + second);
  ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(secondWindow); }));
  pm::test::pumpMainContext(std::chrono::milliseconds(200)); // the focus change settles
  EXPECT_EQ(reports, std::vector<bool>{true}) << "focus moving between the program's windows";

  gtk_widget_hide(GTK_WIDGET(secondWindow));
  gtk_widget_hide(GTK_WIDGET(firstWindow));
  ASSERT_TRUE(pumpUntil([&] { return reports.size() >= 2; }));
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

} // namespace
