// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert command's message boxes on a private display: what they show, and which answers
// mean "show the file".
#include "export/ui/export_message_boxes.h"

#include "tests/export/ui/export_ui_test_support.h"
#include "tests/native/dialog_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using pm::exportsvc::testing::hasLabel;
using pm::exportsvc::testing::named;
using pm::test::accessibility;
using pm::test::closeBox;
using pm::test::keys;

// Opens the real message boxes on a private display while a WindowDriver plays the user, then
// compares the answer and the widgets the driver listed. The driver finds a box by this caption,
// so it has to equal the title the boxes carry. Each driver is made before its box opens and asked
// for its result after the box has closed. The last test does without a display and expects the
// calls to return unanswered.
constexpr const char* kCaption = "Plovermark";
// The step that lists the widgets of the box; named and hasLabel later read that listing from the
// driver's output. It goes before a click, which closes the box.
const std::string kBoxWidgets = std::string("widgets:") + kCaption;

TEST(ExportMessageBoxes, OnlyTheOfferedButtonShowsTheFile) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  pm::test::WindowWatchdog watchdog;
  const std::string reveal = "Show in File Manager";
  // With the offer made, Enter, Escape and the close box all have to answer false, so a user who
  // just dismisses the box never opens the file manager.
  const struct {
    const char* what;
    bool offer, warning;
    pm::test::DriverStep step;
    bool answer;
  } cases[] = {
      {"the offer chosen", true, false,
       accessibility({kBoxWidgets, "click:" + std::string(kCaption) + ":" + reveal}), true},
      {"Enter is OK", true, true, keys("Return"), false},
      {"Escape", true, false, keys("Escape"), false},
      {"the close box", true, false, closeBox(), false},
      {"no offer", false, true, accessibility({kBoxWidgets, "click:" + std::string(kCaption) + ":OK"}),
       false},
  };
  for (const auto& c : cases) {
    // Has to exist before the call below, which does not return until the box is answered.
    pm::test::WindowDriver driver(gtk.display, kCaption, {c.step});
    const bool answer =
        showExportResultBox("2 files exported as JPEG", "They are in “Out”.", c.warning, c.offer);
    // Checked before the answer, which means nothing if the driver could not play its steps.
    ASSERT_TRUE(driver.finish()) << c.what << ": " << driver.error();
    EXPECT_EQ(answer, c.answer) << c.what;
    // Key and close steps produce no listing, and the accessibility part may be skipped where it
    // cannot run. The answer has been checked by then in either case.
    if (driver.accessibilityStatus() == pm::test::kAccessibilitySkipped ||
        c.step.kind != pm::test::DriverStep::Accessibility)
      continue;
    EXPECT_EQ(driver.accessibilityStatus(), 0) << driver.output();
    // The order counts: the offer stands before OK.
    const std::vector<std::string> buttons =
        c.offer ? std::vector<std::string>{reveal, "OK"} : std::vector<std::string>{"OK"};
    EXPECT_EQ(named(driver.output(), "push_button"), buttons) << c.what;
    EXPECT_TRUE(hasLabel(driver.output(), "2 files exported as JPEG")) << c.what;
    EXPECT_TRUE(hasLabel(driver.output(), "They are in “Out”.")) << c.what;
  }

  // Two steps in one driver: the listing first, while the box is open, then Return to close it.
  pm::test::WindowDriver info(gtk.display, kCaption, {accessibility({kBoxWidgets}), keys("Return")});
  showInformationBox("The folder cannot be written to",
                     "Plovermark cannot create files in “/mnt/card”. Nothing was exported.");
  ASSERT_TRUE(info.finish()) << info.error();
  // Skips just the listing checks; by now the box has been shown and closed, and the rows above
  // have been checked.
  if (info.accessibilityStatus() == pm::test::kAccessibilitySkipped) GTEST_SKIP() << info.output();
  EXPECT_EQ(named(info.output(), "push_button"), std::vector<std::string>{"OK"});
  EXPECT_TRUE(hasLabel(info.output(), "The folder cannot be written to"));
}

// Needs a process in which GTK has not opened a display, so it skips itself when it runs after the
// test above. The offer is made, yet the answer is false, as nobody could have chosen it.
TEST(ExportMessageBoxesAlone, WithoutADisplayTheOfferIsRefused) {
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  EXPECT_FALSE(showExportResultBox("1 file exported as PNG", "", false, true));
  showInformationBox("These documents are already PDF", "…"); // returns at once
}

} // namespace
