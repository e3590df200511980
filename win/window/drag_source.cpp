// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging files out of the stage with GTK's drag source: the uri list, the program's own mark,
// the end of the drag logged and the held button let go.
#include "win/window/drag_source.h"

#include "foundation/log.h"
#include "win/window/stage_window.h"

#include <gtk/gtk.h>

namespace pm::stage {
namespace {

// Target info numbers of the offered formats.
constexpr guint kUriListInfo = 1;
constexpr guint kOwnMarkInfo = 2;

struct DragOut {
  bool inProgress = false;
  bool failed = false;
  size_t pathCount = 0;
  std::vector<std::string> uris;
};

DragOut& dragOutState() {
  static DragOut* d = new DragOut; // lives for the process
  return *d;
}

// The drag took the button's release from the stage: let it go there once the current event is
// handled, as a release would arrive.
void releaseLater() {
  g_idle_add(
      [](gpointer) -> gboolean {
        releaseHeldButtons();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void logEnd(size_t pathCount, bool dropped) {
  pm::log::write("app", "grid drag out: " + std::to_string(pathCount) + " file(s), " +
                            (dropped ? "dropped" : "cancelled"));
}

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  const DragOut& d = dragOutState();
  if (!d.inProgress) return;
  if (info == kUriListInfo) {
    std::vector<gchar*> list;
    for (const std::string& u : d.uris) list.push_back(const_cast<gchar*>(u.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else if (info == kOwnMarkInfo) {
    gtk_selection_data_set(data, gdk_atom_intern_static_string(kOwnDragTarget), 8,
                           reinterpret_cast<const guchar*>(kOwnDragMark), sizeof kOwnDragMark);
  }
}

gboolean onDragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  dragOutState().failed = true;
  return TRUE; // no slide-back animation: the drag ends at once
}

void onDragEnd(GtkWidget*, GdkDragContext* context, gpointer) {
  DragOut& d = dragOutState();
  if (!d.inProgress) return;
  const bool dropped = !d.failed && gdk_drag_context_get_selected_action(context) != 0;
  d.inProgress = false;
  d.uris.clear();
  logEnd(d.pathCount, dropped);
  releaseLater();
}

} // namespace

void dragFilesOut(const std::vector<std::string>& paths) {
  DragOut& d = dragOutState();
  auto* area = static_cast<GtkWidget*>(stageWindowHandle());
  if (d.inProgress || paths.empty() || !area) return;
  std::vector<std::string> uris;
  for (const std::string& p : paths) {
    // Only files that exist can be handed to another program.
    if (!g_path_is_absolute(p.c_str()) || !g_file_test(p.c_str(), G_FILE_TEST_EXISTS)) continue;
    if (gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr)) {
      uris.emplace_back(uri);
      g_free(uri);
    }
  }
  GdkDragContext* context = nullptr;
  if (!uris.empty()) {
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, kUriListInfo);
    gtk_target_list_add(targets, gdk_atom_intern_static_string(kOwnDragTarget), 0, kOwnMarkInfo);
    d.inProgress = true;
    d.failed = false;
    d.pathCount = paths.size();
    d.uris = std::move(uris);
    GdkEvent* event = gtk_get_current_event();
    context = gtk_drag_begin_with_coordinates(area, targets, GDK_ACTION_COPY, 1, event, -1, -1);
    if (event) gdk_event_free(event);
    gtk_target_list_unref(targets);
    if (!context) { // the desktop refused the drag: it ends as one cancelled at once
      d.inProgress = false;
      d.uris.clear();
      logEnd(d.pathCount, false);
    }
  }
  if (!context) releaseLater();
}

bool dragOutInProgress() {
  return dragOutState().inProgress;
}

void installDragSource(void* stageWidget) {
  auto* area = static_cast<GtkWidget*>(stageWidget);
  if (!area) return;
  g_signal_connect(area, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
  g_signal_connect(area, "drag-failed", G_CALLBACK(onDragFailed), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(onDragEnd), nullptr);
  pmg::dragOutHook() = dragFilesOut;
}

} // namespace pm::stage
