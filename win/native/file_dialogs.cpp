// SPDX-License-Identifier: GPL-3.0-or-later
// Pickers through GtkFileChooserNative; the file manager through FileManager1 over D-Bus.
#include "win/native/file_dialogs.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/default_app.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace pm::app {
namespace {

// How long the file manager may take to answer before the folder is opened instead.
constexpr int kFileManagerTimeoutMs = 3000;

// The folder in the desktop's application for folders (never this program's own entry); the
// user is told when there is none.
bool openFolder(const std::string& folder) {
  // Filled by the failed attempt; the same text goes to the log and to the user.
  std::string message;
  if (openWithDefaultApplication(folder, &message)) return true;
  pm::log::write("model", "show in file manager: the folder could not be opened: " + message);
  showNote(message, 1);
  return false;
}

// Asks the file manager to show the item selected in its folder. True only when a reply arrives;
// no session bus, no URI, an error or a timeout gives false. The call blocks the calling thread
// until then.
bool showItem(const std::string& path) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Null when the path cannot become a URI, for instance because it is relative.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  bool ok = false;
  if (uri) {
    // The "^as" format takes a null-terminated array of strings, so the closing nullptr is
    // required. The call consumes the floating variant made from it.
    const gchar* uris[] = {uri, nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kFileManagerTimeoutMs, nullptr, &error);
    // GDBus gives either a reply or an error, never both, and each is released here.
    ok = reply != nullptr;
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    g_free(uri);
  }
  g_object_unref(bus);
  return ok;
}

} // namespace

// GTK matches filter patterns by case, so each ASCII letter becomes a set of both cases, the small
// one first: "*.pdf" gives "*.[pP][dD][fF]". Other bytes are copied as they are, which keeps UTF-8
// text whole.
std::string caseFreePattern(const std::string& pattern) {
  std::string out;
  for (const char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      out += c;
      continue;
    }
    const char other = lower ? char(c - 'a' + 'A') : char(c - 'A' + 'a');
    out += '[';
    out += lower ? c : other;
    out += lower ? other : c;
    out += ']';
  }
  return out;
}

// Splits at semicolons and drops empty pieces: "*.png;;*.jpg;" gives "*.png" and "*.jpg". Spaces
// are kept as part of a pattern.
std::vector<std::string> splitFilterPatterns(const std::string& patterns) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    if (end > start) out.push_back(patterns.substr(start, end - start));
    // After the last piece end is the string's size, so start passes it and the loop ends.
    start = end + 1;
  }
  return out;
}

// Takes the extension without its dot: "report" with "pdf" becomes "report.pdf". Only the last
// path component is looked at, so a dot in a folder's name does not count.
std::string withDefaultExtension(const std::string& path, const std::string& extension) {
  if (extension.empty() || path.empty()) return path;
  const std::string name = pm::path::lastComponent(path);
  // A leading dot starts a hidden file's name, not an extension.
  const size_t dot = name.rfind('.');
  // A dot with text on both sides counts as an extension, so "report.v2" stays unchanged.
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return path;
  // A name that ends in a dot gets no second one: "report." becomes "report.pdf".
  return (dot != std::string::npos && dot + 1 == name.size() ? path : path + ".") + extension;
}

bool runFileDialog(const FileDialogRequest& request, std::vector<std::string>& out) {
  out.clear();
  Shell* shell = pm::app::shell();
  // Without an owner in the request the shell's window is used. A widget inside a window is
  // replaced by its toplevel, and anything that is not a window leaves the dialog without a
  // parent.
  void* owner = request.owner ? request.owner : shell ? shell->nativeWindow() : nullptr;
  if (owner && GTK_IS_WIDGET(owner)) owner = gtk_widget_get_toplevel(GTK_WIDGET(owner));
  GtkWindow* parent = owner && GTK_IS_WINDOW(owner) ? GTK_WINDOW(owner) : nullptr;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), parent,
                                  request.pickFolders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : request.save      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  request.okLabel.empty() ? nullptr : request.okLabel.c_str(), nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // Saving always names a single file, whatever the request says.
  gtk_file_chooser_set_select_multiple(fc, request.allowMultiple && !request.save);
  if (request.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!request.defaultName.empty()) gtk_file_chooser_set_current_name(fc, request.defaultName.c_str());
  }
  // The results are passed on as file names, so only places that have a local path are offered.
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (!request.initialFolder.empty()) gtk_file_chooser_set_current_folder(fc, request.initialFolder.c_str());
  for (const auto& [name, pattern] : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new(); // the chooser takes the floating reference
    gtk_file_filter_set_name(filter, name.c_str());
    // One named filter takes all the patterns of its entry and accepts a file that matches at
    // least one.
    for (const std::string& one : splitFilterPatterns(pattern))
      gtk_file_filter_add_pattern(filter, caseFreePattern(one).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // The list and its strings belong to the caller: each string is freed after it is copied, then
    // the list itself.
    GSList* names = gtk_file_chooser_get_filenames(fc);
    for (GSList* l = names; l; l = l->next) {
      if (l->data) out.emplace_back(static_cast<const char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(names);
  }
  g_object_unref(chooser);
  // Cancelling leaves out empty, so it answers false.
  return !out.empty();
}

// Passes no owner, so the picker opens over the shell's window if there is one.
bool pickFolder(const std::string& initialFolder, std::string& out) {
  FileDialogRequest request;
  request.pickFolders = true;
  // Copied before out is cleared, so the caller may pass the same string for both.
  request.initialFolder = initialFolder;
  std::vector<std::string> paths;
  out.clear();
  if (runFileDialog(request, paths)) out = pm::path::normalized(paths.front());
  return !out.empty();
}

// Decides without opening anything. If "/a/b/gone.pdf" is missing but "/a/b" is a folder, the
// target is to open "/a/b"; no folder further up is tried. An empty path or a missing folder
// leaves the kind at its default.
FileManagerTarget fileManagerTarget(const std::string& path) {
  FileManagerTarget t;
  const std::string p = pm::path::normalized(path);
  if (p.empty()) return t;
  if (pm::path::exists(p)) {
    t.kind = FileManagerTarget::showItem;
    t.path = p;
    return t;
  }
  const std::string folder = pm::path::isDirectory(p) ? p : pm::path::parent(p);
  if (!folder.empty() && pm::path::isDirectory(folder)) {
    t.kind = FileManagerTarget::openFolder;
    t.path = folder;
  }
  return t;
}

void showInFileManager(const std::string& path) {
  const FileManagerTarget t = fileManagerTarget(path);
  switch (t.kind) {
  case FileManagerTarget::showItem:
    // A folder that exists also comes this way and is shown as an item; only the fallback opens
    // the folder itself.
    if (showItem(t.path)) return;
    // No file manager answers the call: open the folder that holds the item.
    openFolder(pm::path::isDirectory(t.path) ? t.path : pm::path::parent(t.path));
    return;
  case FileManagerTarget::openFolder:
    openFolder(t.path);
    return;
  default:
    // Only logged; the user sees no note in this case.
    pm::log::write("model", "show in file manager: the path does not exist: " + path);
  }
}

} // namespace pm::app
