// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation and check-list alerts on a private display, answered by a responder that
// presses their buttons and boxes from inside the dialog's modal loop.
#include "tests/window/test_display.h"
#include "win/shell/services.h"
#include "win/window/alert_dialogs.h"
#include "win/window/text_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Plays the user for modal alerts. Each answered case first queues button labels with clickLater
// and then calls the alert, which blocks until it is answered. A timer running inside that modal
// loop finds the dialog, flattens its widget tree with collectWidgets and presses one label per
// tick. The script therefore has to be queued before the alert is called, and its last label has
// to be one that closes the dialog.
void collectWidgets(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l; l = l->next) collectWidgets(GTK_WIDGET(l->data), out);
    g_list_free(children);
  }
}

// Clicks, in order, the buttons and check boxes labelled so in the first dialog that shows up.
void clickLater(std::vector<std::string> labels) {
  // On the heap because clickLater returns before the first tick; the timer callback owns the list
  // and deletes it after the last label.
  auto* pending = new std::vector<std::string>(std::move(labels));
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* labels = static_cast<std::vector<std::string>*>(data);
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* l = windows; l; l = l->next)
          if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
        g_list_free(windows);
        // Until the dialog is visible a tick uses up no label, so a slow start does not shift the
        // script.
        if (!dialog) return G_SOURCE_CONTINUE;
        std::vector<GtkWidget*> widgets;
        collectWidgets(dialog, widgets);
        const std::string label = labels->front();
        labels->erase(labels->begin());
        bool found = false;
        // Check boxes are GtkButtons too, so one test covers both kinds. A button without a text
        // label returns null, which must not reach the string comparison.
        for (GtkWidget* w : widgets)
          if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
              label == gtk_button_get_label(GTK_BUTTON(w))) {
            gtk_button_clicked(GTK_BUTTON(w));
            found = true;
            break;
          }
        if (!found) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NONE); // fails the test, never hangs
        if (!labels->empty()) return G_SOURCE_CONTINUE;
        delete labels;
        return G_SOURCE_REMOVE;
      },
      pending);
}

TEST(AlertDialogs, ConfirmationAndCheckListAnswerWhatWasPressed) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1024, 768, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  bool dontAsk = false;
  clickLater({"Apply"});
  EXPECT_TRUE(
      pm::window::runConfirmAlert(nullptr, "Apply “Warm” to 2 photos?", "Replaced.", "Apply", &dontAsk));
  EXPECT_FALSE(dontAsk);
  clickLater({"Don’t ask again", "Apply"});
  EXPECT_TRUE(pm::window::runConfirmAlert(nullptr, "Apply?", "", "Apply", &dontAsk));
  EXPECT_TRUE(dontAsk);
  // The case before left the flag true; without this reset the cancelled alert could not be shown
  // to leave it alone.
  dontAsk = false;
  clickLater({"Don’t ask again", "Cancel"});
  EXPECT_FALSE(pm::window::runConfirmAlert(nullptr, "Apply?", "", "Apply", &dontAsk));
  EXPECT_FALSE(dontAsk) << "a cancelled alert sets no flag";

  const std::vector<std::pair<std::string, bool>> rows = {
      {"Crop", true}, {"Tone curve", false}, {"Detail", true}};
  clickLater({"Paste"});
  EXPECT_EQ(pm::window::runCheckListAlert(nullptr, "Paste Settings", "Onto 2 images:", rows, "Paste"),
            (std::vector<bool>{true, false, true}));
  // Check None turns {true, false, true} into all false, then the click toggles Tone curve on,
  // which gives {false, true, false}.
  clickLater({"Check None", "Tone curve", "Paste"});
  EXPECT_EQ(pm::window::runCheckListAlert(nullptr, "Paste Settings", "", rows, "Paste"),
            (std::vector<bool>{false, true, false}));
  clickLater({"Check All", "Paste"});
  EXPECT_EQ(pm::window::runCheckListAlert(nullptr, "Paste Settings", "", rows, "Paste"),
            (std::vector<bool>{true, true, true}));
  clickLater({"Check All", "Cancel"});
  // Cancel gives nullopt rather than a list, so it differs from accepting with every box clear.
  EXPECT_EQ(pm::window::runCheckListAlert(nullptr, "Paste Settings", "", rows, "Paste"), std::nullopt);

  // Through the service the lower layers call.
  pm::services::install(&pm::window::nativeDialogs());
  clickLater({"OK"});
  pm::ui::infoAlert("Presets", "The preset “Warm” could not be read.");
  clickLater({"Replace"});
  EXPECT_TRUE(pm::ui::confirmAlert("A preset named “Warm” already exists.", "Replace it?", "Replace"));
  // The cast selects the overload, since install also takes other service pointers. No clicks are
  // queued here: the call has to return false by itself.
  pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  EXPECT_FALSE(pm::ui::confirmAlert("Apply?", "", "Apply")) << "the stand-in";
}

} // namespace
