// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/window/activation_watch.h"

#include <gtk/gtk.h>

#include <utility>

namespace pm::window {

namespace activation_watch_detail {

struct Watch {
  std::function<void(bool)> onChange;
  ActivationState state;
  bool checkQueued = false;
  bool hooked = false;
};

Watch& watch() {
  static Watch* w = new Watch(); // lives for the process
  return *w;
}

bool anyWindowActive() {
  GList* windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* it = windows; it && !active; it = it->next) active = gtk_window_is_active(GTK_WINDOW(it->data));
  g_list_free(windows);
  return active;
}

// After the focus change settled (a window losing the focus to another of ours is no change).
gboolean checkActivation(gpointer) {
  Watch& w = watch();
  w.checkQueued = false;
  if (const std::optional<bool> changed = w.state.update(anyWindowActive()); changed && w.onChange)
    w.onChange(*changed);
  return G_SOURCE_REMOVE;
}

gboolean onFocusEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count == 0 || !GTK_IS_WINDOW(g_value_get_object(&values[0]))) return TRUE;
  Watch& w = watch();
  if (!w.checkQueued) {
    w.checkQueued = true;
    g_idle_add(checkActivation, nullptr);
  }
  return TRUE;
}

} // namespace activation_watch_detail

void watchApplicationActivation(std::function<void(bool active)> onChange) {
  namespace d = activation_watch_detail;
  if (!gdk_display_get_default()) return;
  d::Watch& w = d::watch();
  w.onChange = std::move(onChange);
  if (w.hooked) return;
  w.hooked = true;
  // The class must exist before its signals can be looked up.
  gpointer windowClass = g_type_class_ref(GTK_TYPE_WINDOW);
  for (const char* name : {"focus-in-event", "focus-out-event"})
    g_signal_add_emission_hook(g_signal_lookup(name, GTK_TYPE_WIDGET), 0, d::onFocusEvent, nullptr, nullptr);
  g_type_class_unref(windowClass);
}

} // namespace pm::window
