// SPDX-License-Identifier: GPL-3.0-or-later
// The confirmation, information and check-list alerts as GTK dialogs, and the native-windows
// service's answers through them.
#include "win/window/alert_dialogs.h"

#include "win/shell/l10n.h"
#include "win/shell/shell.h"
#include "win/window/text_dialog.h"

#include <gtk/gtk.h>

namespace pm::window {

namespace {

// Responses of the check list's two buttons that change the boxes and keep the dialog open.
constexpr gint kCheckAllResponse = 1;
// GTK's predefined responses are all negative, so these positive numbers cannot be mistaken for
// OK, Cancel or a closed dialog.
constexpr gint kCheckNoneResponse = 2;

// Null, or an object that is not a GtkWindow, gives a dialog without a parent. The type check
// reads the object itself, so a non-null owner must still be alive.
GtkWindow* ownerWindow(void* owner) {
  return owner && GTK_IS_WINDOW(owner) ? GTK_WINDOW(owner) : nullptr;
}

// Builds the dialog without buttons and without showing it: the caller adds its own buttons, shows
// it, runs it and destroys it. Both texts go through "%s", so a percent sign in a file name, as in
// "50%s.jpg", appears as written instead of being read as a format.
GtkWidget* messageDialog(void* owner, GtkMessageType type, const std::string& message,
                         const std::string& informative) {
  GtkWidget* dialog = gtk_message_dialog_new(
      ownerWindow(owner), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!informative.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), message.c_str());
  return dialog;
}

// Looked up anew for each alert; without a shell the alert simply has no owner.
void* shellWindow() {
  pm::app::Shell* shell = pm::app::shell();
  return shell ? shell->nativeWindow() : nullptr;
}

} // namespace

// Returns true only for the confirm button; Cancel, Escape and closing the dialog all count as no.
// *dontAskAgain is written only on a yes, so after a refusal the caller's value is unchanged even
// if the box was ticked. A null pointer leaves the box out.
bool runConfirmAlert(void* owner, const std::string& message, const std::string& informative,
                     const std::string& confirmTitle, bool* dontAskAgain) {
  GtkWidget* dialog = messageDialog(owner, GTK_MESSAGE_WARNING, message, informative);
  gtk_dialog_add_button(GTK_DIALOG(dialog), pm::l10n::tr("Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), confirmTitle.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* box = nullptr;
  if (dontAskAgain) {
    box = gtk_check_button_new_with_label(pm::l10n::tr("Don’t ask again"));
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), box, FALSE,
                     FALSE, 0);
  }
  // The check box was packed by hand and starts hidden, so the whole tree has to be shown, not
  // just the dialog.
  gtk_widget_show_all(dialog);
  const bool confirmed = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  // The box belongs to the dialog, so its state must be read before the dialog is destroyed.
  if (confirmed && box) *dontAskAgain = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box));
  gtk_widget_destroy(dialog);
  return confirmed;
}

void runInfoAlert(void* owner, const std::string& message, const std::string& informative) {
  GtkWidget* dialog = messageDialog(owner, GTK_MESSAGE_INFO, message, informative);
  gtk_dialog_add_button(GTK_DIALOG(dialog), pm::l10n::tr("OK"), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The answer holds one value per row, in the order of rows, whether or not the user changed it. No
// value means the user cancelled or closed the dialog, which differs from an answer with every box
// clear.
std::optional<std::vector<bool>> runCheckListAlert(void* owner, const std::string& message,
                                                   const std::string& informative,
                                                   const std::vector<std::pair<std::string, bool>>& rows,
                                                   const std::string& confirmTitle) {
  GtkWidget* dialog = messageDialog(owner, GTK_MESSAGE_QUESTION, message, informative);
  gtk_dialog_add_button(GTK_DIALOG(dialog), pm::l10n::tr("Check All"), kCheckAllResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog), pm::l10n::tr("Check None"), kCheckNoneResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog), pm::l10n::tr("Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), confirmTitle.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  std::vector<GtkWidget*> boxes;
  for (const auto& [label, ticked] : rows) {
    GtkWidget* box = gtk_check_button_new_with_label(label.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), ticked);
    gtk_box_pack_start(GTK_BOX(area), box, FALSE, FALSE, 0);
    boxes.push_back(box);
  }
  gtk_widget_show_all(dialog);
  std::optional<std::vector<bool>> answer;
  // gtk_dialog_run returns on every response but leaves the dialog alive, so the two check buttons
  // change the boxes and run it again. With rows ticked {true, false}, Check None, then a tick on
  // the second box and OK answers {false, true}.
  for (;;) {
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == kCheckAllResponse || response == kCheckNoneResponse) {
      for (GtkWidget* box : boxes)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), response == kCheckAllResponse);
      continue;
    }
    if (response == GTK_RESPONSE_OK) {
      // Made before the boxes are read, so that OK on an empty list answers an empty vector and
      // not a cancel.
      answer.emplace();
      for (GtkWidget* box : boxes) answer->push_back(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
    }
    break;
  }
  gtk_widget_destroy(dialog);
  return answer;
}

// The three members below differ from the free functions only in that the owner is the shell's
// window.
bool NativeDialogs::confirmAlert(const std::string& message, const std::string& informative,
                                 const std::string& confirmTitle, bool* dontAskAgain) {
  return runConfirmAlert(shellWindow(), message, informative, confirmTitle, dontAskAgain);
}

void NativeDialogs::infoAlert(const std::string& message, const std::string& informative) {
  runInfoAlert(shellWindow(), message, informative);
}

std::optional<std::vector<bool>>
NativeDialogs::checkListAlert(const std::string& message, const std::string& informative,
                              const std::vector<std::pair<std::string, bool>>& rows,
                              const std::string& confirmTitle) {
  return runCheckListAlert(shellWindow(), message, informative, rows, confirmTitle);
}

} // namespace pm::window
