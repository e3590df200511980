// SPDX-License-Identifier: GPL-3.0-or-later
// Favourite folders chosen with the picker: adding several at once, and re-locating one that moved.
// UI thread only; the pickers are modal.
#pragma once

#include "win/native/file_dialogs.h"

#include <functional>
#include <string>
#include <vector>

namespace pm::browser {

// Adds each folder chosen in a multi-folder picker to the favourites, in the picker's order.
// Nothing while the browser services do not run.
void addFavoritesFromPicker();

// Asks where the favourite with this path is now (a file picker when the path was last found to
// be a file, else a folder picker) and moves the favourite to the choice. Cancelling, an unknown
// path or a stopped browser leave everything as it was.
void locateFavorite(const std::string& path);

// Replaces the picker that both use (tests); an empty function restores the real one.
using FavoritesDialog = std::function<bool(const pm::app::FileDialogRequest&, std::vector<std::string>&)>;
void setFavoritesDialogForTesting(FavoritesDialog dialog);

} // namespace pm::browser
