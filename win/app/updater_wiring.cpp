// SPDX-License-Identifier: GPL-3.0-or-later
// The program's updater over win/updater: the hub's members map one to one onto the check driver,
// and the helper run speaks through GTK message boxes when a display is there.
#include "win/app/updater_wiring.h"

#include "win/shell/services.h"
#include "win/updater/apply_update.h"
#include "win/updater/update_check.h"
#include "win/updater/update_folders.h"
#include "win/updater/update_http.h"
#include "win/updater/update_signature.h"
#include "win/window/message_box.h"
#include "win/window/update_hub.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

namespace pm::app {

namespace {

// The hub's anchor: on this system a token (work reaches the UI thread through its queue).
int hubToken = 0;

class ProgramUpdater final : public pm::update::Updater {
public:
  bool hasPublicKey() override { return vxupdate::has_update_key(); }
  std::string feedAddress() override { return vxupdate::feed_url(); }
  void installHooks(std::function<bool()> mayInstallNow, std::function<std::string()> extraText,
                    std::function<void()> quit) override {
    vxupdate::hub_window_set(&hubToken);
    vxupdate::hooks_install(std::move(mayInstallNow), std::move(extraText), std::move(quit));
  }
  void startUp(void* mainWindow) override { vxupdate::startup(mainWindow); }
  void checkNow(void* mainWindow) override { vxupdate::check_start(mainWindow, true); }
  void automaticCheck(void* mainWindow) override { vxupdate::auto_check(mainWindow); }
  bool runHelper(int argc, char** argv, int& exitCode) override {
    vxupdate::set_helper_message_box([](const std::string& title, const std::string& text, bool warning) {
      vxupdate::apply_log(text);
      static const bool display = gtk_init_check(nullptr, nullptr);
      if (display)
        pm::window::runMessageBox(title, text, warning, false);
      else
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });
    return vxupdate::run_apply_update(argc, argv, exitCode);
  }
  void stop() override { vxupdate::stop(); }
};

class UpdaterService final : public pm::services::Updater {
public:
  bool hasUpdateKey() override { return vxupdate::has_update_key(); }
  void stop() override { vxupdate::stop(); }
};

} // namespace

void installUpdater() {
  static UpdaterService service;
  pm::services::install(&service);
  pm::update::setUpdater(std::make_unique<ProgramUpdater>());
}

} // namespace pm::app
