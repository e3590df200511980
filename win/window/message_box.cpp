// SPDX-License-Identifier: GPL-3.0-or-later
// The modal message box of the grid's commands.
#include "win/window/message_box.h"

#include "win/native/window_theme.h"
#include "win/shell/shell.h"

#include <gtk/gtk.h>

namespace pm::window {

// Asks through a GTK message dialog and blocks in a nested main loop until it is answered. Without
// a shell window the dialog simply has no parent.
bool runMessageBox(const std::string& title, const std::string& message, bool warning, bool offerCancel) {
  if (!gdk_display_get_default()) return false;
  pm::app::Shell* shell = pm::app::shell();
  void* owner = shell ? shell->nativeWindow() : nullptr;
  GtkWindow* parent = owner && GTK_IS_WINDOW(owner) ? GTK_WINDOW(owner) : nullptr;
  // The message goes through "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                             offerCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  pm::ui::applyWindowFrameTheme(dialog);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog alive. Closing it by the frame gives another response, which
  // counts as not OK.
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

} // namespace pm::window
