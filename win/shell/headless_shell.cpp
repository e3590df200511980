// SPDX-License-Identifier: GPL-3.0-or-later
// The shell without a window: the GLib main loop, SIGTERM and developer-scripted commands.
#include "win/shell/headless_shell.h"

#include "win/shell/commands.h"
#include "win/shell/l10n.h"
#include "win/shell/ui_thread.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <string_view>

namespace pm::app {
namespace {} // namespace

// Runs a GLib main loop that ends through one door: quit, called by a command or by a termination
// signal. It sets a flag as well as stopping the loop, because g_main_loop_quit has no lasting
// effect on a loop not yet running; run reads the flag just before it starts.
void HeadlessShell::quit() {
  quitRequested_ = true;
  if (loop_) g_main_loop_quit(static_cast<GMainLoop*>(loop_));
}

void HeadlessShell::watchTerminationSignals() {
  signals_.watch([](void* self) { static_cast<HeadlessShell*>(self)->quit(); }, this);
}

int HeadlessShell::run() {
  watchTerminationSignals();
  GMainContext* context = g_main_context_ref_thread_default();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  loop_ = loop;

  if (const char* scripted = std::getenv("PM_DEV_RUN_COMMANDS")) {
    std::string_view rest = scripted;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      std::string id(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      // Captures a copy of the id, as the task outlives this iteration. Empty items, as in "a,,b",
      // are skipped.
      if (!id.empty()) pm::runOnUiThread([id] { performCommand(id); });
    }
  }
  if (!quitRequested_) g_main_loop_run(loop);
  // Cleared before the loop is released, so a later quit only sets the flag.
  loop_ = nullptr;
  signals_.stop();
  g_main_loop_unref(loop);
  g_main_context_unref(context);
  return 0;
}

bool HeadlessShell::updatesEnabled(std::string* reason) {
  if (reason) *reason = pm::l10n::tr("This build has no update key: updates are disabled.");
  return false;
}

} // namespace pm::app
