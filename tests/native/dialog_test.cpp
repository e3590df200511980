// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog runner on a private display with a window manager, answered by keys (xdotool) and
// read and clicked through AT-SPI, while the test's thread waits in the dialog.
#include "win/native/dialog.h"

#include "foundation/log.h"
#include "tests/native/dialog_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using pm::test::accessibility;
using pm::test::closeBox;
using pm::test::keys;

// Specs that leave their title empty open under this one, so the drivers wait for it to find the
// window.
constexpr const char* kTitle = "Plovermark"; // the default title

// Without a display nothing is shown, the answer is no and the record stays as it was.
TEST(Dialog, WithoutADisplayTheSpecIsUntouched) {
  // GtkOnDisplay initialises GTK for the whole process, so once another test has opened a display
  // here, the case without one can't be reached.
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  pm::ui::DialogSpec spec;
  spec.hasTextField = true;
  spec.text = "  kept  ";
  spec.items = {{"Crop", true}};
  // The results start with values a dialog run would replace: even a cancelled one writes the
  // text, trimmed, and sets suppressed to false. Finding them unchanged shows that nothing was
  // written.
  spec.resultText = "unchanged";
  spec.suppressed = true;
  spec.okTitle = "OK";
  EXPECT_FALSE(pm::ui::runDialog(nullptr, spec));
  EXPECT_EQ(spec.resultText, "unchanged");
  EXPECT_TRUE(spec.resultChecks.empty());
  EXPECT_TRUE(spec.suppressed);
  EXPECT_NE(pm::test::readFile(pm::log::filePath()).find("[app] dialog: the window could not be created"),
            std::string::npos);
}

// Sets no title, so the window takes the default one that the drivers look for. Each call returns
// a fresh record, so no result carries over from one run to the next.
pm::ui::DialogSpec textQuestion(const std::string& initial) {
  pm::ui::DialogSpec spec;
  spec.message = "Rename File";
  spec.informative = "A new name for IMG_1.JPG:";
  spec.hasTextField = true;
  spec.placeholder = "Name";
  spec.text = initial;
  spec.okTitle = "Rename";
  spec.cancelTitle = "Cancel";
  return spec;
}

TEST(Dialog, KeysAndTheCloseBoxAnswerATextQuestion) {
  pm::test::GtkOnDisplay gtk;
  // The fixture's constructor starts GTK on the private display, so it comes before any other GTK
  // call. Missing tools, display, bus or GTK end up in skipReason, and the test is skipped instead
  // of failing.
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  // Responds to open GTK dialogs from a timer on the main loop, so a dialog that no key reached
  // ends instead of blocking the test forever.
  pm::test::WindowWatchdog watchdog;
  // resultText is expected for cancelled runs too: in "x Escape" the x replaces the selected
  // IMG_1, the answer is no, and the record still holds "x". Trimming takes spaces, tabs and line
  // ends, but not the two bytes of a no-break space.
  struct Case {
    const char* what;
    std::string initial;
    pm::test::DriverStep step;
    bool accepted;
    std::string resultText;
  } cases[] = {
      {"Enter takes the text unchanged", "IMG_1", keys("Return"), true, "IMG_1"},
      {"typing replaces the selected text", "IMG_1", keys("B e a c h Return"), true, "Beach"},
      {"a cleared field", "IMG_1", keys("BackSpace Return"), true, ""},
      {"blanks around are trimmed", " \t Beach \r\n", keys("Return"), true, "Beach"},
      {"typed blanks are trimmed", "x", keys("space space B space Return"), true, "B"},
      {"only blanks", "   ", keys("Return"), true, ""},
      {"a no-break space is text", "\xC2\xA0", keys("Return"), true, "\xC2\xA0"},
      {"Escape cancels", "IMG_1", keys("x Escape"), false, "x"},
      {"the close box cancels", "IMG_1", closeBox(), false, "IMG_1"},
      {"Tab to Cancel, then Enter", "IMG_1", keys("Tab Return"), false, "IMG_1"},
  };
  for (const Case& c : cases) {
    pm::ui::DialogSpec spec = textQuestion(c.initial);
    // The driver's thread starts in its constructor and waits for the window. It must exist before
    // runDialog, which holds this thread until the dialog is answered.
    pm::test::WindowDriver driver(gtk.display, kTitle, {c.step});
    const bool accepted = pm::ui::runDialog(nullptr, spec);
    // finish() joins the driver's thread, so error() is read only after the last write to it.
    EXPECT_TRUE(driver.finish()) << c.what << ": " << driver.error();
    EXPECT_EQ(accepted, c.accepted) << c.what;
    EXPECT_EQ(spec.resultText, c.resultText) << c.what;
    EXPECT_FALSE(spec.suppressed) << c.what;
  }
}

