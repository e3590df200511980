// SPDX-License-Identifier: GPL-3.0-or-later
// The Feedback window's attachments: the Attach… dialog, pasting files or a picture, dropped
// files, and the strip's text.
#include "foundation/log.h"
#include "win/feedback/attachments.h"
#include "win/feedback/clipboard.h"
#include "win/feedback/feedback_window.h"
#include "win/feedback/hub.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/uri_list.h"

#include <gtk/gtk.h>

namespace pm::feedback::detail {

namespace {

// Gathers attachments for the message being written from the file dialog, the clipboard and drag
// and drop. File lists from these sources end in attachFiles, which adds them to the shared window
// state, shows the error or clears the old one, and refreshes. A clipboard picture goes through
// paste and addAttachment instead, as its bytes are already in memory.
void onDropReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                    guint time, gpointer) {
  std::string list;
  if (const guchar* bytes = gtk_selection_data_get_data(data);
      bytes && gtk_selection_data_get_length(data) > 0)
    list.assign(reinterpret_cast<const char*>(bytes), size_t(gtk_selection_data_get_length(data)));
  if (context) gtk_drag_finish(context, TRUE, FALSE, time);
  // An empty list only clears the status.
  attachFiles(droppedFiles(list));
}

} // namespace

void acceptDrops(void* window) {
  static const GtkTargetEntry kTargets[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(GTK_WIDGET(window), GTK_DEST_DEFAULT_ALL, kTargets, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(onDropReceived), nullptr);
}

std::vector<std::string> droppedFiles(const std::string& uriList) {
  return pm::stage::pathsFromUriList(uriList);
}

void attachFromDialog() {
  const std::vector<std::string> paths = pm::ui::chooseFilesToOpen(
      pm::l10n::tr(std::string("Attach Files")),
      {{pm::l10n::tr(std::string("Images and files")), "*.png;*.jpg;*.jpeg;*.gif;*.webp;*.svg;*.tif;*.tiff;*."
                                                       "heic;*.bmp;*.mp4;*.webm;*.txt;*.log;*.xmp;*.pdf"},
       {pm::l10n::tr(std::string("All files")), "*"}},
      true);
  // An empty choice stops here, since attachFiles would clear the status shown.
  if (!paths.empty()) attachFiles(paths);
}

void attachFiles(const std::vector<std::string>& paths) {
  WindowState& w = windowState();
  std::string error;
  pm::feedback::addFiles(paths, w.attachments, &error);
  // Set before refresh, which fills an empty status with the reason when sending is not possible.
  setStatus(error, !error.empty());
  refresh(false);
}

// A record beyond the limit is dropped and the status says so; on success the status is left to
// the caller.
void addAttachment(Attachment record) {
  WindowState& w = windowState();
  if (w.attachments.size() < size_t(kMaxAttachments)) {
    w.attachments.push_back(std::move(record));
    return;
  }
  setStatus(pm::l10n::format("Only %d attachments per message \xE2\x80\x94 extra images were not added.",
                             kMaxAttachments),
            true);
}

// Files win over a picture. False means that the clipboard held neither; a picture that fails to
// convert or is too large still returns true, because the status already tells why.
bool paste() {
  const std::vector<std::string> files = pm::feedback::clipboardFiles();
  if (!files.empty()) {
    attachFiles(files);
    return true;
  }
  if (!pm::feedback::clipboardHasImage()) return false;
  std::string png, error;
  if (!pm::feedback::clipboardToPng(windowState().surface.hwnd, &png, &error)) {
    setStatus(error.empty() ? pm::l10n::tr(std::string("There is no image on the clipboard.")) : error, true);
    return true;
  }
  if (png.size() > kPictureLimit) {
    setStatus(pm::l10n::format("That image is too large to attach (over %d MB).", 5), true);
    return true;
  }
  Attachment record{"pasted-" + std::to_string(pm::feedback::nowMs()) + ".png", "image/png", std::move(png)};
  WindowState& w = windowState();
  // Cleared before addAttachment, so that its message about a full list survives.
  w.status.clear();
  w.statusIsError = false;
  addAttachment(std::move(record));
  refresh(false);
  return true;
}

// With a.png and b.png attached and a limit of 6, the text is "2/6  a.png, b.png"; without
// attachments it is empty.
std::string attachmentSummary() {
  const WindowState& w = windowState();
  if (w.attachments.empty()) return {};
  std::string text = pm::l10n::format("%d/%d  ", int(w.attachments.size()), kMaxAttachments);
  for (size_t i = 0; i < w.attachments.size(); ++i) {
    if (i) text += ", ";
    text += w.attachments[i].name;
  }
  return text;
}

} // namespace pm::feedback::detail
