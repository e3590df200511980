// SPDX-License-Identifier: GPL-3.0-or-later
// The modal text question as a GtkDialog.
#include "win/window/text_dialog.h"

#include "win/window/file_dialogs.h"

#include "win/shell/l10n.h"
#include "win/shell/shell.h"

#include <gtk/gtk.h>

namespace pm::window {

namespace {

// Wide enough for a long file name without the dialog growing with the text.
constexpr int kTextDialogFieldChars = 40;

} // namespace

std::optional<std::string> runTextDialog(void* owner, const TextQuestion& question) {
  GtkWindow* parent = owner && GTK_IS_WINDOW(owner) ? GTK_WINDOW(owner) : nullptr;
  const std::string cancel = pm::l10n::tr("Cancel");
  const std::string ok = question.okTitle.empty() ? std::string(pm::l10n::tr("OK")) : question.okTitle;
  GtkWidget* dialog = gtk_dialog_new_with_buttons(
      question.title.c_str(), parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      cancel.c_str(), GTK_RESPONSE_CANCEL, ok.c_str(), GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_set_spacing(GTK_BOX(box), 8);
  if (!question.message.empty()) {
    GtkWidget* label = gtk_label_new(question.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kTextDialogFieldChars);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  }
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), question.initialText.c_str());
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), question.placeholder.c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(entry), kTextDialogFieldChars);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE); // Enter is OK
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);

  // Escape (and closing the window) answer a response other than OK.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  std::optional<std::string> answer;
  if (response == GTK_RESPONSE_OK) answer = std::string(gtk_entry_get_text(GTK_ENTRY(entry)));
  gtk_widget_destroy(dialog);
  return answer;
}

std::optional<std::string> NativeDialogs::askText(const std::string& title, const std::string& message,
                                                  const std::string& okTitle, const std::string& placeholder,
                                                  const std::string& initialText) {
  pm::app::Shell* shell = pm::app::shell();
  return runTextDialog(shell ? shell->nativeWindow() : nullptr,
                       TextQuestion{title, message, okTitle, placeholder, initialText});
}

std::vector<std::string>
NativeDialogs::chooseFilesToOpen(const std::string& title,
                                 const std::vector<std::pair<std::string, std::string>>& filters,
                                 bool allowMultiple) {
  pm::app::FileDialogRequest request;
  request.title = title;
  request.allowMultiple = allowMultiple;
  request.filters = filters;
  std::vector<std::string> paths;
  pm::app::runFileDialog(request, paths);
  if (!allowMultiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::optional<std::string>
NativeDialogs::chooseSaveFile(const std::string& title, const std::string& defaultName,
                              const std::vector<std::pair<std::string, std::string>>& filters,
                              const std::string& defaultExtension) {
  pm::app::FileDialogRequest request;
  request.save = true;
  request.title = title;
  request.defaultName = defaultName;
  request.filters = filters;
  std::vector<std::string> paths;
  if (!pm::app::runFileDialog(request, paths)) return std::nullopt;
  return pm::app::withDefaultExtension(paths.front(), defaultExtension);
}

void NativeDialogs::showInFileManager(const std::string& path) {
  pm::app::showInFileManager(path);
}

NativeDialogs& nativeDialogs() {
  static NativeDialogs* dialogs = new NativeDialogs; // lives for the process
  return *dialogs;
}

} // namespace pm::window
