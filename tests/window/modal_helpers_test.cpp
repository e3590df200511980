// SPDX-License-Identifier: GPL-3.0-or-later
// The modal questions the lower layers ask through pm::ui (the main window's native-windows
// service): text, check list, confirmation and information, answered by keys and read and clicked
// through AT-SPI on a private display while the test's thread waits in the dialog.
#include "tests/native/dialog_test_support.h"
#include "win/shell/services.h"
#include "win/window/text_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using pm::test::accessibility;
using pm::test::keys;

// The driver finds the dialog by this window title. The accessibility steps below spell the same
// name inside their strings, so a change here has to be made there too.
constexpr const char* kTitle = "Plovermark";

struct ModalHelpers : ::testing::Test {
  // Both helpers are optional so that SetUp decides when they start. Members are destroyed in
  // reverse order, so the watchdog goes before the display it was started on.
  std::optional<pm::test::GtkOnDisplay> gtk;
  std::optional<pm::test::WindowWatchdog> watchdog;
  void SetUp() override {
    gtk.emplace();
    // The skip returns from SetUp at once: no watchdog starts, no dialogs are installed and the
    // test body does not run. TearDown still runs, which is harmless as it only installs null.
    if (!gtk->skipReason.empty()) GTEST_SKIP() << gtk->skipReason;
    watchdog.emplace();
    pm::services::install(&pm::window::nativeDialogs());
  }
  // The cast names the service being removed, because install is overloaded by service type and a
  // bare nullptr would not say which one is meant.
  void TearDown() override { pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr)); }
  // Runs ask while a driver takes the steps on the dialog; the AT-SPI client's widget lines.
  template <class Ask>
  std::vector<pm::test::Widget> answer(std::vector<pm::test::DriverStep> steps, Ask ask) {
    // The driver has to be running before ask is called: ask blocks this thread inside the dialog
    // until the driver's last keys close it.
    pm::test::WindowDriver driver(gtk->display, kTitle, std::move(steps));
    ask();
    // The status and output are read only after finish, when the driver has taken all its steps.
    EXPECT_TRUE(driver.finish()) << driver.error();
    if (driver.accessibilityStatus() == pm::test::kAccessibilitySkipped)
      skipped = true;
    else
      EXPECT_EQ(driver.accessibilityStatus(), 0) << driver.output();
    return pm::test::parseWidgets(driver.output());
  }
  // Set once the AT-SPI steps could not run. It is not cleared between calls of answer, but gtest
  // builds a new fixture for each test, so it never carries over.
  bool skipped = false;
};

// "  IMG 2\t" comes back as "IMG 2", and text that is empty after trimming counts as no answer,
// the same as Escape. The "cleared" case also shows that the field opens with its text selected: a
// single BackSpace removes all of "IMG_1".
TEST_F(ModalHelpers, AskTextAnswersTheTrimmedTextOrNothing) {
  struct Case {
    const char* what;
    const char* initial;
    const char* keys;
    std::optional<std::string> answer;
  } cases[] = {
      {"accepted unchanged", "IMG_1", "Return", "IMG_1"},
      {"cleared", "IMG_1", "BackSpace Return", std::nullopt},
      {"blanks around", "  IMG 2\t", "Return", "IMG 2"},
      {"only blanks", "   ", "Return", std::nullopt},
      {"Escape", "IMG_1", "x Escape", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got;
    // The widgets are listed before the keys are sent, since the keys close the dialog.
    const auto widgets = answer({accessibility({"widgets:Plovermark"}), keys(c.keys)}, [&] {
      got = pm::ui::askText("Rename File", "A new name:", "Rename", "Name", c.initial);
    });
    EXPECT_EQ(got, c.answer) << c.what;
    // The answer above depends on keys alone and is checked in any case; the widget checks need
    // AT-SPI.
    if (skipped) continue;
    bool field = false;
    for (const pm::test::Widget& w : widgets) field |= w.role == "text" && w.name == "Name";
    EXPECT_TRUE(field) << c.what << ": the field is named by its placeholder";
    EXPECT_EQ(pm::test::countRole(widgets, "push_button"), 2u) << c.what;
  }
}

TEST_F(ModalHelpers, ChooseChecksAnswersTheStatesOnlyWhenAccepted) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"Crop", true}, {"Tone curve", false}, {"Detail", true}};
  // Starts as an empty but present vector, so the nullopt expected after Escape can only come from
  // the call itself.
  std::optional<std::vector<bool>> got = std::vector<bool>{};
  answer({accessibility({"click:Plovermark:Tone curve"}), keys("Escape")},
         [&] { got = pm::ui::chooseChecks("Paste Settings", "Onto 2 images:", rows, "Paste"); });
  if (skipped) GTEST_SKIP() << "AT-SPI is not usable here";
  EXPECT_EQ(got, std::nullopt) << "cancelled after a toggle";
  // The dialog starts from rows each time, so the toggle cancelled before leaves no trace. Check
  // None then clears all three boxes.
  answer({accessibility({"click:Plovermark:Check None"}), keys("Return")},
         [&] { got = pm::ui::chooseChecks("Paste Settings", "", rows, "Paste"); });
  EXPECT_EQ(got, (std::vector<bool>{false, false, false}));
  // Check All turns the rows to true, true, true, and the click on Detail flips the last one back
  // to false.
  answer({accessibility({"click:Plovermark:Check All", "click:Plovermark:Detail"}), keys("Return")},
         [&] { got = pm::ui::chooseChecks("Paste Settings", "", rows, "Paste"); });
  EXPECT_EQ(got, (std::vector<bool>{true, true, false}));
}

