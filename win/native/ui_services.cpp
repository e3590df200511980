// SPDX-License-Identifier: GPL-3.0-or-later
// Pop-up menus with help texts, the path picker, the clipboard, byte sizes and the system's
// description.
#include "win/native/ui_services.h"

#include "foundation/text.h"
#include "win/native/file_dialogs.h"
#include "win/native/popup_menu.h"
#include "win/native/surface.h"
#include "win/stage/fonts/stage_fonts.h"

#include <gtk/gtk.h>
#include <sys/utsname.h>

#include <cstdio>
#include <sstream>

namespace pm::ui {
namespace {

// The root surface of the top-level that holds widget, or null.
Surface* rootSurfaceOf(GtkWidget* toplevel) {
  Surface* s = Surface::ofWidget(toplevel);
  return s ? s->root() : nullptr;
}

// Does nothing when the top-level has no surface or its root has no onMenuHelp handler, so
// popupMenu can call it unconditionally.
void tellMenuHelp(GtkWidget* toplevel, const std::string& text) {
  if (Surface* s = rootSurfaceOf(toplevel))
    if (s->onMenuHelp) s->onMenuHelp(text);
}

// The value of one os-release line's KEY="value" (quotes and backslash escapes removed).
std::string osReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The key must start the line, so looking for NAME does not stop at a PRETTY_NAME= line.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string raw = line.substr(key.size() + 1), value;
    // A zero quote means an unquoted value: the loop then starts at the first character and runs
    // to the line's end.
    const char quote = !raw.empty() && (raw[0] == '"' || raw[0] == '\'') ? raw[0] : 0;
    for (size_t i = quote ? 1 : 0; i < raw.size(); ++i) {
      if (quote && raw[i] == quote) break;
      // Stepping past the backslash here appends the escaped character without the closing-quote
      // test above, so "A \"B\" C" yields A "B" C. A backslash that ends the line is kept.
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      value += raw[i];
    }
    return pm::text::trimSpaces(value);
  }
  return {};
}

// The hook lives in a function-local static and is handed out by reference, so the setter replaces
// the same object that popupMenu asks.
std::function<int(const std::vector<MenuEntry>&)>& popupAnswer() {
  static std::function<int(const std::vector<MenuEntry>&)> answer;
  return answer;
}

} // namespace

void setPopupMenuAnswerForTesting(std::function<int(const std::vector<MenuEntry>&)> answer) {
  popupAnswer() = std::move(answer);
}

int popupMenu(void* anchor, const std::vector<MenuEntry>& entries, int screenX, int screenY) {
  // Asked before the checks below, so a test needs no widget or display; the hook's number is
  // returned without a range check.
  if (popupAnswer()) return popupAnswer()(entries);
  GtkWidget* toplevel =
      anchor && GTK_IS_WIDGET(anchor) ? gtk_widget_get_toplevel(GTK_WIDGET(anchor)) : nullptr;
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, hence the
  // second test.
  if (!toplevel || !GTK_IS_WINDOW(toplevel) || entries.empty()) return -1;
  std::vector<pm::app::MenuItem> items;
  items.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    pm::app::MenuItem item;
    item.separator = entries[i].separator;
    item.title = entries[i].label;
    item.enabled = entries[i].enabled;
    item.checked = entries[i].checked;
    // Tags count from 1 so that 0 and below can mean no entry: entry 0 gets tag 1, and the return
    // below turns it back into 0. Separators take a number too, which keeps tags in step with the
    // indices of entries.
    item.tag = int32_t(i + 1);
    items.push_back(std::move(item));
  }
  gtk_window_present(GTK_WINDOW(toplevel));
  // The window may be destroyed while the menu waits; this reference keeps the object valid for
  // the help callback and the last tellMenuHelp, so it is released only after both.
  g_object_ref(toplevel);
  const int32_t tag = pm::window::runPopupMenu(toplevel, items, screenX, screenY, [&](int32_t highlighted) {
    const bool entry = highlighted > 0 && size_t(highlighted) <= entries.size();
    tellMenuHelp(toplevel, entry ? entries[size_t(highlighted - 1)].help : std::string());
  });
  tellMenuHelp(toplevel, {});
  g_object_unref(toplevel);
  return tag > 0 ? tag - 1 : -1;
}

bool choosePath(void* owner, bool folder, const std::string& title, const std::string& buttonLabel,
                const std::string& filterName, const std::string& filterPattern,
                const std::string& initialFolder, std::string& result) {
  pm::app::FileDialogRequest request;
  request.owner = owner;
  request.pickFolders = folder;
  request.title = title;
  request.okLabel = buttonLabel;
  request.initialFolder = initialFolder;
  if (!folder && !filterPattern.empty()) request.filters.emplace_back(filterName, filterPattern);
  std::vector<std::string> paths;
  // A cancelled dialog leaves result as it was. A true return must come with at least one path,
  // because front() needs one.
  if (!pm::app::runFileDialog(request, paths)) return false;
  result = paths.front();
  return true;
}

void copyToClipboard(void* owner, const std::string& text) {
  GdkDisplay* display =
      owner && GTK_IS_WIDGET(owner) ? gtk_widget_get_display(GTK_WIDGET(owner)) : gdk_display_get_default();
  if (!display) return;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard) gtk_clipboard_set_text(clipboard, text.data(), int(text.size()));
}

std::string formatBytes(uint64_t bytes) {
  char text[48];
  // The unit is picked from the exact count, before rounding: 1500000 falls in the third branch
  // and prints "1.5 MB". The largest uint64_t prints as "18446744073.71 GB", well inside the
  // buffer.
  if (bytes < 1000)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < 1000000)
    std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1000);
  else if (bytes < 1000000000)
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1000000);
  else
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1000000000);
  return text;
}

std::string systemDescription(const std::string& machine, const std::string& osRelease,
                              const std::string& kernelRelease) {
  std::string system = osReleaseValue(osRelease, "PRETTY_NAME");
  // A missing PRETTY_NAME and an empty one look the same here, and both fall back to the kernel.
  if (system.empty()) system = kernelRelease.empty() ? "Linux" : "Linux " + kernelRelease;
  return machine + " \u00b7 " + system;
}

std::string systemDescription() {
  struct utsname u {};
  // When uname fails, its fields are passed on as empty texts, so a missing PRETTY_NAME then gives
  // plain "Linux".
  const bool named = ::uname(&u) == 0;
  std::string osRelease = pm::stage::readWholeFile("/etc/os-release");
  // The second path is read when the first file gave no text, whether it is absent or merely
  // empty.
  if (osRelease.empty()) osRelease = pm::stage::readWholeFile("/usr/lib/os-release");
  return systemDescription(named ? u.machine : "", osRelease, named ? u.release : "");
}

} // namespace pm::ui
