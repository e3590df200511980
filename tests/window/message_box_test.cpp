// SPDX-License-Identifier: GPL-3.0-or-later
// The grid commands' message box as a real GTK dialog: its caption, text, icon and buttons, and
// the answer for OK, Cancel and a closed box.
#include "win/window/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <gtk/gtk.h>

namespace {

struct SeenBox {
  std::string title, text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool hasCancel = false;
  int respondWith = GTK_RESPONSE_OK;
  bool seen = false;
};

// Answers the first message dialog on screen as the user would.
gboolean answerMessageBox(gpointer data) {
  auto* seen = static_cast<SeenBox*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkMessageDialog* dialog = GTK_MESSAGE_DIALOG(l->data);
    seen->seen = true;
    seen->title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
    gchar* text = nullptr;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
    seen->text = text ? text : "";
    g_free(text);
    seen->type = type;
    seen->hasCancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) != nullptr;
    gtk_dialog_response(GTK_DIALOG(dialog), seen->respondWith);
    g_list_free(windows);
    return G_SOURCE_REMOVE;
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE; // not shown yet
}

TEST(MessageBox, AnswersTrueOnlyForOk) {
  setenv("NO_AT_BRIDGE", "1", 1); // no accessibility bus to start for a dialog
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  struct Case {
    bool warning, offerCancel;
    int response;
    bool expected;
  };
  const Case cases[] = {
      {true, true, GTK_RESPONSE_OK, true},
      {true, true, GTK_RESPONSE_CANCEL, false},
      {false, false, GTK_RESPONSE_OK, true},
      {false, true, GTK_RESPONSE_DELETE_EVENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.response));
    SeenBox seen;
    seen.respondWith = c.response;
    g_timeout_add(20, answerMessageBox, &seen);
    EXPECT_EQ(pm::window::runMessageBox("Move to Trash", "Two photos could not be moved.", c.warning,
                                        c.offerCancel),
              c.expected);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, "Move to Trash");
    EXPECT_EQ(seen.text, "Two photos could not be moved.");
    EXPECT_EQ(seen.type, c.warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO);
    EXPECT_EQ(seen.hasCancel, c.offerCancel);
  }
}

} // namespace
