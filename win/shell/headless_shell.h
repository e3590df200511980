// SPDX-License-Identifier: GPL-3.0-or-later
// The shell without a window: runs the GLib main loop until quit() or SIGTERM.
#pragma once

#include "win/shell/termination_signals.h"

#include "win/shell/shell.h"

#include <atomic>
#include <string>
#include <vector>

namespace pm::app {

class HeadlessShell final : public Shell {
public:
  const char* name() const override { return "headless"; }
  void* nativeWindow() override { return nullptr; }
  int32_t showPopupMenu(const std::vector<MenuItem>&, int, int) override { return 0; }
  void syncMenus() override {}
  void setFullScreen(bool on) override { fullScreen_ = on; }
  bool isFullScreen() override { return fullScreen_; }
  void beginWindowDrag() override {}
  void toggleZoom() override {}
  void minimize() override {}
  void quit() override;
  // SIGTERM and SIGINT quit like "app.exit" from now on, also when they arrive before run():
  // the loop then ends as soon as it starts. Call on the UI thread before start-up.
  void watchTerminationSignals();
  // Runs the thread-default main loop. Commands listed in PM_DEV_RUN_COMMANDS (ids separated by
  // ",") are performed once the loop runs, in order; SIGTERM and SIGINT quit like "app.exit".
  int run() override;
  void bringToFront() override {}
  void showNotice(const std::string&, int) override {}
  double scaleOf(void*) override { return 0; }
  double contentScale() override { return 0; }
  bool pickFolder(const std::string&, std::string&) override { return false; }
  bool updatesEnabled(std::string* reason) override;
  void checkForUpdates() override {}

private:
  bool fullScreen_ = false;
  std::atomic<bool> quitRequested_{false};
  void* loop_ = nullptr; // the GMainLoop while run() runs
  TerminationSignals signals_;
};

} // namespace pm::app
