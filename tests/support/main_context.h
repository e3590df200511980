// SPDX-License-Identifier: GPL-3.0-or-later
// Running a GLib main context in a test until a timer set now has fired.
#pragma once

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace pm::test {

// Iterates the context (null: the default one) until a timer of the given delay, set now, has
// fired: what was posted before it, and the timers due before it, have had their turn by then,
// however slowly the machine runs. The iterations block until a source is ready: nothing polls.
inline void iterateUntilTimer(GMainContext* context, std::chrono::milliseconds delay) {
  bool fired = false;
  GSource* marker = g_timeout_source_new(static_cast<guint>(std::max<int64_t>(1, delay.count())));
  g_source_set_callback(
      marker,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &fired, nullptr);
  g_source_attach(marker, context);
  g_source_unref(marker);
  while (!fired) g_main_context_iteration(context, TRUE);
}

} // namespace pm::test
