// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings window: one per process, a fixed-size window over the main window with a sidebar
// of panes, the selected pane as a scrolling form and a footer with a status line and "Done".
// Every control writes its preference at once. Created on first use, hidden (never destroyed)
// when closed, destroyed at shutdown.
//
// Everything here runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::ui {
class Form;
class Surface;
class Ui;
} // namespace pm::ui

namespace pm::settings {

// One row of the pane table: the id is the pane's number, the title its English name (translated
// only when drawn), the symbol the icon drawn before it.
struct PaneInfo {
  int32_t id;
  const char* title;
  const char* symbol;
};

// Whether this build carries the MCP server (and so lists the MCP pane). Always true on Linux.
inline constexpr bool kHasMcpServer = true;
inline constexpr int32_t kMcpPane = 9;
inline constexpr int32_t kPrivacyPane = 10;

// The whole table, in sidebar order.
const std::vector<PaneInfo>& paneTable();
// The panes this build lists (the MCP pane only with the MCP server).
std::vector<PaneInfo> listedPanes();
// The English titles of the listed panes, in table order.
std::vector<std::string> listedPaneTitles();

// Shows the window, on the pane of that English title when name is not empty (exact,
// case-sensitive). False with the reason in *error (when given) for a pane that is not there or a
// window that cannot be made; nothing is created then.
bool showWindowPane(const std::string& name, std::string* error);
// Creates the window when it does not exist, hidden; true when it exists afterwards.
bool ensureWindow();
// Makes the pane current: stored, its shown hook run, scrolled back to the top.
void selectPane(int32_t id);
// Repaints the pane and the top surfaces; every pane control calls it after a change.
void redraw();
// The top-level GtkWindow, null before creation; the owner of the panes' dialogs.
void* windowHandle();
// The shutdown sequence's close: saves the origin when shown and destroys the window.
void closeForShutdown();
// The two surfaces' draw callbacks.
void drawTop(pm::ui::Ui& ui);
void drawPane(pm::ui::Ui& ui);
// Hides the window (close box, Done, Esc, Enter, Ctrl+W): saves the origin, stops the timer,
// hides and gives the focus back to the stage.
void hideWindow();

// What tests look at.
int32_t selectedPane();
pm::ui::Surface* topSurface();
pm::ui::Surface* paneSurface();
// The footer's status text (empty: the default line).
const std::string& statusText();

namespace detail {
// The hook run whenever a pane becomes visible.
void onPaneShown(int32_t id);
// The top-left corner a stored origin text gives a window of that size (logical screen pixels):
// two integers written "%ld,%ld" whose rectangle touches a monitor; none otherwise (the window
// is then centred).
bool storedOrigin(const std::string& stored, int width, int height, int* x, int* y);
} // namespace detail

} // namespace pm::settings