TEST(Dialog, ShowsItsPartsAsPlainTextAndAnswersTheChecks) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  pm::test::WindowWatchdog watchdog;

  pm::ui::DialogSpec spec;
  spec.title = "Paste <b>& more</b>";
  spec.message = "Paste Settings";
  spec.informative = "Onto 2 images & <i>more</i>:";
  // The names hold an ampersand and a leading underscore, which GTK would treat specially in
  // markup or as a mnemonic; both must come back unchanged in the widget list.
  spec.items = {{"Crop", true}, {"Tone & curve", false}, {"_Detail", true}};
  spec.checkAllTitle = "Check All";
  spec.checkNoneTitle = "Check None";
  spec.suppressionTitle = "Don’t ask again";
  spec.okTitle = "Paste";
  spec.cancelTitle = "Cancel";
  const std::string title = spec.title;
  pm::test::WindowDriver read(gtk.display, title,
                              {accessibility({"widgets:" + title, "click:" + title + ":Tone & curve",
                                              "click:" + title + ":Don’t ask again"}),
                               keys("Escape")});
  EXPECT_FALSE(pm::ui::runDialog(nullptr, spec));
  ASSERT_TRUE(read.finish()) << read.error();
  // With the accessibility step skipped no box was clicked, so the checks below would have nothing
  // to go on.
  if (read.accessibilityStatus() == pm::test::kAccessibilitySkipped) GTEST_SKIP() << read.output();
  ASSERT_EQ(read.accessibilityStatus(), 0) << read.output();
  // The items start as true, false, true; the one click on "Tone & curve" turns the second on.
  EXPECT_EQ(spec.resultChecks, (std::vector<bool>{true, true, true}))
      << "the toggle counts, also when cancelled";
  EXPECT_FALSE(spec.suppressed) << "a cancelled dialog is not suppressed";

  const std::vector<pm::test::Widget> widgets = pm::test::parseWidgets(read.output());
  std::vector<std::string> checks, buttons, labels;
  // Names keep the order of the driver's output, so the comparisons below cover order and count as
  // well. Labels are only searched, since others may be present.
  for (const pm::test::Widget& w : widgets) {
    if (w.role == "check_box") checks.push_back(w.name);
    if (w.role == "push_button") buttons.push_back(w.name);
    if (w.role == "label") labels.push_back(w.name);
  }
  EXPECT_EQ(checks, (std::vector<std::string>{"Crop", "Tone & curve", "_Detail", "Don’t ask again"}));
  EXPECT_EQ(buttons, (std::vector<std::string>{"Check All", "Check None", "Cancel", "Paste"}));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Onto 2 images & <i>more</i>:"), labels.end())
      << "texts show as they are";

  // Check None, then OK: all false; the box ticked and accepted is suppressed.
  pm::test::WindowDriver none(
      gtk.display, title,
      {accessibility({"click:" + title + ":Check None", "click:" + title + ":Don’t ask again"}),
       keys("Return")});
  // The same record runs again. Its suppressed is false after the cancelled run, so one click
  // ticks the box, and three values in resultChecks show that the earlier ones were replaced, not
  // added to.
  EXPECT_TRUE(pm::ui::runDialog(nullptr, spec));
  ASSERT_TRUE(none.finish()) << none.error();
  EXPECT_EQ(spec.resultChecks, (std::vector<bool>{false, false, false})) << none.output();
  EXPECT_TRUE(spec.suppressed);
}

TEST(Dialog, WithoutCancelEscapeStillCancelsAndTheOwnerStaysUsable) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  pm::test::WindowWatchdog watchdog;
  GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(owner), "Owner");
  gtk_widget_show(owner);

  pm::ui::DialogSpec spec;
  spec.message = "Presets";
  spec.informative = "The preset could not be read.";
  spec.symbol = "info.circle";
  spec.okTitle = "OK";
  // The owner stays sensitive while the dialog runs (GTK's modality keeps its input away).
  struct Probe {
    GtkWidget* owner;
    // Starts false, so the test also fails if the timer never fires while the dialog is open.
    bool sensitive = false;
  } probe{owner};
  // runDialog blocks this thread, so the probe runs from the dialog's own main loop, once, 300 ms
  // in.
  g_timeout_add(
      300,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        p->sensitive = gtk_widget_is_sensitive(p->owner);
        return G_SOURCE_REMOVE;
      },
      &probe);
  pm::test::WindowDriver driver(gtk.display, kTitle, {accessibility({"widgets:Plovermark"}), keys("Escape")});
  EXPECT_FALSE(pm::ui::runDialog(owner, spec));
  ASSERT_TRUE(driver.finish()) << driver.error();
  EXPECT_TRUE(probe.sensitive);
  // Only the widget counts depend on accessibility; the answer and the owner's state are checked
  // either way.
  if (driver.accessibilityStatus() != pm::test::kAccessibilitySkipped) {
    const auto widgets = pm::test::parseWidgets(driver.output());
    // Just the OK button: parts the spec leaves empty, such as Cancel, the checks and the text
    // field, are not built.
    EXPECT_EQ(pm::test::countRole(widgets, "push_button"), 1u) << driver.output();
    EXPECT_EQ(pm::test::countRole(widgets, "check_box"), 0u);
    EXPECT_EQ(pm::test::countRole(widgets, "text"), 0u);
  }
  gtk_widget_destroy(owner);
}

// A quit while a dialog runs ends it cancelled; a dialog asked for afterwards ends at once.
TEST(Dialog, AQuitEndsTheDialogCancelled) {
  pm::test::GtkOnDisplay gtk;
  if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  pm::test::WindowWatchdog watchdog;
  pm::ui::DialogSpec spec = textQuestion("IMG_1");
  // The x leaves the dialog open, so only the quit below can answer it.
  pm::test::WindowDriver driver(gtk.display, kTitle, {keys("x")});
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<pm::test::WindowDriver*>(data);
        // Polls every 100 ms until the driver has typed, so the quit can't overtake the key and
        // the x is in the field by then.
        if (!d->done()) return G_SOURCE_CONTINUE;
        pm::ui::quitDialogs();
        return G_SOURCE_REMOVE;
      },
      &driver);
  EXPECT_FALSE(pm::ui::runDialog(nullptr, spec));
  EXPECT_TRUE(driver.finish()) << driver.error();
  EXPECT_EQ(spec.resultText, "x");
  pm::ui::DialogSpec later = textQuestion("IMG_2");
  // No driver answers this one, so it has to return by itself. Its text still reaches resultText,
  // unlike the run without a display, which leaves the record alone.
  EXPECT_FALSE(pm::ui::runDialog(nullptr, later));
  EXPECT_EQ(later.resultText, "IMG_2");
}

} // namespace