TEST_F(ModalHelpers, ConfirmAsksDontAskAgainOnlyWithAFlag) {
  bool confirmed = false;
  auto widgets = answer({accessibility({"widgets:Plovermark"}), keys("Return")}, [&] {
    confirmed = pm::ui::confirm("A preset named “Warm” already exists.", "Replace it?", "Replace");
  });
  if (skipped) GTEST_SKIP() << "AT-SPI is not usable here";
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(pm::test::countRole(widgets, "check_box"), 0u) << "no box without a flag";

  // Starts as true so that the false expected below proves the flag is written on a cancel too,
  // and that a ticked box does not count then.
  bool dontAsk = true;
  widgets =
      answer({accessibility({"widgets:Plovermark", "click:Plovermark:Don’t ask again"}), keys("Escape")},
             [&] { confirmed = pm::ui::confirm("Apply “Warm” to 2 photos?", "", "Apply", &dontAsk); });
  EXPECT_FALSE(confirmed);
  EXPECT_FALSE(dontAsk) << "cancelled with the box ticked";
  EXPECT_EQ(pm::test::countRole(widgets, "check_box"), 1u);

  // The flag is false from the cancelled round, so the true expected here comes from the ticked
  // box together with Return.
  answer({accessibility({"click:Plovermark:Don’t ask again"}), keys("Return")},
         [&] { confirmed = pm::ui::confirm("Apply “Warm” to 2 photos?", "", "Apply", &dontAsk); });
  EXPECT_TRUE(confirmed);
  EXPECT_TRUE(dontAsk);
}

TEST_F(ModalHelpers, InformHasOnlyOK) {
  const auto widgets = answer({accessibility({"widgets:Plovermark"}), keys("Return")},
                              [] { pm::ui::inform("Presets", "The preset “Warm” could not be read."); });
  if (skipped) GTEST_SKIP() << "AT-SPI is not usable here";
  std::vector<std::string> buttons;
  for (const pm::test::Widget& w : widgets)
    if (w.role == "push_button") buttons.push_back(w.name);
  // Comparing the whole list checks the name and also that no second button exists.
  EXPECT_EQ(buttons, (std::vector<std::string>{"OK"}));

  // With no native windows installed the calls must return at once, as no driver is running to
  // close a dialog. The answers are those of a refusal: false, and no text even though "Old" was
  // offered.
  pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  EXPECT_FALSE(pm::ui::confirm("Apply?", "", "Apply")) << "the stand-in";
  EXPECT_EQ(pm::ui::askText("Rename File", "", "Rename", "Name", "Old"), std::nullopt) << "the stand-in";
}

} // namespace
