// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's favourites list as the sidebar controller builds it: the subtitle of a reachable
// favourite (its photo count and size, or a photo's size and folder), the thumbnail refresh that
// asks the favourite thumbnail store at most once per 10 seconds per favourite, and the actions
// of the favourite's context menu (Locate…, Show in File Explorer, Remove from Favorites). UI
// thread, inside the controller's rebuild and context-menu operation.
#pragma once

#include "browser/controllers/sidebar_controller.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm::browser {

// A byte count in powers of 1000: "999 bytes", "1 byte", "1 KB", "1.2 MB", "1.23 GB".
std::string formatByteCount(int64_t bytes);

// What the menu's actions reach on the main window's side.
struct FavoritesListHooks {
  // Asks where the favourite is now and follows it there.
  std::function<void(const std::string& path)> locateFavorite;
  // Shows the favourite in the file manager.
  std::function<void(const std::string& path)> revealInExplorer;
};

class FavoritesList : public FavoritesListBase {
public:
  explicit FavoritesList(FavoritesListHooks hooks) : hooks_(std::move(hooks)) {}
  std::optional<std::string> favoriteSubtitle(const SidebarEnvironment& environment,
                                              const pm::model::FavoriteFolder& favorite) override;
  void refreshFavoriteThumbnail(const SidebarEnvironment& environment,
                                std::unordered_map<std::string, double>& refreshTimes,
                                const std::string& path) override;
  void performFavoriteMenuAction(const SidebarEnvironment& environment, const std::string& id,
                                 const pm::model::FavoriteFolder& favorite) override;

private:
  FavoritesListHooks hooks_;
};

// Installs the favourites list with these hooks in place of the stand-in; it lives for the process.
void installFavoritesListService(FavoritesListHooks hooks);

} // namespace pm::browser
