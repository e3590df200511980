// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM and SIGINT delivered on the watching thread's GLib main context.
#include "win/shell/termination_signals.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace pm::app {

int TerminationSignals::dispatch(void* self) {
  auto* t = static_cast<TerminationSignals*>(self);
  if (t->handler_) t->handler_(t->data_);
  return G_SOURCE_CONTINUE;
}

void TerminationSignals::watch(Handler handler, void* data) {
  if (watching()) return;
  handler_ = handler;
  data_ = data;
  GMainContext* context = g_main_context_get_thread_default();
  const int numbers[2] = {SIGTERM, SIGINT};
  for (int i = 0; i < 2; ++i) {
    // Creating the source installs the handler at once; the call runs on this thread's loop.
    GSource* source = g_unix_signal_source_new(numbers[i]);
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&TerminationSignals::dispatch), this,
                          nullptr);
    g_source_attach(source, context);
    sources_[i] = source;
  }
}

void TerminationSignals::stop() {
  for (void*& source : sources_) {
    if (!source) continue;
    g_source_destroy(static_cast<GSource*>(source));
    g_source_unref(static_cast<GSource*>(source));
    source = nullptr;
  }
}

} // namespace pm::app
