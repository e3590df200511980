// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window: a borderless window over the main window, shown at start (unless the user
// switched that off) and as the About box. A banner, a left column with the version, "Open
// Folder…", the recent folders and a footer check box, and a panel with the favourites, the
// products and "Get started", or the four-step guide. One per process; closing hides it, the
// shutdown destroys it. While the first-run question about what may leave this computer is
// unanswered, the panel asks it first.
//
// Everything here runs on the UI thread.
#pragma once

#include "cache/favorite_thumbnail_store.h"
#include "win/native/ui_types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::ui {
class Surface;
class Ui;
} // namespace pm::ui

namespace pm::welcome {

inline constexpr const char* kShowAtLaunchKey = "ShowWelcomeAtLaunch";

struct FavoriteEntry {
  std::string path;
  std::string name;
  bool isPhoto = false;
  bool connected = true;
  bool missing = false;
};

// The window's own operations; the shell reaches them through the installed native windows
// (pm::welcome::showForLaunch, waitForActivation, close, … in win/shell/services.h).
namespace window {

// Once per process, after the main stage is attached: starts the recent folders and, when the
// preference asks for it (or the first-run question is unanswered), shows the window 0.9 s later.
void showForLaunch();
// Shows the window now when one of this program's windows is active, else once one is.
void waitForActivation();
void close();
bool isVisible();
bool isParked();
// Destroys the window (shutdown).
void destroy();

// What tests look at and drive.
pm::ui::Surface* topSurface();
pm::ui::Surface* listSurface();
pm::ui::Surface* panelSurface();
// Which panel page shows: 0 start, 1 guide, 2 the first-run question.
int panelPage();
namespace detail {
// The window's place for an owner GtkWindow (null: none), in device pixels.
pm::ui::RECT windowRect(void* owner);
// The title of a recent folder's row (the open folder gets "  ·  open").
std::string recentTitle(const std::string& path, const std::string& currentFolder);
// Replaces the favourites and open folder the window reads from the browser (tests); unset:
// the browser's own.
void setSourcesForTesting(std::function<std::vector<FavoriteEntry>()> favorites,
                          std::function<std::string()> currentFolder);
// Replaces addFavoritesFromPicker (tests).
void setPickerForTesting(std::function<void()> picker);
// Lets the next showForLaunch run as at a new start (tests).
void forgetLaunchForTesting();
// Replaces the machine and system line of the left column (tests); empty: the real one.
void setSystemDescriptionForTesting(std::string description);
// Replaces what the favourite thumbnail store answers for a folder (tests); unset: the store's.
void setPreviewsForTesting(
    std::function<std::optional<pm::cache::FavoritePreview>(const std::string&)> previews);
} // namespace detail

} // namespace window

} // namespace pm::welcome
