// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites list's subtitles, byte counts, thumbnail refreshes and menu actions.
#include "browser/viewer/favorites_list.h"

#include "foundation/path.h"
#include "model/favorite_folder.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <cstdio>

namespace pm::browser {

namespace favorites_list_detail {

// Turns what the sidebar environment knows about a favourite into subtitle text, throttles
// thumbnail refreshes and routes menu choices. The environment's functions and the menu hooks are
// optional, so each is tested before it is called, and a missing one means no value or no action.
// The refresh times live in a map the caller passes in; the list itself keeps only its hooks.
constexpr double kRefreshInterval = 10; // seconds between two refresh requests of one favourite
constexpr const char* kSeparator = " \u00b7 ";

} // namespace favorites_list_detail

// Counts up to 999, negative ones included, are printed as whole bytes; larger ones are scaled by
// 1000 until they fit a unit.
std::string formatByteCount(int64_t n) {
  if (n <= 999) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  static constexpr int kDecimals[] = {0, 1, 2, 2, 2};
  double x = double(n) / 1000;
  int u = 0;
  // The limit is 999.5, not 1000, because KB is printed without decimals: 999,499 gives "999 KB",
  // while 999,500 moves on and prints "1 MB" instead of "1000 KB". The last unit, PB, takes
  // whatever is left.
  while (x >= 999.5 && u < 4) {
    x /= 1000;
    ++u;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", kDecimals[u], x);
  std::string text = buffer;
  // Zeros are stripped only after a decimal point, so "1.20" becomes "1.2" and "1.0" becomes "1",
  // but "100" keeps its zeros.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text + " " + kUnits[u];
}

std::optional<std::string> FavoritesList::favoriteSubtitle(const SidebarEnvironment& env,
                                                           const pm::model::FavoriteFolder& f) {
  namespace d = favorites_list_detail;
  const std::optional<int64_t> bytes = env.favoriteBytes ? env.favoriteBytes(f.path) : std::nullopt;
  if (f.notAFolder) {
    std::string text = pm::l10n::tr(std::string("photo"));
    if (bytes && *bytes > 0) text += d::kSeparator + formatByteCount(*bytes);
    const std::string folder = pm::path::lastComponent(pm::path::parent(f.path));
    if (!folder.empty()) text += d::kSeparator + folder;
    return text;
  }
  const std::optional<int64_t> count = env.favoriteCount ? env.favoriteCount(f.path) : std::nullopt;
  // An unknown count gives no subtitle at all, unlike a known count of zero, which shows "0"
  // without a size.
  if (!count) return std::nullopt;
  std::string text = std::to_string(*count);
  if (*count > 0 && bytes && *bytes > 0) text += d::kSeparator + formatByteCount(*bytes);
  return text;
}

void FavoritesList::refreshFavoriteThumbnail(const SidebarEnvironment& env,
                                             std::unordered_map<std::string, double>& refreshTimes,
                                             const std::string& path) {
  if (!env.refreshFavorite) return; // no favourite thumbnail store
  const std::string key = pm::path::key(path);
  const double now = env.now ? env.now() : pmg::now();
  const auto last = refreshTimes.find(key);
  // With a refresh at 100 s, a request at 109.9 s is ignored and one at 110 s goes through.
  if (last != refreshTimes.end() && now - last->second < favorites_list_detail::kRefreshInterval) return;
  refreshTimes[key] = now;
  env.refreshFavorite(path);
}

void FavoritesList::performFavoriteMenuAction(const SidebarEnvironment& env, const std::string& id,
                                              const pm::model::FavoriteFolder& f) {
  if (id == "locate") {
    if (hooks_.locateFavorite) hooks_.locateFavorite(f.path);
  } else if (id == "showInExplorer") {
    if (hooks_.revealInExplorer) hooks_.revealInExplorer(f.path);
  } else {
    FavoritesListBase::performFavoriteMenuAction(env, id, f);
  }
}

void installFavoritesListService(FavoritesListHooks hooks) {
  static FavoritesList* list = nullptr; // lives for the process
  // Only the first call's hooks are used; later calls change nothing.
  if (!list) {
    list = new FavoritesList(std::move(hooks));
    installFavoritesList(list);
  }
}

} // namespace pm::browser
