// SPDX-License-Identifier: GPL-3.0-or-later
// The windowing shell behind which the program reaches its main window, menus, dialogs and update hub.
//
// One Shell object lives for the whole process; start-up stores it first thing (setShell) and
// pm::app::shell() returns it from then on. Every operation belongs to the UI thread unless noted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::app {

// One entry of a popup menu or of a dynamic submenu.
struct MenuItem {
  std::string title;
  std::string shortcut; // shown at the right of the item; may be empty
  int32_t tag = 0;      // returned when chosen; 0 or less cannot be chosen
  bool enabled = true;  // can be chosen together with a positive tag
  bool checked = false;
  bool separator = false;         // a separator line; the other fields are ignored
  std::string toolTip;            // dynamic submenus only
  std::string iconPath;           // dynamic submenus only
  std::vector<MenuItem> children; // not shown by popup menus or dynamic submenus
};

class Shell {
public:
  virtual ~Shell() = default;
  // The shell's name as the start-up banner shows it.
  virtual const char* name() const = 0;
  // The main window's native handle; null before the window exists.
  virtual void* nativeWindow() = 0;
  // Shows a popup menu at a screen point; the chosen item's tag, 0 when none was chosen.
  virtual int32_t showPopupMenu(const std::vector<MenuItem>& items, int x, int y) = 0;
  virtual void syncMenus() = 0;
  virtual void setFullScreen(bool on) = 0;
  virtual bool isFullScreen() = 0;
  virtual void beginWindowDrag() = 0;
  virtual void toggleZoom() = 0;
  virtual void minimize() = 0;
  // Ends the application's main loop; the orderly shutdown follows.
  virtual void quit() = 0;

  // Runs the application: makes the main window, runs the main loop until quit() and returns the
  // exit code (0 after an ordinary quit, non-zero when the window or its graphics could not be made).
  virtual int run() = 0;
  // Brings the main window to the front (restoring it when minimized).
  virtual void bringToFront() = 0;
  // Shows a notice in the browser window (kind 0 plain, 1 warning).
  virtual void showNotice(const std::string& text, int kind) = 0;
  // The scale of a window's pixels to points (its DPI / 96); 0 when unknown. Any thread.
  virtual double scaleOf(void* window) = 0;
  // The scale of the main window's content; 0 when it cannot be read.
  virtual double contentScale() = 0;
  // Folder picker; true with the chosen folder in out. False when cancelled or unavailable.
  virtual bool pickFolder(const std::string& initialFolder, std::string& out) = 0;

  // Update hub: whether this build can update (with the reason when not); the user's own check.
  virtual bool updatesEnabled(std::string* reason) = 0;
  virtual void checkForUpdates() = 0;
};

// The current shell; null before start-up stored it. Any thread.
Shell* shell();
// Stores the shell; the first call wins and later calls are ignored.
void setShell(Shell* current);

} // namespace pm::app
