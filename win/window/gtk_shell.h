// SPDX-License-Identifier: GPL-3.0-or-later
// The shell of the GTK main window: a maximised "Plovermark" window with its menu bar and the
// stage below it. UI thread only unless noted.
#pragma once

#include "win/shell/termination_signals.h"

#include "win/shell/shell.h"

#include <atomic>
#include <string>
#include <vector>

namespace pm::window {

// Whether the program should open a window: a display is named (DISPLAY or WAYLAND_DISPLAY) and
// PM_DEV_HEADLESS is not "1". Then starts GTK; false when GTK cannot open the display.
bool startToolkit();

class GtkShell final : public pm::app::Shell {
public:
  const char* name() const override { return "GTK 3"; }
  void* nativeWindow() override { return window_; }
  int32_t showPopupMenu(const std::vector<pm::app::MenuItem>& items, int x, int y) override;
  void syncMenus() override;
  void setFullScreen(bool on) override;
  bool isFullScreen() override { return fullScreen_; }
  void beginWindowDrag() override;
  void toggleZoom() override;
  void minimize() override;
  void quit() override;
  // SIGTERM and SIGINT quit like "app.exit" from now on, also before run().
  void watchTerminationSignals();
  // Builds the window and runs the application until quit(). Commands listed in
  // PM_DEV_RUN_COMMANDS (ids separated by ",") run once the stage is attached.
  int run() override;
  void bringToFront() override;
  void showNotice(const std::string& text, int kind) override;
  double scaleOf(void* window) override;
  double contentScale() override;
  bool pickFolder(const std::string& initialFolder, std::string& out) override;
  bool updatesEnabled(std::string* reason) override;
  void checkForUpdates() override;

  // Builds the main window (the application's activation); false when it could not be made.
  bool createWindow();
  // The stage is attached (graphicsOk) or could not start its graphics.
  void stageAttached(bool graphicsOk);
  // The window entered or left full screen (whoever asked for it): the menus follow.
  void fullScreenChanged(bool on);
  // A graphics failure after start-up: the message, then the orderly quit.
  void graphicsFailed(const std::string& reason);

private:
  void* app_ = nullptr;    // GtkApplication
  void* window_ = nullptr; // GtkWindow
  bool fullScreen_ = false;
  bool failureShown_ = false;
  bool startFailed_ = false; // no window or no graphics at start-up: run() returns non-zero
  std::atomic<bool> quitRequested_{false};
  pm::app::TerminationSignals signals_;
};

// The one GTK shell of the process.
GtkShell& gtkShell();

} // namespace pm::window
