// SPDX-License-Identifier: GPL-3.0-or-later
// Cursor kinds of the stage mapped to named desktop cursors, made once and kept.
#include "win/window/cursors.h"

#include <gtk/gtk.h>

#include <map>

namespace pm::stage {
namespace {

struct CursorState {
  GdkWindow* window = nullptr; // not owned; only compared, never dereferenced after a change
  const char* name = nullptr;
  std::map<std::string, GdkCursor*> made; // by name, kept for the process
};

CursorState& cursorState() {
  static CursorState* s = new CursorState; // lives for the process
  return *s;
}

GdkCursor* cursorNamed(GdkDisplay* display, const char* name) {
  CursorState& s = cursorState();
  auto it = s.made.find(name);
  if (it != s.made.end()) return it->second;
  // Themes name cursors differently; the arrow stands in for a name the theme lacks.
  GdkCursor* c = gdk_cursor_new_from_name(display, name);
  if (!c) c = gdk_cursor_new_from_name(display, "default");
  s.made.emplace(name, c);
  return c;
}

} // namespace

const char* cursorNameOfKind(int kind) {
  switch (kind) {
  case 1:
    return "ew-resize";
  case 2:
  case 3:
    return "move";
  case 4:
    return "crosshair";
  case 5:
    return "pointer";
  case 7:
    return "text";
  case 8:
    return "ns-resize";
  default:
    return "default";
  }
}

void showCursorKind(GdkWindow* window, int kind) {
  if (!window) return;
  CursorState& s = cursorState();
  const char* name = cursorNameOfKind(kind);
  if (window == s.window && s.name == name) return; // names are the table's own constants
  s.window = window;
  s.name = name;
  gdk_window_set_cursor(window, cursorNamed(gdk_window_get_display(window), name));
}

std::string shownCursorName() {
  const char* n = cursorState().name;
  return n ? n : "";
}

} // namespace pm::stage
