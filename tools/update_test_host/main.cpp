// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the program in the updater tests. Without arguments it appends "build N" to the
// file PM_UPDATE_TEST_REPORT names; "--check" runs a manual update check whose dialogs answer
// with their first button and print their texts; "--apply-update ..." is the updater's helper run.
#include "foundation/build_info.h"
#include "win/shell/ui_thread.h"
#include "win/updater/apply_update.h"
#include "win/updater/update_check.h"
#include "win/updater/update_folders.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int appendReport() {
  const char* path = std::getenv("PM_UPDATE_TEST_REPORT");
  if (!path || !*path) return 2;
  std::FILE* file = std::fopen(path, "a");
  if (!file) return 2;
  std::fprintf(file, "build %s\n", pm::buildNumber());
  return std::fclose(file) == 0 ? 0 : 2;
}

int runCheck() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  if (!pm::installUiThread()) return 2;
  static int hub = 0;
  vxupdate::hub_window_set(&hub);
  vxupdate::hooks_install(nullptr, nullptr, [loop] { g_main_loop_quit(loop); });
  vxupdate::set_dialog_runner([](void*, pm::ui::DialogSpec& spec) {
    std::printf("dialog: %s\n", spec.message.c_str());
    if (!spec.informative.empty()) std::printf("  %s\n", spec.informative.c_str());
    std::fflush(stdout);
    return true;
  });
  vxupdate::set_helper_message_box(
      [](const std::string&, const std::string& text, bool) { std::printf("helper: %s\n", text.c_str()); });
  vxupdate::check_start(nullptr, true);
  // The check is over once nothing runs and the worker is reaped; an install quits the loop itself.
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        vxupdate::State& s = vxupdate::state();
        if (s.fetching || s.staging || s.worker.joinable()) return G_SOURCE_CONTINUE;
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  vxupdate::stop();
  pm::stopUiThread();
  g_main_loop_unref(loop);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  pm::setBuildNumber(PM_TEST_HOST_BUILD);
  if (int code = 0; vxupdate::run_apply_update(argc, argv, code)) return code;
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return runCheck();
  if (argc == 1) return appendReport();
  std::fprintf(stderr, "usage: %s [--check | --apply-update staging pid folder [document]]\n", argv[0]);
  return 2;
}
