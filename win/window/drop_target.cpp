// SPDX-License-Identifier: GPL-3.0-or-later
// The stage as a GTK drop target: the uri list is fetched once per visit to answer the stage's
// drag operation, and fetched afresh for the drop.
#include "win/window/drop_target.h"

#include "win/shell/keys.h"
#include "win/window/drag_source.h"
#include "win/window/input_routing.h"
#include "win/window/stage_window.h"
#include "win/shell/uri_list.h"

#include <gtk/gtk.h>

namespace pm::stage {
namespace {

struct DropState {
  PMDragInfo kept; // the paths of the drag over the stage, once fetched
  bool haveKept = false;
  bool fetching = false; // the paths were asked for while the drag moves
  bool dropping = false; // the paths were asked for by a drop
  NUIPoint at;           // the last pointer position in points
  guint exitSource = 0;  // a draggingExited waiting to see whether a drop follows
};

DropState& dropState() {
  static DropState* s = new DropState; // lives for the process
  return *s;
}

GdkAtom uriListAtom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

NUIPoint widgetPoint(int x, int y) {
  const double s = backingScale();
  return pixelsToPoints(x * s, y * s, s);
}

// The modifier keys held now: during a drag the keys go to the drag source, so ask the pointer.
uint64_t modifiersNow(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = window ? gdk_window_get_display(window) : nullptr;
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return pm::keys::currentModifierFlags();
  GdkModifierType mask{};
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
  return pm::keys::modifierFlagsOfState(mask);
}

unsigned effectsOfActions(GdkDragAction actions) {
  unsigned e = kDropNone;
  if (actions & GDK_ACTION_COPY) e |= kDropCopy;
  if (actions & GDK_ACTION_MOVE) e |= kDropMove;
  if (actions & GDK_ACTION_LINK) e |= kDropLink;
  return e;
}

GdkDragAction actionOfEffect(unsigned effect) {
  switch (effect) {
  case kDropCopy:
    return GDK_ACTION_COPY;
  case kDropMove:
    return GDK_ACTION_MOVE;
  case kDropLink:
    return GDK_ACTION_LINK;
  default:
    return GdkDragAction(0);
  }
}

void tellExited() {
  if (NUIStageDelegate* stage = currentStage()) stage->draggingExited(&stageView());
  redraw();
}

void cancelPendingExit(DropState& s) {
  if (s.exitSource) g_source_remove(s.exitSource);
  s.exitSource = 0;
}

// Answers the drag source from the stage's operation for the kept paths.
void answerMotion(GtkWidget* widget, GdkDragContext* context, guint time) {
  DropState& s = dropState();
  NUIStageDelegate* stage = currentStage();
  if (!stage || s.kept.paths.empty()) {
    gdk_drag_status(context, GdkDragAction(0), time);
    return;
  }
  s.kept.modifierFlags = modifiersNow(widget);
  const int op = stage->draggingUpdated(&stageView(), s.kept, s.at);
  const unsigned allowed = effectsOfActions(gdk_drag_context_get_actions(context));
  gdk_drag_status(context, actionOfEffect(dropEffectFor(op, allowed)), time);
  redraw();
}

void finishDrop(GtkWidget* widget, GdkDragContext* context, std::vector<std::string> paths, guint time) {
  NUIStageDelegate* stage = currentStage();
  if (!stage) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    redraw();
    return;
  }
  if (paths.empty()) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    tellExited();
    return;
  }
  PMDragInfo info;
  info.paths = std::move(paths);
  info.modifierFlags = modifiersNow(widget);
  const NUIPoint at = dropState().at;
  stage->draggingUpdated(&stageView(), info, at); // the stage settles its answer before taking it
  if (stage->performDrop(&stageView(), info, at)) {
    gtk_drag_finish(context, TRUE, FALSE, time);
    redraw();
    if (GtkWidget* top = gtk_widget_get_toplevel(widget); GTK_IS_WINDOW(top))
      gtk_window_present(GTK_WINDOW(top));
  } else {
    gtk_drag_finish(context, FALSE, FALSE, time);
    tellExited();
  }
}

gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  DropState& s = dropState();
  s.at = widgetPoint(x, y);
  // The program's own drag coming back, or a drag without a file list, is refused.
  if (dragOutInProgress() || gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
    gdk_drag_status(context, GdkDragAction(0), time);
    return TRUE;
  }
  if (!s.haveKept) {
    if (!s.fetching) {
      s.fetching = true;
      gtk_drag_get_data(widget, context, uriListAtom(), time);
    }
    return TRUE; // answered when the paths arrive
  }
  answerMotion(widget, context, time);
  return TRUE;
}

void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  DropState& s = dropState();
  s.kept = {};
  s.haveKept = false;
  s.fetching = false;
  // GTK also sends a leave just before a drop; the stage hears of it only when no drop follows.
  cancelPendingExit(s);
  s.exitSource = g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        dropState().exitSource = 0;
        tellExited();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  DropState& s = dropState();
  cancelPendingExit(s);
  s.at = widgetPoint(x, y);
  s.kept = {};
  s.haveKept = false;
  s.fetching = false;
  if (dragOutInProgress() || gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
    finishDrop(widget, context, {}, time);
    return TRUE;
  }
  s.dropping = true;
  gtk_drag_get_data(widget, context, uriListAtom(), time);
  return TRUE;
}

void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                        guint time, gpointer) {
  DropState& s = dropState();
  std::vector<std::string> paths;
  if (data && gtk_selection_data_get_length(data) > 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    paths = pathsFromUriList(std::string_view(bytes, gtk_selection_data_get_length(data)));
  }
  if (s.dropping) {
    s.dropping = false;
    finishDrop(widget, context, std::move(paths), time);
  } else if (s.fetching) {
    s.fetching = false;
    s.kept.paths = std::move(paths);
    s.haveKept = true;
    answerMotion(widget, context, time);
  }
}

} // namespace

void installDropTarget(void* stageWidget) {
  auto* area = static_cast<GtkWidget*>(stageWidget);
  if (!area) return;
  // No default handling: every answer comes from the window stage.
  static const GtkTargetEntry kDropTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(area, GtkDestDefaults(0), kDropTargets, 1,
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(area, "drag-motion", G_CALLBACK(onDragMotion), nullptr);
  g_signal_connect(area, "drag-leave", G_CALLBACK(onDragLeave), nullptr);
  g_signal_connect(area, "drag-drop", G_CALLBACK(onDragDrop), nullptr);
  g_signal_connect(area, "drag-data-received", G_CALLBACK(onDragDataReceived), nullptr);
}

} // namespace pm::stage
